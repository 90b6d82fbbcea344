#include "platform/widgets/shape.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace lumetra::platform {

Shape::Shape(QWidget* parent) : QWidget(parent) {}

void Shape::setKind(Kind k) {
    kind_ = k;
    update();
}

void Shape::setBrushColor(const QColor& c) {
    brush_ = c;
    update();
}

QRect Shape::circleRect() const {
    const int side = std::min(width(), height());
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(brush_);
    // An aliased cosmetic pen covers exactly the outer ring of pixels of the given rectangle
    // when its right and bottom edge are one less.
    if (kind_ == Kind::Circle) {
        p.drawEllipse(circleRect().adjusted(0, 0, -1, -1));
    } else {
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // Inside the outline, with a gap of one pixel; drawn in the brush's opposite colour.
        focus.rect = (kind_ == Kind::Circle ? circleRect() : rect()).adjusted(2, 2, -2, -2);
        focus.backgroundColor = brush_;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void Shape::mousePressEvent(QMouseEvent* event) {
    // Taken here so that presses (and double-clicks, which come here too) do not reach the
    // controls below.
    event->accept();
}

void Shape::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const QPoint pos = event->position().toPoint();
    if (rect().contains(pos)) {
        emit mouseUp(event->button(), event->modifiers(), pos);
    }
}

void Shape::keyPressEvent(QKeyEvent* event) {
    const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                       event->key() == Qt::Key_Enter;
    if (!press || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat())
        emit mouseUp(Qt::LeftButton, Qt::NoModifier, rect().center());
}

} // namespace lumetra::platform
