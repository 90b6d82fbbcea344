#include "platform/chart/decimate.h"

#include <algorithm>
#include <cmath>

namespace lumetra::platform {

namespace {

int columnOf(const LinearMap& x, std::size_t index) {
    return snapPixel(x.pixel(double(index)));
}

// First index in [0, count) for which pred holds, pred being false then true along the index.
template <class Pred> std::size_t partitionPoint(std::size_t count, Pred pred) {
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The readings whose column lies in [0, columns): columns are monotonic along the index.
IndexRange insideColumns(std::size_t count, const LinearMap& x, int columns) {
    if (x.scale >= 0)
        return {partitionPoint(count, [&](std::size_t i) { return columnOf(x, i) >= 0; }),
                partitionPoint(count, [&](std::size_t i) { return columnOf(x, i) >= columns; })};
    return {partitionPoint(count, [&](std::size_t i) { return columnOf(x, i) < columns; }),
            partitionPoint(count, [&](std::size_t i) { return columnOf(x, i) < 0; })};
}

LinePoint pointAt(IntValues values, std::size_t i, const LinearMap& x, const LinearMap& y) {
    return {columnOf(x, i), snapPixel(y.pixel(values[i]))};
}

// Where the readings of column c end, reading i being the first one in it: the index of the
// first reading after i, up to last, that lies in another column, or last when none does.
// Columns never go back along the index, so the readings of a column are one run.
std::size_t columnEnd(const LinearMap& x, int c, std::size_t i, std::size_t last) {
    if (x.scale > 0) {
        // The quick way: solve the map for the column's right edge (c + 0.5, where snapping
        // moves on to the next column). Rounding may put that one reading off, so the answer
        // is taken only when snapping the readings on both sides of it confirms it.
        const double edge = x.value0 + (c + 0.5 - x.pixel0) / x.scale;
        std::size_t j = last;
        if (edge < double(last))
            j = std::max(i + 1, std::size_t(std::max(0.0, std::ceil(edge))));
        if (columnOf(x, j - 1) == c && (j == last || columnOf(x, j) != c))
            return j;
    }
    // Otherwise search: double the step until a reading in another column turns up, then
    // halve the gap between the last reading known to be in column c and that one.
    std::size_t same = i, other = last, step = 1;
    while (same + step < last) {
        if (columnOf(x, same + step) != c) {
            other = same + step;
            break;
        }
        same += step;
        step *= 2;
    }
    while (other - same > 1) {
        const std::size_t mid = same + (other - same) / 2;
        (columnOf(x, mid) == c ? same : other) = mid;
    }
    return other;
}

} // namespace

IndexRange visibleIndexRange(std::size_t count, const LinearMap& x, int columns) {
    if (count == 0)
        return {0, 0};
    const IndexRange in = insideColumns(count, x, columns);
    return {in.first > 0 ? in.first - 1 : 0, std::min(count, in.last + 1)};
}

void everyPointPolyline(IntValues values, std::size_t count, const LinearMap& x, const LinearMap& y,
                        int columns, std::vector<LinePoint>& out) {
    out.clear();
    const IndexRange r = visibleIndexRange(count, x, columns);
    out.reserve(r.last - r.first);
    for (std::size_t i = r.first; i < r.last; ++i)
        out.push_back(pointAt(values, i, x, y));
}

void m4Polyline(IntValues values, std::size_t count, const MinMaxSummary& summary,
                const LinearMap& x, const LinearMap& y, int columns, std::vector<LinePoint>& out,
                std::size_t few) {
    out.clear();
    if (count == 0)
        return;
    const IndexRange in = insideColumns(count, x, columns);
    if (in.first > 0)
        out.push_back(pointAt(values, in.first - 1, x, y));

    // The columns' ends first, so that the memory of the columns a few ahead can be fetched
    // while one is worked on: on a long series nearly all of the time is waiting for memory.
    thread_local std::vector<std::size_t> ends;
    ends.clear();
    for (std::size_t i = in.first; i < in.last;)
        ends.push_back(i = columnEnd(x, columnOf(x, i), i, in.last));
    constexpr std::size_t kAhead = 3;
    for (std::size_t k = 0; k < kAhead && k < ends.size(); ++k)
        summary.prefetch(values, k == 0 ? in.first : ends[k - 1], ends[k]);

    std::size_t i = in.first;
    for (std::size_t k = 0; i < in.last; ++k) {
        if (k + kAhead < ends.size())
            summary.prefetch(values, ends[k + kAhead - 1], ends[k + kAhead]);
        const int c = columnOf(x, i);
        const std::size_t j = ends[k];

        if (j - i <= few) {
            for (std::size_t r = i; r < j; ++r)
                out.push_back({c, snapPixel(y.pixel(values[r]))});
        } else {
            const MinMaxSummary::Extremes e = summary.extremes(values, i, j);
            std::size_t picks[4] = {i, std::min(e.minIndex, e.maxIndex),
                                    std::max(e.minIndex, e.maxIndex), j - 1};
            for (std::size_t n = 0; n < 4; ++n)
                if (n == 0 || picks[n] != picks[n - 1])
                    out.push_back({c, snapPixel(y.pixel(values[picks[n]]))});
        }
        i = j;
    }

    if (in.last < count)
        out.push_back(pointAt(values, in.last, x, y));
}

} // namespace lumetra::platform
