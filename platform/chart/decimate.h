#pragma once

// Turning a long series of readings into the few points a drawing of a given width needs.
// Everything here works on plain arrays and needs no display.

#include "platform/chart/growing_array.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumetra::platform {

// Minimum and maximum of readings over fixed blocks, kept up to date while readings are
// appended; the extremes of any index range, with where each first occurs, then cost
// O(range / 4096 + 256) simple steps. Memory: 8 bytes per 64 readings plus 8 per 4096, under
// 0.13 bytes per reading.
class MinMaxSummary {
public:
    static constexpr std::size_t kFineBlock = 64;
    static constexpr std::size_t kCoarseBlock = 4096;

    struct Extremes {
        std::int32_t min;
        std::int32_t max;
        std::size_t minIndex; // first occurrence of min
        std::size_t maxIndex; // first occurrence of max
    };

    // Takes the reading that was just stored at position count(); O(1).
    void add(std::int32_t value);
    // Takes the n readings just stored at positions count() .. count() + n - 1, as n calls of
    // add() would, but whole blocks at a time.
    void append(const std::int32_t* values, std::size_t n);
    void clear();
    void reserve(std::size_t readings);
    std::size_t count() const { return count_; }

    // Extremes of values[begin, end); begin < end <= count(). values are the readings that
    // were passed to add(), in order.
    Extremes extremes(const std::int32_t* values, std::size_t begin, std::size_t end) const;
    // Extremes of all readings; count() > 0.
    std::int32_t overallMin() const { return overallMin_; }
    std::int32_t overallMax() const { return overallMax_; }

    std::size_t memoryBytes() const;

private:
    // One level of blocks, as parallel arrays so that scans over them vectorise. Where in a
    // block its extremes lie is not kept: a query finds that by scanning the one block (and,
    // for a coarse block, its fine blocks) that holds an extreme first.
    struct Level {
        GrowingArray<std::int32_t> min, max;
        // The extremes low and high of readings at offset on within the block; offset 0
        // opens the next block.
        void add(std::size_t offset, std::int32_t low, std::int32_t high);
        void clear();
        void reserve(std::size_t blocks);
        std::size_t memoryBytes() const;
    };

    // Whole fine blocks of readings at count(), which is a multiple of kFineBlock.
    void addFineBlocks(const std::int32_t* values, std::size_t blocks);

    Level fine_, coarse_;
    std::int32_t overallMin_ = 0, overallMax_ = 0;
    std::size_t count_ = 0;
};

// An affine map from values to pixels: pixel = pixel0 + (value - value0) * scale.
struct LinearMap {
    double value0 = 0;
    double pixel0 = 0;
    double scale = 0;

    double pixel(double value) const { return pixel0 + (value - value0) * scale; }
    // The inverse; value0 when the map is degenerate (scale 0).
    double value(double pixel) const;
};

// Pixel coordinates far beyond any drawing surface are held at this distance, which keeps
// them in int range while leaving the visible part of a line unchanged.
inline constexpr int kPixelLimit = 1'000'000'000;

// The integer pixel of a coordinate: nearest, halves upwards, limited to +-kPixelLimit
// (NaN counts as -kPixelLimit). Every point of a line is snapped with this one function, so
// any two ways of building the line agree on where its points are.
int snapPixel(double px);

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
void everyPointPolyline(const std::int32_t* values, std::size_t count, const LinearMap& x,
                        const LinearMap& y, int columns, std::vector<LinePoint>& out);

// The same line reduced per pixel column (M4): a column that holds more than `few` readings
// contributes its first, minimum, maximum and last reading in index order, found through
// summary. Drawn as closed segments (both end pixels set), it sets exactly the pixels of
// everyPointPolyline(), since within one column the segments cover the same vertical span.
// Costs O(columns * log) plus the readings of sparse columns, whatever the count.
void m4Polyline(const std::int32_t* values, std::size_t count, const MinMaxSummary& summary,
                const LinearMap& x, const LinearMap& y, int columns, std::vector<LinePoint>& out,
                std::size_t few = 4);

// A vertical run of pixels in one column, rows top..bottom inclusive.
struct ColumnSpan {
    int x;
    int top;
    int bottom;
};
struct PixelRect {
    int x;
    int y;
    int width;
    int height;
};

// The pixels of spans, cut to columns [0, columns) and rows [0, rows), as rectangles that do
// not overlap: where neighbouring spans share rows, one wide rectangle, then what sticks out.
// A fill costs much per call and per row, far less per pixel of a row, so a dense line's
// spans are filled faster as a few wide rectangles than one by one.
void spansToRects(const std::vector<ColumnSpan>& spans, int columns, int rows,
                  std::vector<PixelRect>& out);

} // namespace lumetra::platform
