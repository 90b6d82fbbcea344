#pragma once

#include <vector>

namespace lumetra::platform {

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
