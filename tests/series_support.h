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

// Fills room[0, n) with values as a loader does: in 16 bits while they fit, the room widened at
// the first that does not. Returns the room as it is then.
inline platform::IntRoom fillRoom(platform::LineSeries& series, platform::IntRoom room,
                                  const std::int32_t* values, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (room.narrow && !platform::fitsNarrow(values[i]))
            room = series.widenRoom();
        if (room.narrow)
            room.narrow[i] = static_cast<std::uint16_t>(values[i]);
        else
            room.wide[i] = values[i];
    }
    return room;
}

// The readings of a series, in order.
inline std::vector<std::int32_t> readingsOf(const platform::LineSeries& series) {
    std::vector<std::int32_t> v(series.count());
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = series.values()[i];
    return v;
}

} // namespace lumetra::test
