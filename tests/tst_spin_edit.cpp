/*
 * Drives a numeric edit box with arrow buttons through keys, mouse clicks, focus changes and
 * direct calls, then checks its text, value and signals. A new window with the box and a plain
 * line edit is built before each test row and destroyed after it, so rows do not depend on one
 * another. Three rules recur: reading yields the unclamped number, or the minimum if the text
 * cannot be parsed; setting a value, stepping or moving the focus away limits to the range; typed
 * keys meet a filter that setText() bypasses.
 */
#include "platform/widgets/spin_button.h"
#include "platform/widgets/spin_edit.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <limits>
#include <memory>

using lumetra::platform::SpinButton;
using lumetra::platform::SpinEdit;

namespace {
// The ends of the 32-bit range, for the rows where a plain addition or subtraction of the step
// would overflow.
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// The text typed over the whole content, key by key.
void typeText(SpinEdit* spin, const QString& text) {
    // The selection makes one Backspace clear the box whatever its length, so replacing text costs
    // one change for the deletion plus one per accepted key. An empty string sends no further keys
    // and leaves the box cleared.
    spin->editor()->selectAll();
    QTest::keyClick(spin, Qt::Key_Backspace);
    QTest::keyClicks(spin, text);
}

// How a row puts its text into the box.
using Enter = void (*)(SpinEdit*, const QString&);
// Goes through the key filter, so it suits only text made of accepted keys, such as digits, signs
// and the decimal separator.
void typeIn(SpinEdit* spin, const QString& text) {
    typeText(spin, text);
}
// Bypasses the key filter. Hex text needs this route, because a typed dollar sign is refused.
void setText(SpinEdit* spin, const QString& text) {
    spin->setText(text);
}

// How a row takes one step.
using Step = void (*)(SpinEdit*);
void clickArrow(SpinEdit* spin, bool up) {
    SpinButton* b = spin->buttons();
    // The arrow rectangles are in the button widget's own coordinates, so the click must be sent
    // to that widget and not to the spin edit.
    QTest::mouseClick(b, Qt::LeftButton, {}, (up ? b->upRect() : b->downRect()).center());
}
void upButton(SpinEdit* spin) {
    clickArrow(spin, true);
}
void downButton(SpinEdit* spin) {
    clickArrow(spin, false);
}
void upKey(SpinEdit* spin) {
    QTest::keyClick(spin, Qt::Key_Up);
}
void downKey(SpinEdit* spin) {
    QTest::keyClick(spin, Qt::Key_Down);
}
} // namespace

// Lets the function pointers travel through QVariant, which addColumn() and QFETCH rely on. The
// macro specialises a Qt template and so has to stand at global scope, after the unnamed namespace
// is closed.
Q_DECLARE_METATYPE(Enter)
Q_DECLARE_METATYPE(Step)

class TestSpinEdit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name plus "_data": the table is filled first,
    // then the test body runs once per row, with init() and cleanup() around each run.
    void reading_data();
    void reading();
    void typedValueIsNotClampedWhileTyping();
    void setValueClamps_data();
    void setValueClamps();
    void focusOutClamps_data();
    void focusOutClamps();
    void focusLossReason_data();
    void focusLossReason();
    void keyFilter_data();
    void keyFilter();
    void keysSentToTheEditorMeetTheFilter();
    void decimalSeparatorFollowsLocale();
    void stepping_data();
    void stepping();
    void changedOncePerChange();
    void buttonsAtRightEdgeTakeFocusIntoBox();
    void fontAndPaletteReachEditor();
    void tabPassesThroughOnce();

private:
    // The leading :: is required. Without it the lookup would stop at this member, which takes one
    // argument, and the call would not compile.
    void typeText(const QString& text) { ::typeText(spin_, text); }

    // Owns the whole widget tree. The two raw pointers below are children of this window and
    // become invalid when it is reset.
    std::unique_ptr<QWidget> window_;
    SpinEdit* spin_ = nullptr;
    QLineEdit* other_ = nullptr;
};

// Fixes the default locale to C so that the decimal separator is a period, whatever the machine's
// settings.
void TestSpinEdit::initTestCase() {
    QLocale::setDefault(QLocale::c());
}

// A window with the spin edit (65 x 22, range 100..10000, step 100, as a timer period field)
// and a second edit box that can take the focus away.
void TestSpinEdit::init() {
    window_ = std::make_unique<QWidget>();
    window_->resize(200, 80);
    spin_ = new SpinEdit(window_.get());
    spin_->setGeometry(10, 10, 65, 22);
    spin_->setRange(100, 10000);
    spin_->setIncrement(100);
    spin_->setValue(100);
    other_ = new QLineEdit(window_.get());
    other_->setGeometry(10, 40, 100, 21);
    window_->show();
    // Keyboard focus is only given out in an active window, so the focus calls below, and those in
    // the tests, depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    spin_->setFocus();
    QCOMPARE(QApplication::focusWidget(), spin_);
    // hasFocus() also counts a focus proxy, so the editor can report focus while the application's
    // focus widget is the spin edit itself. Both checks have to hold together.
    QVERIFY(spin_->editor()->hasFocus());
}

// Runs after a failed row too, so a test that switches the locale cannot affect the next one.
// Resetting the window deletes its children, hence the cleared pointers.
void TestSpinEdit::cleanup() {
    QLocale::setDefault(QLocale::c());
    window_.reset();
    spin_ = nullptr;
    other_ = nullptr;
}

// Replaces the text by typing it, as a user would.
void TestSpinEdit::reading_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    // Text without a number reads as the minimum, not as zero.
    QTest::newRow("cleared 100..10000") << 100 << 10000 << "" << 100;
    QTest::newRow("cleared -10000..10000") << -10000 << 10000 << "" << -10000;
    QTest::newRow("cleared 500000..10000000") << 500000 << 10000000 << "" << 500000;
    // A number outside the range is reported as it stands, because reading does not clamp.
    QTest::newRow("250 below 500000..10000000") << 500000 << 10000000 << "250" << 250;
    QTest::newRow("above range") << 100 << 10000 << "20000" << 20000;
    QTest::newRow("negative below range") << -10000 << 10000 << "-20000" << -20000;
    QTest::newRow("plus sign") << 0 << 100 << "+7" << 7;
    QTest::newRow("leading spaces") << 0 << 100 << "  42" << 42;
    // Hex digits follow the prefix: 6 * 16 + 4 = 100. The minimum is 0 here, so the result cannot
    // be mistaken for the fallback.
    QTest::newRow("hex after $") << 0 << 1000 << "$64" << 100;
    QTest::newRow("hex after 0x") << 0 << 1000 << "0x10" << 16;
    QTest::newRow("letters") << 100 << 10000 << "abc" << 100;
    QTest::newRow("lone minus") << -10000 << 10000 << "-" << -10000;
    // The fraction is not cut to 150; the whole text counts as unreadable and gives the minimum.
    // The next row shows the same for a trailing space, although leading spaces are accepted.
    QTest::newRow("decimal fraction") << 100 << 10000 << "150.5" << 100;
    QTest::newRow("trailing space") << 100 << 10000 << "150 " << 100;
    // A number that does not fit in 32 bits is treated like unreadable text, not as a value above
    // the maximum.
    QTest::newRow("beyond 32 bits") << 100 << 10000 << "99999999999" << 100;
}

void TestSpinEdit::reading() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, text);
    QFETCH(int, expected);

    spin_->setRange(min, max);
    spin_->setText(text);
    QCOMPARE(spin_->value(), expected);
    // Reading must leave the text untouched, even when value() falls back to the minimum.
    QCOMPARE(spin_->text(), text);
}

// Limiting during typing would make some numbers impossible to enter: with a minimum of 100, the
// first digit of 250 would already be replaced.
void TestSpinEdit::typedValueIsNotClampedWhileTyping() {
    typeText("20000");
    QCOMPARE(spin_->text(), QString("20000"));
    QCOMPARE(spin_->value(), 20000);
    typeText("");
    QCOMPARE(spin_->text(), QString());
    QCOMPARE(spin_->value(), 100);
}

void TestSpinEdit::setValueClamps_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("inside") << 100 << 10000 << 250 << "250";
    QTest::newRow("at minimum") << 100 << 10000 << 100 << "100";
    QTest::newRow("at maximum") << 100 << 10000 << 10000 << "10000";
    QTest::newRow("below") << 100 << 10000 << 99 << "100";
    QTest::newRow("above") << 100 << 10000 << 10001 << "10000";
    QTest::newRow("negative kept") << -10000 << 10000 << -5 << "-5";
    QTest::newRow("far below negative") << -10000 << 10000 << kIntMin << "-10000";
    QTest::newRow("large range") << 500000 << 10000000 << 1096000 << "1096000";
    // With the full 32-bit range the smallest value must come back unchanged, sign included.
    QTest::newRow("int32 limits") << kIntMin << kIntMax << kIntMin << "-2147483648";
}

void TestSpinEdit::setValueClamps() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    QFETCH(QString, text);

    spin_->setRange(min, max);
    spin_->setValue(value);
    QCOMPARE(spin_->text(), text);
    QCOMPARE(spin_->value(), text.toInt());
}

void TestSpinEdit::focusOutClamps_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Enter>("enter");
    QTest::addColumn<QString>("after");
    // Counts the signals caused by the focus loss alone, not those from entering the text.
    QTest::addColumn<int>("changes");

    QTest::newRow("above range") << "20000" << Enter(typeIn) << "10000" << 1;
    QTest::newRow("below range") << "5" << Enter(typeIn) << "100" << 1;
    QTest::newRow("negative") << "-300" << Enter(typeIn) << "100" << 1;
    // 250 is within the range, so the text is not rewritten into a plain form: the plus sign and
    // the leading zero stay and no change is signalled.
    QTest::newRow("inside kept as typed") << "+0250" << Enter(typeIn) << "+0250" << 0;
    QTest::newRow("cleared holds minimum") << "" << Enter(typeIn) << "100" << 1;
    QTest::newRow("lone sign holds minimum") << "-" << Enter(typeIn) << "100" << 1;
    QTest::newRow("fraction holds minimum") << "1.5" << Enter(typeIn) << "100" << 1;
    // $2710 is 2 * 4096 + 7 * 256 + 16 = 10000, exactly the maximum, so it stays in hex. $FFFF in
    // the next row is 65535 and is replaced by the decimal maximum.
    QTest::newRow("hex inside kept") << "$2710" << Enter(setText) << "$2710" << 0;
    QTest::newRow("hex above range") << "$FFFF" << Enter(setText) << "10000" << 1;
}

void TestSpinEdit::focusOutClamps() {
    QFETCH(QString, typed);
    QFETCH(Enter, enter);
    QFETCH(QString, after);
    QFETCH(int, changes);

    enter(spin_, typed);
    QCOMPARE(spin_->text(), typed);
    // Created after the text is entered, so that the changes made by typing are left out of the
    // count.
    QSignalSpy changed(spin_, &SpinEdit::changed);
    other_->setFocus();
    QCOMPARE(QApplication::focusWidget(), other_);
    QCOMPARE(spin_->text(), after);
    QCOMPARE(changed.count(), changes);
}

void TestSpinEdit::focusLossReason_data() {
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::addColumn<QString>("after");

    QTest::newRow("tab") << Qt::TabFocusReason << "10000";
    QTest::newRow("mouse") << Qt::MouseFocusReason << "10000";
    QTest::newRow("other") << Qt::OtherFocusReason << "10000";
    // Losing the focus to another window or to a popup is temporary, so half-finished text
    // survives these two reasons, while the three above apply the limit.
    QTest::newRow("window deactivated") << Qt::ActiveWindowFocusReason << "20000";
    QTest::newRow("context menu") << Qt::PopupFocusReason << "20000";
}

void TestSpinEdit::focusLossReason() {
    QFETCH(Qt::FocusReason, reason);
    QFETCH(QString, after);

    typeText("20000");
    // A hand-made event allows the reason to be chosen freely. The real focus does not move, so
    // only the spin edit's reaction to the event is measured.
    QFocusEvent out(QEvent::FocusOut, reason);
    QCoreApplication::sendEvent(spin_, &out);
    QCOMPARE(spin_->text(), after);
}

void TestSpinEdit::keyFilter_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("after");
    // True when the key must be reported by keyRefused. Comparing text alone would not do, since
    // Left, Home and Escape also leave "12" as it is without being refused.
    QTest::addColumn<bool>("refused");

    const Qt::KeyboardModifiers none;
    QTest::newRow("digit") << int(Qt::Key_7) << none << "127" << false;
    QTest::newRow("zero") << int(Qt::Key_0) << none << "120" << false;
    QTest::newRow("keypad digit") << int(Qt::Key_5) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << "125" << false;
    QTest::newRow("plus") << int(Qt::Key_Plus) << none << "12+" << false;
    // A sign is accepted even behind digits: the filter goes by the key, not by whether the
    // resulting text is a number. "12-" simply reads as the minimum later.
    QTest::newRow("minus") << int(Qt::Key_Minus) << none << "12-" << false;
    QTest::newRow("decimal point") << int(Qt::Key_Period) << none << "12." << false;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "1" << false;
    QTest::newRow("left arrow") << int(Qt::Key_Left) << none << "12" << false;
    QTest::newRow("home") << int(Qt::Key_Home) << none << "12" << false;
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << "12" << false;
    // The same key without Ctrl is refused in the next row, so the modifiers take part in the
    // decision.
    QTest::newRow("ctrl+a") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ControlModifier) << "12"
                            << false;
    QTest::newRow("letter a") << int(Qt::Key_A) << none << "12" << true;
    QTest::newRow("capital X") << int(Qt::Key_X) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "12"
                               << true;
    QTest::newRow("space") << int(Qt::Key_Space) << none << "12" << true;
    QTest::newRow("dollar") << int(Qt::Key_Dollar) << none << "12" << true;
    QTest::newRow("comma") << int(Qt::Key_Comma) << none << "12" << true;
    QTest::newRow("asterisk") << int(Qt::Key_Asterisk) << none << "12" << true;
    QTest::newRow("return") << int(Qt::Key_Return) << none << "12" << true;
    QTest::newRow("enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                           << "12" << true;
}

void TestSpinEdit::keyFilter() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, after);
    QFETCH(bool, refused);

    spin_->setText("12");
    QLineEdit* e = spin_->editor();
    // Puts the caret behind "12" with no selection. A leftover selection would be replaced by the
    // typed key, and Backspace would then clear everything instead of leaving "1".
    e->deselect();
    e->end(false);
    QSignalSpy refusedSpy(spin_, &SpinEdit::keyRefused);
    QSignalSpy returnSpy(e, &QLineEdit::returnPressed);
    QTest::keyClick(spin_, Qt::Key(key), modifiers);
    QCOMPARE(spin_->text(), after);
    QCOMPARE(refusedSpy.count(), refused ? 1 : 0);
    // Return and Enter must be stopped before the line edit acts on them; for the other keys the
    // count is zero anyway.
    QCOMPARE(returnSpy.count(), 0);
}

// Keys aimed at the editor itself rather than the spin edit that holds the focus get the same
// treatment, and each takes effect once.
void TestSpinEdit::keysSentToTheEditorMeetTheFilter() {
    spin_->setText("");
    QLineEdit* e = spin_->editor();
    QSignalSpy refusedSpy(spin_, &SpinEdit::keyRefused);
    // The letter is dropped and the digits around it arrive once each, giving "30". A key handled
    // both by the editor and by the box would show up as a doubled digit.
    QTest::keyClicks(e, "3a0");
    QCOMPARE(spin_->text(), QString("30"));
    QCOMPARE(refusedSpy.count(), 1);
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(refusedSpy.count(), 2);
    // 30 + 100 = 130: the arrow key steps the value from here as well, and the Backspace below
    // removes just one character.
    QTest::keyClick(e, Qt::Key_Up);
    QCOMPARE(spin_->text(), QString("130"));
    QTest::keyClick(e, Qt::Key_Backspace);
    QCOMPARE(spin_->text(), QString("13"));
}

void TestSpinEdit::decimalSeparatorFollowsLocale() {
    // The box already exists at this point, so the test also requires that a separator fixed at
    // construction is not used. Under German rules the comma is accepted and the period refused,
    // the reverse of the C locale rows.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    spin_->setText("12");
    spin_->editor()->end(false);
    QSignalSpy refusedSpy(spin_, &SpinEdit::keyRefused);
    QTest::keyClick(spin_, Qt::Key_Comma);
    QCOMPARE(spin_->text(), QString("12,"));
    QCOMPARE(refusedSpy.count(), 0);
    QTest::keyClick(spin_, Qt::Key_Period);
    QCOMPARE(spin_->text(), QString("12,"));
    QCOMPARE(refusedSpy.count(), 1);
}

void TestSpinEdit::stepping_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("increment");
    QTest::addColumn<QString>("start");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("after");

    QTest::newRow("up") << 100 << 10000 << 100 << "100" << Step(upButton) << "200";
    QTest::newRow("down") << 100 << 10000 << 100 << "500" << Step(downButton) << "400";
    // 9950 + 100 = 10050, which is limited to 10000; the last step may be shorter than the
    // increment.
    QTest::newRow("up to maximum") << 100 << 10000 << 100 << "9950" << Step(upButton) << "10000";
    QTest::newRow("down at minimum") << 100 << 10000 << 100 << "100" << Step(downButton) << "100";
    // The empty text reads as the minimum, 100, and the step is added to that.
    QTest::newRow("up from cleared text") << 100 << 10000 << 100 << "" << Step(upButton) << "200";
    QTest::newRow("up from typed above range")
        << 100 << 10000 << 100 << "20000" << Step(upButton) << "10000";
    // The step is taken from the typed number and limited afterwards: 20000 - 100 = 19900, then
    // 10000. Limiting first would give 9900.
    QTest::newRow("down from typed above range")
        << 100 << 10000 << 100 << "20000" << Step(downButton) << "10000";
    // $64 is 100, and the stepped result is written in decimal.
    QTest::newRow("up from hex") << 0 << 1000 << 1 << "$64" << Step(upButton) << "101";
    QTest::newRow("down negative range")
        << -10000 << 10000 << 1 << "-9999" << Step(downButton) << "-10000";
    QTest::newRow("large step") << 500000 << 10000000 << 100 << "1096000" << Step(upButton)
                                << "1096100";
    // The sum would be 2147483700, 53 past the largest 32-bit value, so it must stop at the limit
    // and not wrap to a negative number. The next row mirrors this at the lower end.
    QTest::newRow("up at int32 maximum")
        << kIntMin << kIntMax << 100 << "2147483600" << Step(upButton) << "2147483647";
    QTest::newRow("down at int32 minimum")
        << kIntMin << kIntMax << 100 << "-2147483600" << Step(downButton) << "-2147483648";
    QTest::newRow("up key") << 100 << 10000 << 100 << "300" << Step(upKey) << "400";
    QTest::newRow("down key") << 100 << 10000 << 100 << "300" << Step(downKey) << "200";
    QTest::newRow("down key at minimum") << 100 << 10000 << 100 << "150" << Step(downKey) << "100";
}

void TestSpinEdit::stepping() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, increment);
    QFETCH(QString, start);
    QFETCH(Step, step);
    QFETCH(QString, after);

    spin_->setRange(min, max);
    spin_->setIncrement(increment);
    spin_->setText(start);
    step(spin_);
    QCOMPARE(spin_->text(), after);
}

// The counts are running totals over the whole sequence, so inserting or moving a step shifts the
// expected numbers after it.
void TestSpinEdit::changedOncePerChange() {
    QSignalSpy changed(spin_, &SpinEdit::changed);
    spin_->setValue(500);
    QCOMPARE(changed.count(), 1);
    spin_->setValue(500); // the same text: no change
    QCOMPARE(changed.count(), 1);
    spin_->setValue(20000); // set clamped to 10000
    QCOMPARE(changed.count(), 2);
    spin_->setText("abc");
    QCOMPARE(changed.count(), 3);
    typeText("12"); // Backspace, then one change per key
    QCOMPARE(changed.count(), 6);
    QTest::keyClick(spin_, Qt::Key_A); // refused: no change
    QCOMPARE(changed.count(), 6);
    other_->setFocus(); // 12 clamped to 100
    QCOMPARE(spin_->text(), QString("100"));
    QCOMPARE(changed.count(), 7);
    // The focus is still in the other box; the key is sent to the spin edit directly. The text is
    // already "100", so a step that ends on the same text must stay silent.
    QTest::keyClick(spin_, Qt::Key_Down); // at the minimum: no change
    QCOMPARE(changed.count(), 7);
    spin_->setValue(10000);
    QCOMPARE(changed.count(), 8);
    SpinButton* b = spin_->buttons();
    QTest::mouseClick(b, Qt::LeftButton, {}, b->upRect().center()); // at the maximum
    QCOMPARE(changed.count(), 8);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->downRect().center());
    QCOMPARE(changed.count(), 9);
}

void TestSpinEdit::buttonsAtRightEdgeTakeFocusIntoBox() {
    SpinButton* b = spin_->buttons();
    const QRect g = b->geometry();
    // Bounds instead of exact numbers leave room for a frame. For the 65 x 22 box the right edge
    // must lie in columns 61 to 64, and the buttons must be at least 16 pixels high.
    QVERIFY(g.width() >= 15 && g.width() <= 16);
    QVERIFY(g.right() <= spin_->width() - 1 && g.right() >= spin_->width() - 4);
    QVERIFY(g.top() >= 0 && g.bottom() <= spin_->height() - 1);
    QVERIFY(g.height() >= spin_->height() - 6);
    // Makes sure that no sibling, such as the editor, covers the middle of the buttons and would
    // receive the clicks.
    QCOMPARE(spin_->childAt(g.center()), b);

    // Out-of-range text left behind in the other box; clicking the buttons moves the focus
    // here, so that box is limited as the focus leaves it.
    auto* second = new SpinEdit(window_.get());
    second->setGeometry(100, 10, 65, 22);
    second->setRange(-10, 10);
    // A child added to a window that is already visible stays hidden until shown, and a hidden
    // widget cannot take the focus.
    second->show();
    second->setFocus();
    // Set after the focus has arrived, so the out-of-range text remains until the click below
    // takes the focus away.
    second->setText("50");
    QTest::mouseClick(b, Qt::LeftButton, {}, b->upRect().center());
    QCOMPARE(QApplication::focusWidget(), spin_);
    QCOMPARE(second->text(), QString("10"));
    // The one click both moves the focus and takes the step, 100 + 100.
    QCOMPARE(spin_->text(), QString("200"));
}

void TestSpinEdit::fontAndPaletteReachEditor() {
    QFont f("DejaVu Sans");
    f.setPixelSize(19);
    spin_->setFont(f);
    QCOMPARE(spin_->editor()->font().pixelSize(), 19);
    // family() returns the name that was requested, so this comparison does not need the font to
    // be installed.
    QCOMPARE(spin_->editor()->font().family(), f.family());

    QPalette pal = spin_->palette();
    pal.setColor(QPalette::Base, QColor(0x12, 0x34, 0x56));
    pal.setColor(QPalette::Text, QColor(0xFE, 0xDC, 0xBA));
    spin_->setPalette(pal);
    QCOMPARE(spin_->editor()->palette().color(QPalette::Base), QColor(0x12, 0x34, 0x56));
    QCOMPARE(spin_->editor()->palette().color(QPalette::Text), QColor(0xFE, 0xDC, 0xBA));
    // And it shows: the editor's background is painted in the base colour.
    spin_->setText("");
    // The text was emptied first so that no glyph covers the sampled pixel, which lies 8 pixels
    // from the left at half height.
    const QImage img = spin_->grab().toImage();
    QCOMPARE(img.pixelColor(8, spin_->height() / 2), QColor(0x12, 0x34, 0x56));
}

// One stop in the tab order, the whole text selected as the focus arrives by Tab, and the
// limit applied as it leaves by Tab.
void TestSpinEdit::tabPassesThroughOnce() {
    QWidget::setTabOrder(other_, spin_);
    auto* after = new QLineEdit(window_.get());
    after->setGeometry(10, 60, 100, 21);
    after->show();
    QWidget::setTabOrder(spin_, after);
    spin_->setText("20000");
    // Leaving the box limits 20000 to 10000, so the selection check below compares against the
    // limited text.
    other_->setFocus();
    QCOMPARE(spin_->text(), QString("10000"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), spin_);
    QCOMPARE(spin_->editor()->selectedText(), QString("10000"));
    // Replaces the selected text, which leaves "7". That is below the minimum and becomes "100"
    // when Tab moves on.
    QTest::keyClicks(spin_, "7");
    QCOMPARE(spin_->text(), QString("7"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
    QCOMPARE(spin_->text(), QString("100"));
    // Two backward steps lead from the last field to the first, with the spin edit between them.
    // If its editor or buttons were stops of their own, more would be needed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), spin_);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), other_);
}

// Supplies main() with an application object and runs the slots. The include below it is needed
// because a class with Q_OBJECT is defined in a .cpp file, so its generated code has to be
// compiled here.
QTEST_MAIN(TestSpinEdit)
#include "tst_spin_edit.moc"
