#include "platform/widgets/shape.h"

#include <QMouseEvent>
#include <QPainter>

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

} // namespace lumetra::platform
