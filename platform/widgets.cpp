/*
 * Draws and drives four custom Qt controls: a plain shape, a glyph button, a pair of repeating
 * arrows and a notebook of tabbed pages. Setters store a value and ask for a repaint; the paint
 * handlers read that state, and glyphs are turned into masked pixmaps when set, so painting only
 * places them. In the arrow pair, a press, the timer and the release share the held arrow and
 * whether the pointer is over it, and cancelPress() is the one way a hold ends. In the notebook,
 * the tab bar's signal and setPageIndex() both lead to showPage(), which alone changes the visible
 * page.
 */
#include "platform/widgets.h"

#include <QApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <qdrawutil.h>

#include <algorithm>

namespace lumetra::platform {

namespace {

constexpr QRgb kBlack = 0xFF000000;
// Opacity of a glyph on a disabled control.
constexpr qreal kDisabledOpacity = 0.4;
// Largest default arrow of a spin button half.
constexpr int kDefaultArrowWidth = 9;
constexpr int kDefaultArrowHeight = 6;

// A null glyph gives a null pixmap, which the paint code tests: SpeedButton then draws nothing,
// SpinButton its default arrow.
QPixmap glyphPixmap(const QImage& glyph) {
    return glyph.isNull() ? QPixmap() : QPixmap::fromImage(transparentGlyph(glyph));
}

// Tabs as tall as the row above the notebook's frame, whatever height the style would give.
class TabRow : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override {
        return {QTabBar::tabSizeHint(index).width(), TabbedNotebook::tabRowHeight};
    }
};

// Integer division puts an odd spare pixel on the right or bottom: a glyph 9 wide in a rectangle
// 16 wide gets 3 pixels on its left and 4 on its right. When down, it moves one pixel right and
// down with the sunken panel.
QPoint centredIn(const QRect& r, QSize s, bool down) {
    const int shift = down ? 1 : 0;
    return {r.left() + (r.width() - s.width()) / 2 + shift,
            r.top() + (r.height() - s.height()) / 2 + shift};
}

} // namespace

QImage transparentGlyph(const QImage& glyph) {
    if (glyph.isNull()) {
        return {};
    }
    // The loop below treats each pixel as one QRgb, which needs a 32-bit format. The caller's
    // image stays as it was, since scanLine() detaches shared data before it is written.
    QImage img = glyph.convertToFormat(QImage::Format_ARGB32);
    // The bottom-left pixel names the transparent colour. Alpha is masked off here and in the
    // comparison, so pixels match by colour alone.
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

// ---- Shape ----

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
    // The largest centred square: a 30x20 widget gives side 20 at (5, 0).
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
    // The widget that took the press also gets the release when the pointer has left it, so a
    // release outside is dropped here.
    if (rect().contains(pos)) {
        emit mouseUp(event->button(), event->modifiers(), pos);
    }
}

// ---- SpeedButton ----

SpeedButton::SpeedButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void SpeedButton::setGlyph(const QImage& glyph) {
    glyph_ = glyph;
    drawn_ = glyphPixmap(glyph);
    // The size hint follows the glyph, so layouts must be told of the change as well as the
    // painter.
    updateGeometry();
    update();
}

QSize SpeedButton::sizeHint() const {
    // The two extra pixels leave room for the one-pixel panel edge on each side.
    return glyph_.isNull() ? QSize(15, 15) : glyph_.size() + QSize(2, 2);
}

void SpeedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    qDrawShadePanel(&p, rect(), palette(), isDown(), 1);
    if (!drawn_.isNull()) {
        if (!isEnabled()) {
            p.setOpacity(kDisabledOpacity);
        }
        p.drawPixmap(centredIn(rect(), drawn_.size(), isDown()), drawn_);
    }
}

// ---- SpinButton ----

SpinButton::SpinButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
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
    // The lower half takes the odd pixel: at height 21 the halves are 10 and 11 tall, with no gap
    // or overlap between them.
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
        // The arrow stays inside the one-pixel panel edge; a half too small for that gives a size
        // of zero or less and is left without an arrow. It is made at paint time because it
        // depends on the current size.
        const QSize s(std::min(kDefaultArrowWidth, r.width() - 2),
                      std::min(kDefaultArrowHeight, r.height() - 2));
        if (s.width() > 0 && s.height() > 0) {
            pm = glyphPixmap(triangleGlyph(s, dir));
        }
    }
    if (!pm.isNull()) {
        // Both halves are drawn with the same painter, so the opacity must be restored or the next
        // half's background would be drawn faded too.
        p.save();
        if (!isEnabled()) {
            p.setOpacity(kDisabledOpacity);
        }
        p.drawPixmap(centredIn(r, pm.size(), down), pm);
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
    // Nothing fires on the press itself: the first click comes from the timer or from the release,
    // whichever is sooner.
    repeat_.start(firstRepeatMs);
    update();
}

void SpinButton::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (pressed_ == Arrow::None) {
        return;
    }
    // Leaving the pressed arrow only pauses the clicks; the timer runs on, and coming back resumes
    // them. Moving onto the other arrow counts as leaving.
    const bool over = arrowAt(event->position().toPoint()) == pressed_;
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
    // The arrow is copied because cancelPress() clears it. The hold ends before the signal goes
    // out, so a slot that opens a window finds no press in progress. A release over the arrow
    // fires even after repeats: two ticks and a release make three clicks.
    const Arrow a = pressed_;
    const bool over = arrowAt(event->position().toPoint()) == a;
    cancelPress();
    if (over) {
        fire(a);
    }
}

void SpinButton::repeatTick() {
    // A modal window opened meanwhile (an error box from a click, say) has taken the mouse: the
    // release will never come here, so the hold ends now.
    const QWidget* modal = QApplication::activeModalWidget();
    // A modal window that is this control's own window does not end the hold, so the arrows still
    // repeat inside a modal dialog.
    if (pressed_ == Arrow::None || (modal != nullptr && modal != window())) {
        cancelPress();
        return;
    }
    // The first tick came after firstRepeatMs; from here on the shorter or longer wait is
    // repeatMs.
    repeat_.setInterval(repeatMs);
    if (over_) {
        fire(pressed_);
    }
}

// May be called with nothing held: the timer stops regardless, and a repaint is asked for only
// when an arrow was down.
void SpinButton::cancelPress() {
    repeat_.stop();
    if (pressed_ != Arrow::None) {
        pressed_ = Arrow::None;
        over_ = false;
        update();
    }
}

void SpinButton::changeEvent(QEvent* event) {
    // A disabled widget gets no mouse events, so the release that would end the hold might never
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

// ---- TabbedNotebook ----

TabbedNotebook::TabbedNotebook(QWidget* parent) : QWidget(parent), tabs_(new TabRow(this)) {
    tabs_->setDrawBase(false);
    tabs_->setExpanding(true);
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    connect(tabs_, &QTabBar::currentChanged, this, &TabbedNotebook::showPage);
}

QWidget* TabbedNotebook::addPage(const QString& title) {
    auto* page = new QWidget(this);
    page->setGeometry(clientRect());
    page->hide();
    // The page must be in the list before its tab is added: showPage() runs inside addTab() for
    // the first tab and ignores an index that has no page yet.
    pages_.append(page);
    // The first tab added makes the bar emit currentChanged(0), which shows the page.
    tabs_->addTab(title);
    return page;
}

int TabbedNotebook::pageCount() const {
    return int(pages_.size());
}

QWidget* TabbedNotebook::page(int index) const {
    return index >= 0 && index < pageCount() ? pages_[index] : nullptr;
}

QString TabbedNotebook::pageTitle(int index) const {
    return tabs_->tabText(index);
}

int TabbedNotebook::pageIndex() const {
    return current_;
}

void TabbedNotebook::setPageIndex(int index) {
    if (index < 0 || index >= pageCount()) {
        return;
    }
    tabs_->setCurrentIndex(index);
    // Needed when the bar already stands on this tab and so emits nothing; otherwise the signal
    // has shown the page and this call returns at once.
    showPage(index);
}

void TabbedNotebook::showPage(int index) {
    if (index < 0 || index >= pageCount() || index == current_) {
        return;
    }
    // Set before the signal, so a slot that asks pageIndex() gets the new page.
    current_ = index;
    for (int i = 0; i < pageCount(); ++i) {
        pages_[i]->setVisible(i == index);
    }
    emit pageIndexChanged(index);
}

void TabbedNotebook::setTabFont(const QFont& font) {
    tabs_->setFont(font);
}

QRect TabbedNotebook::clientRect() const {
    // The size is held at zero when the notebook is smaller than its margins.
    return {clientLeft, clientTop, std::max(0, width() - 2 * clientMargin),
            std::max(0, height() - clientTop - clientMargin)};
}

void TabbedNotebook::resizeEvent(QResizeEvent*) {
    layoutPages();
}

void TabbedNotebook::layoutPages() {
    tabs_->setGeometry(0, 0, width(), tabRowHeight);
    // Hidden pages are resized too, so each already fits when its tab is chosen.
    for (QWidget* page : pages_) {
        page->setGeometry(clientRect());
    }
}

void TabbedNotebook::paintEvent(QPaintEvent*) {
    QPainter p(this);
    qDrawWinPanel(&p, QRect(0, tabRowHeight, width(), height() - tabRowHeight), palette());
}

} // namespace lumetra::platform
