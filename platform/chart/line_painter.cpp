#include "platform/chart/line_painter.h"

#include "platform/chart/series.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstdlib>

namespace lumetra::platform {

namespace {
// One-pixel segments are drawn closed (both end pixels set), never as a polyline, whose joints
// are left out in ways that depend on the path.
QPen closedPen(const QColor& c) {
    QPen pen(c, 1);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}
} // namespace

void LinePainter::paint(QPainter& p, const LineSeries& series, const LinearMap& x,
                        const LinearMap& y, int width, int height, bool decimation) {
    const std::size_t n = series.count();
    if (n == 0)
        return;
    segments_.clear();
    spans_.clear();
    if (!decimation) {
        everyPointPolyline(series.values(), n, x, y, width, points_);
        drawEverySegment(p, series.seriesColor());
        return;
    }
    m4Polyline(series.values(), n, series.summary(), x, y, width, points_);
    groupColumns();
    spansAndConnections();
    drawDecimated(p, series.seriesColor(), width, height);
}

void LinePainter::drawEverySegment(QPainter& p, const QColor& colour) {
    segments_.emplace_back(points_[0].x, points_[0].y, points_[0].x, points_[0].y);
    for (std::size_t i = 1; i < points_.size(); ++i)
        segments_.emplace_back(points_[i - 1].x, points_[i - 1].y, points_[i].x, points_[i].y);
    p.setPen(closedPen(colour));
    p.drawLines(segments_.data(), int(segments_.size()));
}

void LinePainter::groupColumns() {
    columns_.clear();
    std::size_t run = 0;
    for (std::size_t i = 1; i <= points_.size(); ++i) {
        if (i < points_.size() && points_[i].x == points_[run].x)
            continue;
        ColumnRun c{{points_[run].x, points_[run].y, points_[run].y}, run, i};
        for (std::size_t k = run + 1; k < i; ++k) {
            c.span.top = std::min(c.span.top, points_[k].y);
            c.span.bottom = std::max(c.span.bottom, points_[k].y);
        }
        columns_.push_back(c);
        run = i;
    }
}

// Within a column the decimated line's segments are vertical and together cover one span from
// the column's highest to its lowest point; the spans are filled. Of the segments between
// neighbouring columns only those are drawn that leave the two columns' spans: a closed segment
// from column c to c + 1 sets pixels in those two columns and between its end rows only. The
// same pixels as every segment drawn, far less work when the readings are dense.
void LinePainter::spansAndConnections() {
    for (const ColumnRun& c : columns_)
        // A lone point is an end of the segments beside it, which are drawn.
        if (c.last - c.first > 1 || points_.size() == 1)
            spans_.push_back(c.span);
    for (std::size_t k = 1; k < columns_.size(); ++k) {
        const ColumnRun& a = columns_[k - 1];
        const ColumnRun& b = columns_[k];
        const LinePoint from = points_[a.last - 1], to = points_[b.first];
        const int top = std::min(from.y, to.y), bottom = std::max(from.y, to.y);
        auto within = [&](const ColumnRun& c) {
            return c.last - c.first > 1 && c.span.top <= top && bottom <= c.span.bottom;
        };
        if (std::abs(b.span.x - a.span.x) == 1 && within(a) && within(b))
            continue;
        segments_.emplace_back(from.x, from.y, to.x, to.y);
    }
}

void LinePainter::drawDecimated(QPainter& p, const QColor& colour, int width, int height) {
    spansToRects(spans_, width, height, rects_);
    qrects_.clear();
    for (const PixelRect& r : rects_)
        qrects_.emplace_back(r.x, r.y, r.width, r.height);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRects(qrects_.data(), int(qrects_.size())); // without a pen: exactly these pixels
    p.setBrush(Qt::NoBrush);
    p.setPen(closedPen(colour));
    p.drawLines(segments_.data(), int(segments_.size()));
}

} // namespace lumetra::platform
