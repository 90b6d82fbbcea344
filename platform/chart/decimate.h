#pragma once

// Turning a long series of readings into the few points a drawing of a given width needs.
// Everything here works on plain arrays and needs no display.

#include "platform/chart/linear_map.h"
#include "platform/chart/min_max_summary.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumetra::platform {

struct LinePoint {
    int x;
    int y;
    bool operator==(const LinePoint&) const = default;
};

// The readings [first, last) that a drawing over the pixel columns [0, columns) needs: those
// whose column falls inside, plus one on each side so that lines entering from outside show.
// Empty (first == last) only for an empty series.
struct IndexRange {
    std::size_t first;
    std::size_t last;
};
IndexRange visibleIndexRange(std::size_t count, const LinearMap& x, int columns);

// The polyline through every reading of visibleIndexRange(), each snapped: (x(index),
// y(value)). out is replaced.
void everyPointPolyline(IntValues values, std::size_t count, const LinearMap& x, const LinearMap& y,
                        int columns, std::vector<LinePoint>& out);

// The same line reduced per pixel column (M4): a column that holds more than `few` readings
// contributes its first, minimum, maximum and last reading in index order, found through
// summary. Drawn as closed segments (both end pixels set), it sets exactly the pixels of
// everyPointPolyline(), since within one column the segments cover the same vertical span.
// Costs O(columns * log) plus the readings of sparse columns, whatever the count.
void m4Polyline(IntValues values, std::size_t count, const MinMaxSummary& summary,
                const LinearMap& x, const LinearMap& y, int columns, std::vector<LinePoint>& out,
                std::size_t few = 4);

} // namespace lumetra::platform
