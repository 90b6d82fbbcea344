#pragma once

// Filling a chart's series in one go, as a loader does: the same readings and summary as one
// add() each, and one repaint.

#include "platform/chart/series.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lumetra::test {

inline void appendReadings(platform::LineSeries& series, const std::int32_t* values,
                           std::size_t n) {
    std::copy_n(values, n, series.beginAppend(n));
    series.endAppend(n);
}

} // namespace lumetra::test
