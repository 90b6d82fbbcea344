#pragma once

// Drawing the chart's line, a part of the chart that its header does not show: the readings
// snapped to pixels, reduced per pixel column where they are dense, and drawn as a few filled
// rectangles and closed one-pixel segments. Its buffers are kept from one paint to the next.

#include "platform/chart/decimate.h"
#include "platform/chart/span_rects.h"

#include <QLine>
#include <QRect>

#include <cstddef>
#include <vector>

class QColor;
class QPainter;

namespace lumetra::platform {

class LineSeries;

class LinePainter {
public:
    // Draws the series on a surface of width x height pixels, positions mapped through x and
    // values through y. Not clipped to the plot area: the line runs up to the surface's edges.
    // Decimated or not, the same pixels are set.
    void paint(QPainter& p, const LineSeries& series, const LinearMap& x, const LinearMap& y,
               int width, int height, bool decimation);

private:
    // The readings of one pixel column: the vertical span they cover and their points.
    struct ColumnRun {
        ColumnSpan span;
        std::size_t first, last; // in points_
    };

    void drawEverySegment(QPainter& p, const QColor& colour);
    // points_ grouped by column into columns_.
    void groupColumns();
    // The spans worth filling, and the segments between neighbouring columns that leave them.
    void spansAndConnections();
    void drawDecimated(QPainter& p, const QColor& colour, int width, int height);

    std::vector<LinePoint> points_;
    std::vector<ColumnRun> columns_;
    std::vector<ColumnSpan> spans_;
    std::vector<PixelRect> rects_;
    std::vector<QRect> qrects_;
    std::vector<QLine> segments_;
};

} // namespace lumetra::platform
