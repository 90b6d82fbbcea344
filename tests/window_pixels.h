#pragma once

// Looking at the main window as drawn: what part of a control can be seen at all, and which
// colours its pixels show.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

namespace lumetra::test {

// The rectangle of w that its parents leave in view, in the coordinates of its window.
inline QRect shownRect(const QWidget* w) {
    QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget())
        r &= QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size());
    return r;
}

// The same rectangle in w's own coordinates.
inline QRect shownRectInside(const QWidget* w) {
    return shownRect(w).translated(-w->mapTo(w->window(), QPoint(0, 0)));
}

// A rectangle of w's coordinates in those of its window.
inline QRect inWindow(const QWidget* w, const QRect& r) {
    return r.translated(w->mapTo(w->window(), QPoint(0, 0)));
}

// The window as it is drawn now, one image pixel per window pixel.
inline QImage render(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor pixelAt(const QImage& img, QPoint p) {
    return QColor(img.pixel(p));
}

// c as an opaque plain RGB colour, comparable with pixelAt().
inline QColor plain(const QColor& c) {
    return QColor(c.rgb() | 0xFF000000);
}

// The number of pixels inside r (clipped to the image) that have exactly colour c.
inline int countColour(const QImage& img, const QRect& r, const QColor& c) {
    const QRect clipped = r & img.rect();
    const QRgb want = c.rgb();
    int n = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            n += (img.pixel(x, y) | 0xFF000000) == (want | 0xFF000000) ? 1 : 0;
    return n;
}

inline bool hasColour(const QImage& img, const QRect& r, const QColor& c) {
    return countColour(img, r, c) > 0;
}

// Whether r holds text drawn in colour `ink` on `paper`: smoothed text mixes the two, so this
// looks for a pixel that is at least 60 % ink and otherwise paper.
inline bool hasInk(const QImage& img, const QRect& r, const QColor& ink, const QColor& paper) {
    const QRect clipped = r & img.rect();
    const double dr = ink.red() - paper.red(), dg = ink.green() - paper.green(),
                 db = ink.blue() - paper.blue();
    const double span = dr * dr + dg * dg + db * db;
    if (span == 0)
        return false;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor p(img.pixel(x, y));
            const double pr = p.red() - paper.red(), pg = p.green() - paper.green(),
                         pb = p.blue() - paper.blue();
            const double share = (pr * dr + pg * dg + pb * db) / span;
            const double er = pr - share * dr, eg = pg - share * dg, eb = pb - share * db;
            if (share >= 0.6 && er * er + eg * eg + eb * eb <= 24.0 * 24.0)
                return true;
        }
    return false;
}

} // namespace lumetra::test
