#pragma once

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace lumetra::platform {

// An up/down arrow pair: the upper half is the up arrow, the lower half the down arrow. A click
// acts when the left mouse button is released over the arrow it was pressed on; while an arrow
// is held the click repeats, first 400 ms after the press, then every 100 ms. A release over
// the arrow fires one click more, repeats or not; while the pointer is off the arrow the
// repeats are held back, and a release off it fires nothing. Never takes the keyboard focus.
// Without a glyph an arrow shows a plain black triangle.
class SpinButton : public QWidget {
    Q_OBJECT
public:
    enum class Arrow { None, Up, Down };

    explicit SpinButton(QWidget* parent = nullptr);
    void setUpGlyph(const QImage& glyph);
    void setDownGlyph(const QImage& glyph);
    QImage upGlyph() const { return up_; }
    QImage downGlyph() const { return down_; }

    QRect upRect() const;
    QRect downRect() const;
    Arrow arrowAt(QPoint pos) const;
    // One click of an arrow, as a mouse click gives it (a key does this); none while disabled.
    void click(Arrow a) {
        if (isEnabled())
            fire(a);
    }
    // The arrow drawn pressed: held down with the pointer over it.
    Arrow pressedArrow() const { return over_ ? pressed_ : Arrow::None; }

    QSize sizeHint() const override;

    static constexpr int firstRepeatMs = 400;
    static constexpr int repeatMs = 100;
    // Other delays for the repeats than those above (tests shorten them).
    void setRepeatDelays(int firstMs, int everyMs) {
        firstRepeat_ = firstMs;
        repeatEvery_ = everyMs;
    }

signals:
    void upClick();
    void downClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fire(Arrow a);
    void repeatTick();
    void cancelPress();
    void paintArrow(QPainter& p, const QRect& r, const QPixmap& glyph, Qt::ArrowType dir,
                    bool down) const;

    QImage up_, down_;
    QPixmap upDrawn_, downDrawn_;
    Arrow pressed_ = Arrow::None;
    bool over_ = false;
    QTimer repeat_;
    int firstRepeat_ = firstRepeatMs;
    int repeatEvery_ = repeatMs;
};

} // namespace lumetra::platform
