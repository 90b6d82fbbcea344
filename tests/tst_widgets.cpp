/*
 * Drives the platform widgets with synthetic mouse, key and window events and checks the signals,
 * pixels and geometry that result. QtTest runs the slots of one class; a slot whose name ends in
 * _data builds a table of rows, and the slot of the same name without it runs once for each row.
 * No widget is kept between tests, but the error sink is global, so the helper that swaps it puts
 * the former one back. Rows that need behaviour rather than values carry plain function pointers,
 * which build a widget or disable one. Painting is checked on grabbed images, and timing through
 * short waits on signals.
 */
#include "form_fixture.h"

#include "platform/widgets/combo_box.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/glyph.h"
#include "platform/widgets/label.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/speed_button.h"
#include "platform/widgets/spin_button.h"
#include "platform/widgets/tabbed_notebook.h"
#include "platform/widgets/timer.h"
#include "platform/widgets/window_place.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

using lumetra::platform::Shape;
using lumetra::platform::SpeedButton;
using lumetra::platform::SpinButton;
using lumetra::platform::TabbedNotebook;
using lumetra::platform::transparentGlyph;
using lumetra::platform::triangleGlyph;

namespace {

// Differs from the grey of the glyphs and from black, so a pixel of the button face cannot be
// taken for a glyph's background or its arrow.
const QColor kFace(0x33, 0x66, 0xCC);
// The background that triangleGlyph is expected to paint around the arrow in its default format;
// the glyph test compares against it exactly.
const QColor kGlyphGrey(0xC0, 0xC0, 0xC0);

// Takes every mouse press and release that reaches it, so that a disabled child's events,
// which Qt passes on to the parent, are seen arriving here instead.
class Catcher : public QWidget {
public:
    // Counts start at zero with each new Catcher, and each test makes its own host, so the numbers
    // can be compared directly. A double-click that arrives here counts as a press too, because
    // QWidget's default double-click handler calls mousePressEvent.
    int presses = 0;
    int releases = 0;

protected:
    // Accepting stops the event here. The default QWidget handler ignores a press, which would
    // send it further up the parent chain.
    void mousePressEvent(QMouseEvent* e) override {
        ++presses;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        ++releases;
        e->accept();
    }
};

// Changes the Button role in a copy of the palette and sets it back, so the other colours, such as
// those of the bevel, stay as they were.
void setFace(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Button, kFace);
    w->setPalette(pal);
}

// What the real error box showed: caught while it runs modally, then closed.
struct ShownBox {
    // Both strings stay empty when no box opened, so a comparison with the expected text fails
    // instead of passing by chance.
    QString caption;
    QString text;
    // Starts as AutoText so that a comparison with PlainText also fails when the text label was
    // not found.
    Qt::TextFormat format = Qt::AutoText;
    QSize textSize; // what the box's text label needs
    QFont font;
    int width = 0;
};

// Runs `action` with the real error box in place of any recorder, and returns the box it
// opened (an empty caption when none opened).
template <class F> ShownBox catchErrorBox(F action) {
    // An empty sink selects the real box. setErrorSink hands back the one it replaces, which is
    // put back once the action has run.
    const lumetra::platform::ErrorSink old = lumetra::platform::setErrorSink({});
    ShownBox shown;
    QTimer closer;
    // A modal box blocks inside `action`, so nothing after that call can look at it. The timer
    // fires in the box's own event loop instead, and captures by reference are sound because
    // `action` returns before these locals go.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Null when no modal widget is active and also when the active one is of another kind. In
        // those cases, or while the box is not yet on screen, the next tick tries again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        shown.caption = box->windowTitle();
        shown.text = box->text();
        // The object name that Qt gives to the text label inside a QMessageBox. The label is read
        // rather than the box because its size hint tells whether the text was rendered as markup.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            shown.format = label->textFormat();
            shown.textSize = label->sizeHint();
            shown.font = label->font();
        }
        shown.width = box->width();
        // Ends the box's event loop and lets `action` go on. Everything has to be read before
        // this.
        box->accept();
    });
    // Must start before the action, which does not return while a box is open.
    closer.start(10);
    action();
    closer.stop();
    lumetra::platform::setErrorSink(old);
    return shown;
}

// A text drawn as it stands takes at least its plain width, on one line.
void checkShownPlain(const QString& text, const QFont& font, QSize size, const QString& what) {
    // Rendered markup fails one of the two checks: "<b>12</b>" would shrink to the width of "12",
    // and "1<br>2" would take two lines. A failure here returns only from this helper, but QtTest
    // still marks the running test as failed.
    const QFontMetrics fm(font);
    QVERIFY2(size.width() >= fm.horizontalAdvance(text), qPrintable(what));
    QVERIFY2(size.height() < 2 * fm.height(), qPrintable(what));
}

// Full opacity is required as well, because a fully transparent pixel can also have zero in its
// three colour channels.
bool isBlack(QRgb c) {
    return qAlpha(c) == 255 && (c & RGB_MASK) == 0;
}

} // namespace

// QtTest finds the tests through the meta-object, so they have to be private slots, and it runs
// them in the order declared here. A _data slot and its test are tied by name alone: renaming one
// without the other detaches the table.
class TestWidgets : public QObject {
    Q_OBJECT

private slots:
    void triangleGlyphShape_data();
    void triangleGlyphShape();
    void transparentGlyphKeysOnBottomLeft_data();
    void transparentGlyphKeysOnBottomLeft();

    void shapeMouseUp_data();
    void shapeMouseUp();
    void shapeReleaseOffItReportsNothing();
    void disabledShapeGetsNoMouse_data();
    void disabledShapeGetsNoMouse();
    void shapePainting_data();
    void shapePainting();

    void glyphShowsOnFace_data();
    void glyphShowsOnFace();
    void speedButtonClicksOnRelease();
    void buttonsNeverTakeFocus_data();
    void buttonsNeverTakeFocus();

    void spinButtonFiresOnRelease_data();
    void spinButtonFiresOnRelease();
    void spinButtonReleaseOffArrow_data();
    void spinButtonReleaseOffArrow();
    void spinButtonOnlyLeftButton();
    void spinButtonRepeatsWhileHeld();
    void spinButtonHoldCount();
    void spinButtonRepeatsHeldBackOffArrow();
    void spinButtonHoldEndsWhenDisabled();
    void spinButtonHoldEndsWhenModalOpens();

    void notebookPages();
    void notebookTabClickSwitchesPage();
    void notebookDisabledDisablesPages();
    void notebookTabsInOneRow();

    void errorBoxShowsPlainText_data();
    void errorBoxShowsPlainText();
    void errorBoxFromAHandlerQuotesTheLineAsItStands();
    void errorBoxLeavesRoomForItsCaption();
    void labelShowsPlainText_data();
    void labelShowsPlainText();

    void windowKeepsItsPlace();

    void comboListIsAsWideAsItsLongestItem_data();
    void comboListIsAsWideAsItsLongestItem();
};

namespace {
// Lines that markup would change: a bold tag, an entity, a font size, a line break.
void markupLines() {
    // The column name must match the variable name in QFETCH, here `line`, in both tests that
    // share these rows.
    QTest::addColumn<QString>("line");
    QTest::newRow("bold") << "<b>12</b>";
    QTest::newRow("entity") << "&lt;5";
    QTest::newRow("font size") << "<font size=7>12";
    QTest::newRow("break") << "1<br>2";
}
} // namespace

// ---- the error box and the label: what files hold shows as it stands ----

void TestWidgets::errorBoxShowsPlainText_data() {
    markupLines();
}

void TestWidgets::errorBoxShowsPlainText() {
    QFETCH(QString, line);
    // Written without a full stop on purpose: showError is expected to add it, as the comparison
    // with `message + "."` shows.
    const QString message = "'" + line + "' is not a valid integer value";
    // showError runs inside the lambda since it blocks until the timer in catchErrorBox accepts
    // the box.
    const ShownBox box = catchErrorBox([&] { lumetra::platform::showError(message); });
    QCOMPARE(box.text, message + ".");
    QCOMPARE(box.format, Qt::PlainText);
    checkShownPlain(box.text, box.font, box.textSize, line);
}

// The whole road: a playback line that looks like markup, a tick, the box.
void TestWidgets::errorBoxFromAHandlerQuotesTheLineAsItStands() {
    lumetra::test::FormFixture fx;
    // The file has to be in place before the form is created and playback started. Its single line
    // is no integer, so the first tick has to fail on it.
    fx.write("demo.csv", "<b>12</b>\r\n");
    lumetra::TForm1& f = fx.create();
    f.StartButtonClick(&f);
    // Emitting the signal by hand runs one tick at once, within catchErrorBox, so the test does
    // not depend on the timer's interval.
    const ShownBox box = catchErrorBox([&] { emit f.PTimer->timeout(); });
    QCOMPARE(box.text, QStringLiteral("'<b>12</b>' is not a valid integer value."));
    QCOMPARE(box.format, Qt::PlainText);
    checkShownPlain(box.text, box.font, box.textSize, box.text);
    // Confirms that the error went to the real box and was not added to the fixture's own list.
    QVERIFY(fx.errors.isEmpty());
}

// However short the message, the box leaves the window manager room for "Lumetra" in a bold
// title font half as large again as the box's own, beside its icon and buttons.
void TestWidgets::errorBoxLeavesRoomForItsCaption() {
    // A very short message is the hard case, since its text alone would leave the box narrow.
    const ShownBox box = catchErrorBox([] { lumetra::platform::showError("Disk full"); });
    QCOMPARE(box.caption, QStringLiteral("Lumetra"));
    QCOMPARE(box.text, QStringLiteral("Disk full."));
    QFont title = QApplication::font();
    title.setBold(true);
    // Scales the application font by 1.5: a 10 point font gives a 15 point title.
    title.setPointSizeF(title.pointSizeF() * 1.5);
    // The 128 pixels on top of the caption's width are the allowance for the icon and buttons.
    QVERIFY2(box.width >= QFontMetrics(title).horizontalAdvance("Lumetra") + 4 * 32,
             qPrintable(QString::number(box.width)));
}

void TestWidgets::labelShowsPlainText_data() {
    markupLines();
}

void TestWidgets::labelShowsPlainText() {
    QFETCH(QString, line);
    lumetra::platform::Label label;
    label.setCaption(line);
    QCOMPARE(label.textFormat(), Qt::PlainText);
    // Holds straight after setCaption, without showing the label or giving it a layout: setting
    // the caption also sizes the label to its text.
    QCOMPARE(label.width(), label.textWidth());
    checkShownPlain(line, label.font(), label.sizeHint(), line);
}

// ---- glyphs ----

void TestWidgets::triangleGlyphShape_data() {
    // Points are in image coordinates. `apex` is the tip, and `baseFrom` and `baseTo` are the two
    // ends of the widest line, given left to right or top to bottom, so that stepping back from
    // the first and on from the second leaves the arrow.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Qt::ArrowType>("direction");
    QTest::addColumn<QPoint>("apex");
    QTest::addColumn<QPoint>("baseFrom");
    QTest::addColumn<QPoint>("baseTo");

    // The tip is at row 1 and the base at row 4, running from x = 1 to x = 7: seven pixels wide in
    // an image of nine, with one background column on each side.
    QTest::newRow("up 9x6") << QSize(9, 6) << Qt::UpArrow << QPoint(4, 1) << QPoint(1, 4)
                            << QPoint(7, 4);
    QTest::newRow("down 9x6") << QSize(9, 6) << Qt::DownArrow << QPoint(4, 4) << QPoint(1, 1)
                              << QPoint(7, 1);
    // Tip at column 4, base at column 9 from y = 1 to y = 11, so 11 pixels tall. The middle is y =
    // 6, the row of the tip.
    QTest::newRow("left 14x14") << QSize(14, 14) << Qt::LeftArrow << QPoint(4, 6) << QPoint(9, 1)
                                << QPoint(9, 11);
    QTest::newRow("right 14x14") << QSize(14, 14) << Qt::RightArrow << QPoint(9, 6) << QPoint(4, 1)
                                 << QPoint(4, 11);
}

void TestWidgets::triangleGlyphShape() {
    QFETCH(QSize, size);
    QFETCH(Qt::ArrowType, direction);
    QFETCH(QPoint, apex);
    QFETCH(QPoint, baseFrom);
    QFETCH(QPoint, baseTo);

    const QImage g = triangleGlyph(size, direction);
    QCOMPARE(g.size(), size);
    // The apex is one pixel: its neighbours across the arrow are background.
    const bool vertical = direction == Qt::UpArrow || direction == Qt::DownArrow;
    // A one-pixel step at right angles to the direction the arrow points. For "up 9x6" it is (1,
    // 0), so the tip's neighbours are (3, 1) and (5, 1), and the pixels beyond the base are (0, 4)
    // and (8, 4), still inside the image.
    const QPoint across = vertical ? QPoint(1, 0) : QPoint(0, 1);
    QVERIFY(isBlack(g.pixel(apex)));
    QCOMPARE(g.pixelColor(apex - across), kGlyphGrey);
    QCOMPARE(g.pixelColor(apex + across), kGlyphGrey);
    // The base runs from baseFrom to baseTo and no further.
    QVERIFY(isBlack(g.pixel(baseFrom)));
    QVERIFY(isBlack(g.pixel(baseTo)));
    QCOMPARE(g.pixelColor(baseFrom - across), kGlyphGrey);
    QCOMPARE(g.pixelColor(baseTo + across), kGlyphGrey);
    // The bottom left pixel must be background, because transparentGlyph takes its colour as the
    // one to clear. An arrow reaching that corner would be cleared itself.
    QCOMPARE(g.pixelColor(0, size.height() - 1), kGlyphGrey);
}

void TestWidgets::transparentGlyphKeysOnBottomLeft_data() {
    QTest::addColumn<QImage>("glyph");

    // The source depth varies between rows because the transparent copy needs an alpha channel,
    // which an RGB16 image lacks altogether.
    QTest::newRow("8 bits per pixel")
        << triangleGlyph(QSize(14, 14), Qt::LeftArrow, QImage::Format_Indexed8);
    QTest::newRow("16 bits per pixel")
        << triangleGlyph(QSize(9, 6), Qt::UpArrow, QImage::Format_RGB16);
    // No format is passed, so this row covers the default one.
    QTest::newRow("32 bits per pixel") << triangleGlyph(QSize(9, 6), Qt::DownArrow);
}

void TestWidgets::transparentGlyphKeysOnBottomLeft() {
    QFETCH(QImage, glyph);

    const QImage t = transparentGlyph(glyph);
    QCOMPARE(t.size(), glyph.size());
    // Read from the glyph and not taken from kGlyphGrey: a 16-bit pixel has too few bits per
    // channel for that grey, which comes back slightly changed.
    const QRgb key = glyph.pixel(0, glyph.height() - 1);
    int clear = 0;
    int black = 0;
    for (int y = 0; y < glyph.height(); ++y) {
        for (int x = 0; x < glyph.width(); ++x) {
            const QRgb src = glyph.pixel(x, y);
            const QRgb out = t.pixel(x, y);
            if (src == key) {
                // Only the alpha is checked, since the colour channels of a fully transparent
                // pixel do not show.
                QCOMPARE(qAlpha(out), 0);
                ++clear;
            } else {
                QVERIFY(isBlack(out));
                ++black;
            }
        }
    }
    // Two colours only, both present.
    QVERIFY(clear > 0);
    // Without these two counts an image of a single colour would pass the loop, as one of its
    // branches would simply not run.
    QVERIFY(black > 0);
}

// ---- Shape ----

void TestWidgets::shapeMouseUp_data() {
    // Each row presses and releases with the same button and modifiers, and expects to find both
    // unchanged in the signal.
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers();
    QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers();
    QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers();
    QTest::newRow("left with shift") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("right with ctrl+alt")
        << Qt::RightButton << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
}

void TestWidgets::shapeMouseUp() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    Catcher host;
    auto* shape = new Shape(&host);
    // The offset from the host matters: the signal has to carry the position within the shape,
    // (30, 17), and a position in host coordinates would read (69, 22).
    shape->setGeometry(39, 5, 36, 21);
    QSignalSpy up(shape, &Shape::mouseUp);
    QTest::mousePress(shape, button, modifiers, QPoint(30, 17));
    // The press alone reports nothing; the signal belongs to the release.
    QCOMPARE(up.count(), 0);
    QTest::mouseRelease(shape, button, modifiers, QPoint(30, 17));
    QCOMPARE(up.count(), 1);
    QCOMPARE(up.at(0).at(0).value<Qt::MouseButton>(), button);
    QCOMPARE(up.at(0).at(1).value<Qt::KeyboardModifiers>(), modifiers);
    QCOMPARE(up.at(0).at(2).toPoint(), QPoint(30, 17));
    // The press stays with the shape (a double-click does not reach the parent either).
    QTest::mouseDClick(shape, button, modifiers, QPoint(3, 3));
    // If the shape let a press or double-click through, the Catcher would count it here.
    QCOMPARE(host.presses, 0);
}

void TestWidgets::shapeReleaseOffItReportsNothing() {
    Shape shape;
    shape.resize(36, 21);
    QSignalSpy up(&shape, &Shape::mouseUp);
    QTest::mousePress(&shape, Qt::LeftButton, {}, QPoint(10, 10));
    // The shape is 36 pixels wide, so x runs from 0 to 35 and 40 lies to its right. The shape
    // still gets the release, as a widget does for a button pressed on it, and has to check the
    // position itself.
    QTest::mouseRelease(&shape, Qt::LeftButton, {}, QPoint(40, 10));
    QCOMPARE(up.count(), 0);
}

// What a row disables: the shape itself, or the notebook it lies in.
using Disable = void (*)(TabbedNotebook*, Shape*);
// Lets the function pointer type be stored in a QVariant, which is how QtTest keeps the values of
// a row. It has to stand outside any namespace.
Q_DECLARE_METATYPE(Disable)

void TestWidgets::disabledShapeGetsNoMouse_data() {
    QTest::addColumn<Disable>("disable");

    // The explicit Disable(...) turns the lambda into the plain pointer type of the column. QtTest
    // compares the type of a streamed value with its column's, and a bare lambda has a type of its
    // own.
    QTest::newRow("shape disabled")
        << Disable([](TabbedNotebook*, Shape* s) { s->setEnabled(false); });
    QTest::newRow("notebook disabled")
        << Disable([](TabbedNotebook* nb, Shape*) { nb->setEnabled(false); });
}

void TestWidgets::disabledShapeGetsNoMouse() {
    QFETCH(Disable, disable);

    Catcher host;
    auto* book = new TabbedNotebook(&host);
    book->setGeometry(8, 8, 313, 89);
    // The shape lies three levels down, in a page of the notebook in the host, so an event passed
    // on has to travel past the page and the notebook to be counted.
    auto* shape = new Shape(book->addPage("Color"));
    shape->setGeometry(39, 5, 36, 21);
    disable(book, shape);
    // True for both rows, since isEnabled is also false when an ancestor is disabled.
    QVERIFY(!shape->isEnabled());
    QSignalSpy up(shape, &Shape::mouseUp);
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(shape, b, {}, QPoint(10, 10));
    }
    QCOMPARE(up.count(), 0);
    // The events were passed on past the disabled widgets instead.
    QCOMPARE(host.releases, 3);

    // Enables both, as a row disables just one of them. The click that follows shows that the
    // earlier silence came from the disabling and not from a badly placed click.
    book->setEnabled(true);
    shape->setEnabled(true);
    QTest::mouseClick(shape, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(up.count(), 1);
}

void TestWidgets::shapePainting_data() {
    QTest::addColumn<Shape::Kind>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("outline");
    QTest::addColumn<QPoint>("inside");
    QTest::addColumn<QPoint>("outside");

    // The outline is one pixel thick: (0, 0) is black and (1, 1) already has the brush colour. A
    // rectangle fills its whole box, so `outside` is (-1, -1), which the test skips as lying off
    // the image.
    QTest::newRow("rectangle") << Shape::Kind::Rectangle << QSize(36, 21) << QPoint(0, 0)
                               << QPoint(1, 1) << QPoint(-1, -1);
    QTest::newRow("rectangle far corner") << Shape::Kind::Rectangle << QSize(36, 21)
                                          << QPoint(35, 20) << QPoint(34, 19) << QPoint(-1, -1);
    // The corner of the box lies outside the circle, so the parent's colour has to show there.
    QTest::newRow("circle") << Shape::Kind::Circle << QSize(10, 10) << QPoint(0, 5) << QPoint(5, 5)
                            << QPoint(0, 0);
    // The circle takes the shorter side, 10, and is centred: its box starts at x = (30 - 10) / 2 =
    // 10. So (10, 5) is on the outline, and (5, 5) is in the widget but outside the circle.
    QTest::newRow("circle in a wide box")
        << Shape::Kind::Circle << QSize(30, 10) << QPoint(10, 5) << QPoint(15, 5) << QPoint(5, 5);
    QTest::newRow("circle in a tall box")
        << Shape::Kind::Circle << QSize(10, 30) << QPoint(5, 10) << QPoint(5, 15) << QPoint(5, 5);
}

void TestWidgets::shapePainting() {
    QFETCH(Shape::Kind, kind);
    QFETCH(QSize, size);
    QFETCH(QPoint, outline);
    QFETCH(QPoint, inside);
    QFETCH(QPoint, outside);

    // A colour found neither in the outline nor in the brush, so a pixel the shape left alone can
    // be recognised.
    const QColor behind(0xFF, 0x00, 0xFF);
    QWidget parent;
    parent.resize(size);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, behind);
    parent.setPalette(pal);
    // Owned by the parent, which deletes it at the end of the test.
    auto& shape = *new Shape(&parent);
    shape.resize(size);
    shape.setKind(kind);
    shape.setBrushColor(QColor(0x00, 0xFF, 0x00));
    // Grabbing the parent draws its background and then the shape over it. Grabbing the shape
    // alone would not show what the parent has behind it.
    const QImage img = parent.grab().toImage();
    QVERIFY(isBlack(img.pixel(outline)));
    QCOMPARE(img.pixelColor(inside), QColor(0x00, 0xFF, 0x00));
    if (img.rect().contains(outside)) {
        // Nothing is drawn there: the parent shows through.
        QCOMPARE(img.pixelColor(outside), behind);
    }
    if (kind == Shape::Kind::Circle) {
        const int side = std::min(size.width(), size.height());
        // Checks the rule directly besides the sampled pixels: a square with the shorter side,
        // around the middle of the widget.
        QCOMPARE(shape.circleRect().size(), QSize(side, side));
        QCOMPARE(shape.circleRect().center(), shape.rect().center());
    }
}

// ---- SpeedButton and SpinButton faces ----

// A button face drawn with its glyph, pressed or not: the widget, the glyph, and the part of
// the widget that the glyph is centred in.
struct Face {
    // Owns the widget, which has no parent, so it lives as long as the Face does.
    std::unique_ptr<QWidget> widget;
    QImage glyph;
    // In the widget's own coordinates: the whole rectangle for a speed button, one arrow's half
    // for a spin button.
    QRect part;
};
using MakeFace = Face (*)(bool pressed);
Q_DECLARE_METATYPE(MakeFace)

Face speedButtonFace(bool pressed) {
    auto* b = new SpeedButton;
    // One pixel larger than the glyph each way, so the glyph covers some of the bevel.
    b->resize(15, 15);
    const QImage glyph = triangleGlyph(QSize(14, 14), Qt::LeftArrow, QImage::Format_Indexed8);
    b->setGlyph(glyph);
    // Sets the pressed look directly, without a mouse event.
    b->setDown(pressed);
    return {std::unique_ptr<QWidget>(b), glyph, b->rect()};
}

Face spinButtonFace(bool pressed, bool up) {
    auto* s = new SpinButton;
    s->resize(20, 19);
    const QImage upGlyph = triangleGlyph(QSize(9, 6), Qt::UpArrow, QImage::Format_RGB16);
    const QImage downGlyph = triangleGlyph(QSize(9, 6), Qt::DownArrow, QImage::Format_RGB16);
    s->setUpGlyph(upGlyph);
    s->setDownGlyph(downGlyph);
    // Must follow the resize, since the arrow areas depend on the widget's size.
    const QRect part = up ? s->upRect() : s->downRect();
    if (pressed)
        QTest::mousePress(s, Qt::LeftButton, {}, part.center());
    // When `pressed` is true the mouse button is still held on return; the caller has to release
    // it.
    return {std::unique_ptr<QWidget>(s), up ? upGlyph : downGlyph, part};
}

void TestWidgets::glyphShowsOnFace_data() {
    QTest::addColumn<MakeFace>("make");
    QTest::addColumn<bool>("pressed");

    // Naming the type gives the streamed value the exact type of the column. The two lambdas below
    // also fix the `up` argument, which MakeFace has no room for.
    const MakeFace speed = speedButtonFace;
    const MakeFace spinUp = [](bool pressed) { return spinButtonFace(pressed, true); };
    const MakeFace spinDown = [](bool pressed) { return spinButtonFace(pressed, false); };
    QTest::newRow("speed button") << speed << false;
    QTest::newRow("speed button pressed") << speed << true;
    QTest::newRow("spin up") << spinUp << false;
    QTest::newRow("spin up pressed") << spinUp << true;
    QTest::newRow("spin down") << spinDown << false;
    QTest::newRow("spin down pressed") << spinDown << true;
}

void TestWidgets::glyphShowsOnFace() {
    QFETCH(MakeFace, make);
    QFETCH(bool, pressed);

    const Face face = make(pressed);
    QWidget* const w = face.widget.get();
    const QImage& glyph = face.glyph;
    const QRect part = face.part;
    // Makes sure that the press landed on the arrow under test before its pressed look is
    // examined.
    if (auto* s = qobject_cast<SpinButton*>(w); s && pressed)
        QCOMPARE(s->pressedArrow(), s->arrowAt(part.center()));
    setFace(w);
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (pressed) {
        // Comes after the grab, because a release brings back the normal look, and before the
        // checks, which may leave the test early.
        QTest::mouseRelease(w, Qt::LeftButton, {}, part.center());
    }

    const int shift = pressed ? 1 : 0;
    // Centres the glyph with integer division and moves it one pixel right and down when pressed.
    // For the speed button (15 - 14) / 2 = 0, so the glyph starts at (0, 0), or at (1, 1) when
    // pressed.
    const QPoint origin(part.left() + (part.width() - glyph.width()) / 2 + shift,
                        part.top() + (part.height() - glyph.height()) / 2 + shift);
    const QRgb key = glyph.pixel(0, glyph.height() - 1);
    int faceSeen = 0;
    for (int y = 0; y < glyph.height(); ++y) {
        for (int x = 0; x < glyph.width(); ++x) {
            const QPoint p = origin + QPoint(x, y);
            // On the outermost pixels of the part the bevel may show through the clear areas, so
            // the face colour is not expected there. The arrow's own pixels must be black even on
            // the edge.
            const bool onBevel = p.x() == part.left() || p.x() == part.right() ||
                                 p.y() == part.top() || p.y() == part.bottom();
            if (glyph.pixel(x, y) != key) {
                QVERIFY2(isBlack(img.pixel(p)), qPrintable(QString("at %1,%2").arg(x).arg(y)));
            } else if (!onBevel) {
                QCOMPARE(img.pixelColor(p), kFace);
                ++faceSeen;
            }
        }
    }
    // Fails if each clear pixel fell on the bevel, in which case the face colour was not tested at
    // all.
    QVERIFY(faceSeen > 0);
}

void TestWidgets::speedButtonClicksOnRelease() {
    SpeedButton b;
    b.resize(15, 15);
    b.setGlyph(triangleGlyph(QSize(14, 14), Qt::RightArrow, QImage::Format_Indexed8));
    QSignalSpy clicked(&b, &SpeedButton::clicked);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(7, 7));
    QCOMPARE(clicked.count(), 0);
    // Between press and release the button is down but has not clicked yet.
    QVERIFY(b.isDown());
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(7, 7));
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!b.isDown());
}

// A row's button in a window, with a spy on the clicks it gives.
struct ClickableButton {
    // The window owns the button, but the spy is on the heap without a parent, so whoever calls
    // the maker has to delete it.
    QWidget* button;
    QSignalSpy* clicks;
};
using MakeButton = ClickableButton (*)(QWidget* window);
Q_DECLARE_METATYPE(MakeButton)

void TestWidgets::buttonsNeverTakeFocus_data() {
    QTest::addColumn<MakeButton>("make");

    QTest::newRow("speed button") << MakeButton([](QWidget* window) {
        auto* b = new SpeedButton(window);
        b->setGeometry(10, 50, 15, 15);
        return ClickableButton{b, new QSignalSpy(b, &SpeedButton::clicked)};
    });
    QTest::newRow("spin button") << MakeButton([](QWidget* window) {
        auto* s = new SpinButton(window);
        s->setGeometry(44, 50, 20, 19);
        // Watches only upClick, because the test clicks at (5, 3), in the upper arrow of this 20
        // by 19 button.
        return ClickableButton{s, new QSignalSpy(s, &SpinButton::upClick)};
    });
}

void TestWidgets::buttonsNeverTakeFocus() {
    QFETCH(MakeButton, make);

    QWidget window;
    window.resize(200, 100);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(10, 10, 100, 21);
    const ClickableButton made = make(&window);
    QWidget* button = made.button;
    // Takes over the spy from the maker. Declared after the window, so it goes before the button
    // it watches.
    const std::unique_ptr<QSignalSpy> clicks(made.clicks);
    window.show();
    // QApplication::focusWidget is null while no window of the program is active, so the focus
    // checks need an active window first.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit);

    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 3));
    QCOMPARE(clicks->count(), 1);
    // The click was delivered, as the spy shows, and the typing focus still stayed in the edit
    // field.
    QCOMPARE(QApplication::focusWidget(), edit);
    // Tabbing never lands on it either.
    QTest::keyClick(edit, Qt::Key_Tab);
    // Only says where the focus may not go, as the edit field may be the single widget that
    // accepts it.
    QVERIFY(QApplication::focusWidget() != button);
}

// ---- SpinButton clicks ----

void TestWidgets::spinButtonFiresOnRelease_data() {
    QTest::addColumn<bool>("up");

    QTest::newRow("up arrow") << true;
    QTest::newRow("down arrow") << false;
}

void TestWidgets::spinButtonFiresOnRelease() {
    QFETCH(bool, up);

    SpinButton s;
    s.resize(20, 19);
    QSignalSpy ups(&s, &SpinButton::upClick);
    QSignalSpy downs(&s, &SpinButton::downClick);
    // Taken from the widget's own arrow areas, so the test does not rely on where the halves meet.
    const QPoint at = (up ? s.upRect() : s.downRect()).center();
    QTest::mousePress(&s, Qt::LeftButton, {}, at);
    QCOMPARE(s.pressedArrow(), up ? SpinButton::Arrow::Up : SpinButton::Arrow::Down);
    // Adding the two counts rules out a click from either arrow.
    QCOMPARE(ups.count() + downs.count(), 0);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, at);
    QCOMPARE(ups.count(), up ? 1 : 0);
    QCOMPARE(downs.count(), up ? 0 : 1);
    QCOMPARE(s.pressedArrow(), SpinButton::Arrow::None);
    // A double-click is two clicks.
    QTest::mouseDClick(&s, Qt::LeftButton, {}, at);
    // The double-click event stands for the second press, so this release completes the second
    // click. The sum goes from 1 to 2.
    QTest::mouseRelease(&s, Qt::LeftButton, {}, at);
    QCOMPARE(ups.count() + downs.count(), 2);
}

void TestWidgets::spinButtonReleaseOffArrow_data() {
    QTest::addColumn<QPoint>("releaseAt");

    // The press is at (10, 4), on the upper arrow of a 20 by 19 button. The points lie right of
    // it, above it, and within it but on the lower arrow.
    QTest::newRow("outside the button") << QPoint(30, 5);
    QTest::newRow("above the button") << QPoint(10, -3);
    QTest::newRow("on the other arrow") << QPoint(10, 15);
}

void TestWidgets::spinButtonReleaseOffArrow() {
    QFETCH(QPoint, releaseAt);

    SpinButton s;
    s.resize(20, 19);
    QSignalSpy ups(&s, &SpinButton::upClick);
    QSignalSpy downs(&s, &SpinButton::downClick);
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(10, 4));
    QTest::mouseMove(&s, releaseAt);
    // pressedArrow tells which arrow looks pressed at this moment, so it goes back to None when
    // the pointer leaves, even with the button held.
    QCOMPARE(s.pressedArrow(), SpinButton::Arrow::None);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, releaseAt);
    QCOMPARE(ups.count(), 0);
    // Matters most for the row that ends on the other arrow: a release there is not a click of
    // that arrow, because the press began elsewhere.
    QCOMPARE(downs.count(), 0);
}

void TestWidgets::spinButtonOnlyLeftButton() {
    SpinButton s;
    s.resize(20, 19);
    QSignalSpy ups(&s, &SpinButton::upClick);
    QTest::mouseClick(&s, Qt::RightButton, {}, s.upRect().center());
    QTest::mouseClick(&s, Qt::MiddleButton, {}, s.upRect().center());
    QCOMPARE(ups.count(), 0);
}

// The spin button's repeat delays shortened to a tenth, so that the repeat cases take their
// time in tens of milliseconds; the real delays are SpinButton::firstRepeatMs and repeatMs.
constexpr int FirstRepeatMs = SpinButton::firstRepeatMs / 10;
// Integer division: a real delay under ten milliseconds would become zero here.
constexpr int RepeatMs = SpinButton::repeatMs / 10;

// Deterministic: each repeat is awaited while the arrow is held; the release adds one more.
void TestWidgets::spinButtonRepeatsWhileHeld() {
    SpinButton s;
    s.resize(20, 19);
    // Set before the press, so that the first wait already uses the short delay.
    s.setRepeatDelays(FirstRepeatMs, RepeatMs);
    QSignalSpy downs(&s, &SpinButton::downClick);
    const QPoint at = s.downRect().center();
    QTest::mousePress(&s, Qt::LeftButton, {}, at);
    // Returns as soon as a click arrives, so the long limit costs time only when the test fails.
    QVERIFY(downs.wait(5000));
    QCOMPARE(downs.count(), 1);
    QVERIFY(downs.wait(5000));
    QCOMPARE(downs.count(), 2);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, at);
    // Two repeats and one click from the release, as the pointer is still on the arrow.
    QCOMPARE(downs.count(), 3);
    // Nothing after the release.
    QTest::qWait(3 * RepeatMs);
    QCOMPARE(downs.count(), 3);
}

// Held for the first delay and six more: the first repeat, one every RepeatMs after it, and the
// release make about 1 + 6 + 1. The bounds leave room for a slow machine.
void TestWidgets::spinButtonHoldCount() {
    SpinButton s;
    s.resize(20, 19);
    s.setRepeatDelays(FirstRepeatMs, RepeatMs);
    QSignalSpy ups(&s, &SpinButton::upClick);
    const QPoint at = s.upRect().center();
    QTest::mousePress(&s, Qt::LeftButton, {}, at);
    QTest::qWait(FirstRepeatMs + 6 * RepeatMs);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, at);
    // At least 2 means one repeat and the release. At most 10 still catches repeats that come much
    // too fast.
    QVERIFY2(ups.count() >= 2 && ups.count() <= 10, qPrintable(QString::number(ups.count())));

    // A short click gives exactly one.
    ups.clear();
    QTest::mousePress(&s, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, at);
    // Waits longer than the first delay, so a repeat timer left running after the release would
    // have raised the count above 1.
    QTest::qWait(FirstRepeatMs + 2 * RepeatMs);
    QCOMPARE(ups.count(), 1);
}

void TestWidgets::spinButtonRepeatsHeldBackOffArrow() {
    SpinButton s;
    s.resize(20, 19);
    s.setRepeatDelays(FirstRepeatMs, RepeatMs);
    QSignalSpy ups(&s, &SpinButton::upClick);
    const QPoint at = s.upRect().center();
    QTest::mousePress(&s, Qt::LeftButton, {}, at);
    QTest::mouseMove(&s, QPoint(40, 4));
    // Long enough for several repeats if the pointer were on the arrow; none may count while it is
    // off.
    QTest::qWait(FirstRepeatMs + 3 * RepeatMs);
    QCOMPARE(ups.count(), 0);
    // Back over the arrow, still held: the repeats go on.
    QTest::mouseMove(&s, at);
    QCOMPARE(s.pressedArrow(), SpinButton::Arrow::Up);
    QVERIFY(ups.wait(5000));
    // More than one repeat may have arrived by now, so the number is noted and later compared with
    // itself rather than with a fixed value.
    const int held = int(ups.count());
    // Off again and released there: nothing more.
    QTest::mouseMove(&s, QPoint(40, 4));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(40, 4));
    QTest::qWait(3 * RepeatMs);
    QCOMPARE(int(ups.count()), held);
}

void TestWidgets::spinButtonHoldEndsWhenDisabled() {
    SpinButton s;
    s.resize(20, 19);
    s.setRepeatDelays(FirstRepeatMs, RepeatMs);
    QSignalSpy ups(&s, &SpinButton::upClick);
    QTest::mousePress(&s, Qt::LeftButton, {}, s.upRect().center());
    s.setEnabled(false);
    // The pressed state has to clear at once, without waiting for a release that a disabled widget
    // does not receive.
    QCOMPARE(s.pressedArrow(), SpinButton::Arrow::None);
    QTest::qWait(FirstRepeatMs + 2 * RepeatMs);
    s.setEnabled(true);
    // The button is enabled again, so it does get this release. It must not count as a click, as
    // disabling ended the press it belonged to.
    QTest::mouseRelease(&s, Qt::LeftButton, {}, s.upRect().center());
    QCOMPARE(ups.count(), 0);
}

// A click whose handler opens a modal window (an error box, say) ends the hold: the release
// goes to that window, so the repeats must not go on opening more of them.
void TestWidgets::spinButtonHoldEndsWhenModalOpens() {
    QWidget window;
    window.resize(100, 100);
    auto* s = new SpinButton(&window);
    s->setGeometry(10, 10, 20, 19);
    s->setRepeatDelays(FirstRepeatMs, RepeatMs);
    window.show();
    // Changed by the handler through references. `closed` tells that the nested event loop has
    // ended, which the count alone does not show.
    int clicks = 0;
    bool closed = false;
    connect(s, &SpinButton::upClick, &window, [&] {
        // Only the first click opens a box, so that a failure shows as a count, not a hang.
        if (++clicks > 1) {
            return;
        }
        QDialog box(&window);
        box.setModal(true);
        // Closes the box after four repeat intervals. Timers still run inside exec, so a hold that
        // went on would fire again while the box is open and raise the count.
        QTimer::singleShot(4 * RepeatMs, &box, &QDialog::accept);
        box.exec();
        closed = true;
    });
    // Never released: the first repeat makes the click that opens the box, and a real release
    // would go to that box.
    QTest::mousePress(s, Qt::LeftButton, {}, s->upRect().center());
    QTRY_VERIFY_WITH_TIMEOUT(closed, 5000);
    // Gives a hold that had only paused the time to start again after the box closed.
    QTest::qWait(FirstRepeatMs + 4 * RepeatMs);
    QCOMPARE(clicks, 1);
    QCOMPARE(s->pressedArrow(), SpinButton::Arrow::None);
}

// ---- TabbedNotebook ----

void TestWidgets::notebookPages() {
    TabbedNotebook book;
    book.resize(313, 89);
    // Minus one stands for no page. The first page added becomes the current one without being
    // chosen.
    QCOMPARE(book.pageIndex(), -1);
    QWidget* color = book.addPage("Color");
    QWidget* port = book.addPage("Port");
    QWidget* other = book.addPage("Other");
    QCOMPARE(book.pageCount(), 3);
    QCOMPARE(book.tabBar()->count(), 3);
    QCOMPARE(book.pageTitle(0), QString("Color"));
    QCOMPARE(book.tabBar()->tabText(2), QString("Other"));
    QCOMPARE(book.page(1), port);
    // An index past the last page gives null.
    QCOMPARE(book.page(3), nullptr);
    for (QWidget* p : {color, port, other}) {
        QCOMPARE(p->parentWidget(), &book);
        // The page leaves 4 pixels at the left, right and bottom and 24 at the top for the tabs:
        // 313 - 8 = 305 wide and 89 - 24 - 4 = 61 high.
        QCOMPARE(p->geometry(), QRect(4, 24, 305, 61));
    }
    QCOMPARE(book.pageIndex(), 0);
    // isHidden and not isVisible, since the notebook has not been shown yet and isVisible would be
    // false for all three pages.
    QVERIFY(!color->isHidden());
    QVERIFY(port->isHidden());

    QSignalSpy changed(&book, &TabbedNotebook::pageIndexChanged);
    book.setPageIndex(2);
    QCOMPARE(book.pageIndex(), 2);
    QCOMPARE(book.tabBar()->currentIndex(), 2);
    QVERIFY(color->isHidden());
    QVERIFY(port->isHidden());
    QVERIFY(!other->isHidden());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 2);

    // Two indices out of range and the page already shown: each leaves the page as it is and emits
    // nothing, so the count stays at 1.
    book.setPageIndex(3);
    book.setPageIndex(-1);
    book.setPageIndex(2);
    QCOMPARE(book.pageIndex(), 2);
    QCOMPARE(changed.count(), 1);

    // Pages follow the notebook's size (resize events come while it is shown).
    book.show();
    QVERIFY(QTest::qWaitForWindowExposed(&book));
    book.resize(200, 60);
    // The same margins on the new size: 200 - 8 = 192 and 60 - 24 - 4 = 32.
    QCOMPARE(other->geometry(), QRect(4, 24, 192, 32));
}

void TestWidgets::notebookTabClickSwitchesPage() {
    TabbedNotebook book;
    book.resize(313, 89);
    book.addPage("Color");
    QWidget* port = book.addPage("Port");
    book.addPage("Other");
    // Starts on the third page, and before the spy exists, so the one signal counted below is that
    // of the tab click.
    book.setPageIndex(2);
    book.show();
    QVERIFY(QTest::qWaitForWindowExposed(&book));

    QSignalSpy changed(&book, &TabbedNotebook::pageIndexChanged);
    QTest::mouseClick(book.tabBar(), Qt::LeftButton, {}, book.tabBar()->tabRect(1).center());
    QCOMPARE(book.pageIndex(), 1);
    // The notebook is on screen here, so isVisible can be used, unlike in the test of the hidden
    // notebook.
    QVERIFY(port->isVisible());
    QVERIFY(!book.page(2)->isVisible());
    QCOMPARE(changed.count(), 1);
}

void TestWidgets::notebookDisabledDisablesPages() {
    Catcher host;
    host.resize(330, 100);
    auto* book = new TabbedNotebook(&host);
    book->setGeometry(8, 8, 313, 89);
    auto* button = new QPushButton("Default", book->addPage("Color"));
    auto* shape = new Shape(book->page(0));
    // On the page that is not showing, to check that disabling reaches hidden pages as well.
    auto* edit = new QLineEdit(book->addPage("Port"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    book->setEnabled(false);
    QVERIFY(!button->isEnabled());
    QVERIFY(!shape->isEnabled());
    QVERIFY(!edit->isEnabled());
    // The tabs do not switch either, but the program may still choose the page.
    QTest::mouseClick(book->tabBar(), Qt::LeftButton, {}, book->tabBar()->tabRect(1).center());
    QCOMPARE(book->pageIndex(), 0);
    // The click on the disabled tab bar was passed on up to the host, just as with a disabled
    // shape.
    QCOMPARE(host.releases, 1);
    book->setPageIndex(1);
    QCOMPARE(book->pageIndex(), 1);

    book->setEnabled(true);
    QVERIFY(button->isEnabled());
    QVERIFY(edit->isEnabled());
}

void TestWidgets::notebookTabsInOneRow() {
    TabbedNotebook book;
    book.resize(313, 89);
    QFont f = book.font();
    f.setPixelSize(11);
    // Set before the pages are added. The tab bar takes this font itself, which is read back from
    // it below.
    book.setTabFont(f);
    QCOMPARE(book.tabBar()->font().pixelSize(), 11);
    book.addPage("Color");
    book.addPage("Port");
    book.addPage("Other");
    book.show();
    QVERIFY(QTest::qWaitForWindowExposed(&book));

    const QTabBar* bar = book.tabBar();
    for (int i = 0; i < 3; ++i) {
        // tabRect is relative to the tab bar, so it is moved by the bar's position to compare it
        // with the notebook's width and the top of the pages.
        const QRect r = bar->tabRect(i).translated(bar->pos());
        // An equal top for each tab means that none has wrapped into a second row.
        QCOMPARE(r.top(), bar->tabRect(0).translated(bar->pos()).top());
        QVERIFY(r.left() >= 0 && r.right() < book.width());
        QVERIFY(r.bottom() < TabbedNotebook::clientTop);
    }
}

// A window moved by the system as it first appears (a move of its platform window, as a window
// manager's placement comes in) goes back; its place is where it was put. Once it has settled,
// a move (the user's) stays and is its new place.
void TestWidgets::windowKeepsItsPlace() {
    QWidget window;
    window.resize(200, 100);
    window.move(100, 100);
    // Must be called before show, since it is the first appearance that it guards.
    lumetra::platform::keepPlaceWhenShown(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The corner of the client area, without the frame. placeOf is compared with (100, 100), the
    // value given to move, so the two are kept apart and only differences are carried from one to
    // the other.
    const QPoint client = window.geometry().topLeft();
    // Moves the platform window directly and bypasses QWidget::move, so to the widget it looks
    // like a move from outside.
    window.windowHandle()->setPosition(client + QPoint(300, 40));
    // Retries for a while, because the move and the correction both arrive through the event loop.
    QTRY_COMPARE(window.geometry().topLeft(), client);
    QCOMPARE(lumetra::platform::placeOf(window), QPoint(100, 100));

    QTest::qWait(1500); // past the moment after it first appeared
    window.windowHandle()->setPosition(client + QPoint(30, 20));
    QTest::qWait(50);
    // Measured instead of assumed, as a window manager may adjust the request. A full move of (30,
    // 20) has a length of 50, so more than 40 shows that it largely held.
    const QPoint moved = window.geometry().topLeft() - client;
    QVERIFY(moved.manhattanLength() > 40);
    QCOMPARE(lumetra::platform::placeOf(window), QPoint(100, 100) + moved);
}

// ---- the combo box's list ----

void TestWidgets::comboListIsAsWideAsItsLongestItem_data() {
    QTest::addColumn<QStringList>("items");

    // The box is only 65 pixels wide, far less than the second item needs.
    QTest::newRow("a path longer than the box")
        << QStringList{"COM1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
    QTest::newRow("more items than it shows, so with a scroll bar")
        << (QStringList{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                        "COM10", "COM11", "/dev/ttyUSB0", "/dev/ttyACM12"});
    QTest::newRow("short items: as wide as the box") << QStringList{"1", "2"};
}

void TestWidgets::comboListIsAsWideAsItsLongestItem() {
    QFETCH(QStringList, items);
    // In the window's classic style, which sizes the list to the box alone.
    const std::unique_ptr<QStyle> classic(QStyleFactory::create(QStringLiteral("Windows")));
    QWidget window;
    auto* box = new lumetra::platform::ComboBox(&window);
    box->setStyle(classic.get());
    box->setGeometry(10, 10, 65, 21);
    box->addItems(items);
    // The window's lists give each item its row height alone, as the classic lists have it.
    for (int i = 0; i < box->count(); ++i)
        box->setItemData(i, QSize(0, 13), Qt::SizeHintRole);
    window.resize(300, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box->showPopup();
    QAbstractItemView* const list = box->view();
    QTRY_VERIFY(list->isVisible());
    // Uses the list's font, which need not be that of the box.
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < box->count(); ++i) {
        // Every item's text lies inside the visible part of the list.
        const QRect item = list->visualRect(list->model()->index(i, 0));
        // The viewport leaves out the frame and the scroll bar, so text hidden under a scroll bar
        // counts as not fitting.
        const int free = list->viewport()->width() - item.left();
        QVERIFY2(free >= metrics.horizontalAdvance(items[i]),
                 qPrintable(QStringLiteral("%1: %2 px for %3 px")
                                .arg(items[i])
                                .arg(free)
                                .arg(metrics.horizontalAdvance(items[i]))));
    }
    // The box's width is the lower limit, which decides the row with short items.
    QVERIFY(list->window()->width() >= box->width());
    box->hidePopup();
}

// Supplies main with a QApplication, which widgets need. The class with Q_OBJECT is declared in a
// .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
