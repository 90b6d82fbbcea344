/*
 * Draws a button as a shaded panel with a centred glyph. setGlyph() prepares the keyed pixmap
 * once, so that painting only has to place it, sunken and shifted while down.
 */
#include "platform/widgets/speed_button.h"

#include "platform/widgets/glyph.h"

#include <QPainter>
#include <qdrawutil.h>

namespace lumetra::platform {

SpeedButton::SpeedButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void SpeedButton::setGlyph(const QImage& glyph) {
    glyph_ = glyph;
    drawn_ = glyphPixmap(glyph);
    updateGeometry();
    update();
}

QSize SpeedButton::sizeHint() const {
    // The two extra pixels leave room for the panel's one-pixel edge on each side.
    return glyph_.isNull() ? QSize(15, 15) : glyph_.size() + QSize(2, 2);
}

void SpeedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    qDrawShadePanel(&p, rect(), palette(), isDown(), 1);
    if (!drawn_.isNull()) {
        if (!isEnabled()) {
            p.setOpacity(disabledGlyphOpacity);
        }
        p.drawPixmap(glyphOrigin(rect(), drawn_.size(), isDown()), drawn_);
    }
}

} // namespace lumetra::platform
