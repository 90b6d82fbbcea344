#pragma once

#include <QColor>
#include <QWidget>

namespace lumetra::platform {

// A filled rectangle or circle with a brush colour and a 1 px black outline; reports mouse
// releases. Outside the shape the parent shows through. Given a focus policy, it is pressed
// from the keyboard too: Space, Enter or Return report a left release at its centre, and while
// it has the focus it shows the style's focus frame inside its outline.
class Shape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Rectangle, Circle };
    explicit Shape(QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    void setKind(Kind k);
    QColor brushColor() const { return brush_; }
    void setBrushColor(const QColor& c);

    // The circle: the largest one that fits, centred.
    QRect circleRect() const;

signals:
    // Any mouse button released over the shape (position in the shape's coordinates). A
    // release after the pointer has left the shape reports nothing; a disabled shape gets no
    // mouse events at all.
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Kind kind_ = Kind::Rectangle;
    QColor brush_ = Qt::white;
};

} // namespace lumetra::platform
