#pragma once

// Filling a chart's series in one go, as a loader does: the same readings and summary as one
// add() each, and one repaint.

#include "platform/chart/series.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumetra::test {

inline void appendReadings(platform::LineSeries& series, const std::int32_t* values,
                           std::size_t n) {
    series.append(values, n);
}

// Fills buffer[0, n) with values as a loader does: in 16 bits while they fit, the buffer widened at
// the first that does not. Returns the buffer as it is then.
inline platform::IntBuffer fillBuffer(platform::LineSeries& series, platform::IntBuffer buffer,
                                      const std::int32_t* values, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (buffer.narrow && !platform::fitsNarrow(values[i]))
            buffer = series.widenBuffer();
        if (buffer.narrow)
            buffer.narrow[i] = static_cast<std::uint16_t>(values[i]);
        else
            buffer.wide[i] = values[i];
    }
    return buffer;
}

// The readings of a series, in order.
inline std::vector<std::int32_t> readingsOf(const platform::LineSeries& series) {
    std::vector<std::int32_t> v(series.count());
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = series.values()[i];
    return v;
}

} // namespace lumetra::test
