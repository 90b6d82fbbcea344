#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>

namespace lumetra::platform {

// The glyph as drawn: every pixel of the bottom-left pixel's colour becomes fully transparent
// (ARGB32). A null glyph stays null.
QImage transparentGlyph(const QImage& glyph);

// A glyph of the given size and format: a black triangle pointing in the given direction,
// centred on the background colour, aliased (two colours only). Its border pixels, the
// bottom-left one included, keep the background colour.
QImage triangleGlyph(QSize size, Qt::ArrowType direction,
                     QImage::Format format = QImage::Format_RGB32,
                     const QColor& background = QColor(0xC0, 0xC0, 0xC0));

// The glyph ready to draw (its key colour transparent); null for a null glyph.
QPixmap glyphPixmap(const QImage& glyph);

// Where a glyph of size s goes to be centred in r, one pixel down and right while pressed.
QPoint glyphOrigin(const QRect& r, QSize s, bool down);

// Opacity of a glyph on a disabled control.
inline constexpr qreal disabledGlyphOpacity = 0.4;

} // namespace lumetra::platform
