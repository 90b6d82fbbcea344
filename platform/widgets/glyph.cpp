/*
 * Turns glyph images into pixmaps whose background is see-through and works out where to draw
 * them. An image, either a caller's or one from triangleGlyph(), goes through glyphPixmap(), which
 * has transparentGlyph() clear its key colour. The triangle keeps its border free so that the
 * corner read as the key holds the background.
 */
#include "platform/widgets/glyph.h"

#include <algorithm>

namespace lumetra::platform {

namespace {

constexpr QRgb kBlack = 0xFF000000;

} // namespace

QImage transparentGlyph(const QImage& glyph) {
    if (glyph.isNull()) {
        return {};
    }
    QImage img = glyph.convertToFormat(QImage::Format_ARGB32);
    // Read before the loop, which clears this pixel too. The mask leaves alpha out, so pixels
    // match by colour alone.
    const QRgb key = img.pixel(0, img.height() - 1) & RGB_MASK;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if ((line[x] & RGB_MASK) == key) {
                line[x] = 0;
            }
        }
    }
    return img;
}

QImage triangleGlyph(QSize size, Qt::ArrowType direction, QImage::Format format,
                     const QColor& background) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(background.rgb());
    const int w = size.width();
    const int h = size.height();
    const bool vertical = direction == Qt::UpArrow || direction == Qt::DownArrow;
    // The triangle has n lines, the k-th (from the apex) 2k+1 pixels long, and keeps at least
    // one background pixel on every side.
    const int across = vertical ? w : h;
    const int along = vertical ? h : w;
    // For 9 x 6 pointing up, n is min(4, 4) = 4 and start is 1: rows 1 to 4, widths 1, 3, 5 and 7.
    // Sizes too small for a line give 0 and plain background.
    const int n = std::max(0, std::min((across + 1) / 2 - 1, along - 2));
    const int start = (along - n) / 2;
    const int centre = (across - 1) / 2;
    for (int k = 0; k < n; ++k) {
        const bool apexFirst = direction == Qt::UpArrow || direction == Qt::LeftArrow;
        const int line = start + (apexFirst ? k : n - 1 - k);
        for (int c = centre - k; c <= centre + k; ++c) {
            if (vertical) {
                img.setPixel(c, line, kBlack);
            } else {
                img.setPixel(line, c, kBlack);
            }
        }
    }
    return format == QImage::Format_RGB32 ? img : img.convertToFormat(format);
}

QPixmap glyphPixmap(const QImage& glyph) {
    return glyph.isNull() ? QPixmap() : QPixmap::fromImage(transparentGlyph(glyph));
}

QPoint glyphOrigin(const QRect& r, QSize s, bool down) {
    const int shift = down ? 1 : 0;
    // An odd remainder goes right or below: 9 in 16 leaves 3 pixels left, 4 right.
    return {r.left() + (r.width() - s.width()) / 2 + shift,
            r.top() + (r.height() - s.height()) / 2 + shift};
}

} // namespace lumetra::platform
