#include "platform/widgets/spin_button.h"

#include "platform/widgets/glyph.h"

#include <QApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

#include <algorithm>

namespace lumetra::platform {

namespace {

// Largest default arrow of a spin button half.
constexpr int kDefaultArrowWidth = 9;
constexpr int kDefaultArrowHeight = 6;

} // namespace

SpinButton::SpinButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // Qt's default coarse timers may be off by about 5 percent.
    repeat_.setTimerType(Qt::PreciseTimer);
    connect(&repeat_, &QTimer::timeout, this, &SpinButton::repeatTick);
}

void SpinButton::setUpGlyph(const QImage& glyph) {
    up_ = glyph;
    upDrawn_ = glyphPixmap(glyph);
    update();
}

void SpinButton::setDownGlyph(const QImage& glyph) {
    down_ = glyph;
    downDrawn_ = glyphPixmap(glyph);
    update();
}

QRect SpinButton::upRect() const {
    return {0, 0, width(), height() / 2};
}

QRect SpinButton::downRect() const {
    // The lower half takes the odd pixel: a height of 21 gives 10 above and 11 below, with no gap
    // or overlap.
    return {0, height() / 2, width(), height() - height() / 2};
}

SpinButton::Arrow SpinButton::arrowAt(QPoint pos) const {
    if (upRect().contains(pos)) {
        return Arrow::Up;
    }
    if (downRect().contains(pos)) {
        return Arrow::Down;
    }
    return Arrow::None;
}

QSize SpinButton::sizeHint() const {
    return {16, 20};
}

void SpinButton::paintArrow(QPainter& p, const QRect& r, const QPixmap& glyph, Qt::ArrowType dir,
                            bool down) const {
    p.fillRect(r, palette().color(QPalette::Button));
    qDrawShadePanel(&p, r, palette(), down, 1);
    QPixmap pm = glyph;
    if (pm.isNull()) {
        // Keeps the arrow inside the panel's edge. A 16 x 10 half gets the full 9 x 6; a half with
        // no room inside gets no arrow.
        const QSize s(std::min(kDefaultArrowWidth, r.width() - 2),
                      std::min(kDefaultArrowHeight, r.height() - 2));
        if (s.width() > 0 && s.height() > 0) {
            pm = glyphPixmap(triangleGlyph(s, dir));
        }
    }
    if (!pm.isNull()) {
        p.save();
        if (!isEnabled()) {
            p.setOpacity(disabledGlyphOpacity);
        }
        p.drawPixmap(glyphOrigin(r, pm.size(), down), pm);
        p.restore();
    }
}

void SpinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Arrow shown = pressedArrow();
    paintArrow(p, upRect(), upDrawn_, Qt::UpArrow, shown == Arrow::Up);
    paintArrow(p, downRect(), downDrawn_, Qt::DownArrow, shown == Arrow::Down);
}

void SpinButton::mousePressEvent(QMouseEvent* event) {
    // Every button is taken, so that nothing below (a chart, say) sees the press; only the
    // left one works the arrows.
    event->accept();
    if (event->button() != Qt::LeftButton || pressed_ != Arrow::None) {
        return;
    }
    pressed_ = arrowAt(event->position().toPoint());
    if (pressed_ == Arrow::None) {
        return;
    }
    over_ = true;
    repeat_.start(firstRepeat_);
    update();
}

void SpinButton::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (pressed_ == Arrow::None) {
        return;
    }
    const bool over = arrowAt(event->position().toPoint()) == pressed_;
    // Repaints only when the pointer crosses the arrow's border, not on every move.
    if (over != over_) {
        over_ = over;
        update();
    }
}

void SpinButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || pressed_ == Arrow::None) {
        return;
    }
    const Arrow a = pressed_;
    const bool over = arrowAt(event->position().toPoint()) == a;
    // Ends the hold before firing, so a slot that opens a window or hides this control finds no
    // press pending. The arrow was copied above because this clears it.
    cancelPress();
    if (over) {
        fire(a);
    }
}

void SpinButton::repeatTick() {
    // A modal window opened meanwhile (an error box from a click, say) has taken the mouse: the
    // release will never come here, so the hold ends now.
    const QWidget* modal = QApplication::activeModalWidget();
    if (pressed_ == Arrow::None || (modal != nullptr && modal != window())) {
        cancelPress();
        return;
    }
    repeat_.setInterval(repeatEvery_);
    if (over_) {
        fire(pressed_);
    }
}

void SpinButton::cancelPress() {
    repeat_.stop();
    if (pressed_ != Arrow::None) {
        pressed_ = Arrow::None;
        over_ = false;
        update();
    }
}

void SpinButton::changeEvent(QEvent* event) {
    // A disabled widget gets no mouse events, so the release that would stop the timer could not
    // arrive.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        cancelPress();
    }
    QWidget::changeEvent(event);
}

void SpinButton::hideEvent(QHideEvent* event) {
    cancelPress();
    QWidget::hideEvent(event);
}

void SpinButton::fire(Arrow a) {
    if (a == Arrow::Up) {
        emit upClick();
    } else if (a == Arrow::Down) {
        emit downClick();
    }
}

} // namespace lumetra::platform
