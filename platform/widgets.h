#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QTabBar;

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

// A filled rectangle or circle with a brush colour and a 1 px black outline; reports mouse
// releases. Outside the shape the parent shows through.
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

private:
    Kind kind_ = Kind::Rectangle;
    QColor brush_ = Qt::white;
};

// A flat button showing a glyph, never taking the keyboard focus. The glyph's bottom-left pixel
// colour is drawn transparent; the glyph is centred and moves by one pixel while pressed.
class SpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SpeedButton(QWidget* parent = nullptr);
    void setGlyph(const QImage& glyph);
    QImage glyph() const { return glyph_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage glyph_;
    QPixmap drawn_;
};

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
    // The arrow drawn pressed: held down with the pointer over it.
    Arrow pressedArrow() const { return over_ ? pressed_ : Arrow::None; }

    QSize sizeHint() const override;

    static constexpr int firstRepeatMs = 400;
    static constexpr int repeatMs = 100;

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
};

// A notebook of pages with one row of tabs above a frame; each page fills the client area
// inside the frame (its top-left corner at 4, 24 in the notebook, 4 px from the other edges).
// Only the current page is visible.
class TabbedNotebook : public QWidget {
    Q_OBJECT
public:
    explicit TabbedNotebook(QWidget* parent = nullptr);

    // Adds a page with the given tab text; the notebook owns it. The first page added becomes
    // the current one.
    QWidget* addPage(const QString& title);
    int pageCount() const;
    QWidget* page(int index) const;
    QString pageTitle(int index) const;
    // -1 while there is no page.
    int pageIndex() const;
    // An index outside 0..pageCount()-1 is ignored.
    void setPageIndex(int index);
    void setTabFont(const QFont& font);
    QTabBar* tabBar() const { return tabs_; }
    QRect clientRect() const;

    static constexpr int clientLeft = 4;
    static constexpr int clientTop = 24;
    static constexpr int clientMargin = 4;
    static constexpr int tabRowHeight = clientTop - clientMargin;

signals:
    // The current page changed, by a tab click or by setPageIndex.
    void pageIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutPages();
    void showPage(int index);

    QTabBar* tabs_;
    QList<QWidget*> pages_;
    int current_ = -1;
};

} // namespace lumetra::platform
