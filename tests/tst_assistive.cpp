// What the window offers beyond the mouse: the keys, and what a screen reader is told through
// the accessibility interface.
#include "app/assistive.h"
#include "form_fixture.h"
#include "series_support.h"

#include "platform/widgets/accessibility.h"
#include "platform/widgets/color_dialog.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/speed_button.h"
#include "platform/widgets/spin_button.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/tabbed_notebook.h"
#include "platform/widgets/timer.h"

#include <QAccessible>
#include <QColorDialog>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <numeric>
#include <vector>

using namespace lumetra;
using lumetra::test::FormFixture;

namespace {

// Gives null for a widget that has no interface. Qt caches one interface per object and owns it,
// so callers must not delete the result and may compare two results by pointer, as the caption
// tests do.
QAccessibleInterface* accessible(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

// findChild searches the descendants alone, so the form itself needs a case of its own. An unknown
// name gives null. Tests that fetch a column called "control" must call this as ::control, since
// their local variable hides it.
QWidget* control(TForm1& f, const QString& name) {
    return name == "Form1" ? &f : f.findChild<QWidget*>(name);
}

// Every interface below root, depth first.
void collect(QAccessibleInterface* root, QList<QAccessibleInterface*>& all) {
    // A parent is listed before its children, and root itself is left out. A null child is
    // skipped, so the list holds no null pointers and callers can use each entry without a test.
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* child = root->child(i)) {
            all << child;
            collect(child, all);
        }
}

using Check = std::function<QString(TForm1&)>; // what the key did, as text

// The visible range of the bottom axis as minimum and maximum, the form in which the key checks
// compare views.
QPair<double, double> bottom(TForm1& f) {
    return {f.Chart1->bottomAxis().minimum(), f.Chart1->bottomAxis().maximum()};
}

// The colour dialogs opened since the suite's dialog runner was set.
int pickersOpened = 0;

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data". Each test
// builds its own form through a fixture, so axes, readings and settings do not carry over from row
// to row. The dialog counter above is shared by the rows and has to be reset by the test that
// reads it.
class TestAssistive : public QObject {
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void values_data();
    void values();
    void currentReadingAnnouncedAtMostTwiceASecond();
    void captionsLinkTheirControls_data();
    void captionsLinkTheirControls();
    void hiddenStripLabelIsNotInTheTree();
    void swatchPressOpensItsPicker();
    void keys_data();
    void keys();
    void focusFrameShowsOnlyWhileFocused_data();
    void focusFrameShowsOnlyWhileFocused();
};

// The row name is the object name of the control, so a failure points straight at the widget. The
// role travels as an int and is cast back in names().
void TestAssistive::names_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    using A = QAccessible;
    // The names are what a screen reader speaks, so a changed caption has to be changed here too.
    // They are read as Latin-1, which leaves no room for characters outside that set.
    const struct {
        const char* control;
        A::Role role;
        const char* name;
    } rows[] = {
        {"Form1", A::Window, "Lumetra"},
        {"StartButton", A::Button, "Start"},
        {"StopButton", A::Button, "Stop"},
        {"ClearButton", A::Button, "Clear"},
        {"ImgButton", A::Button, "Save image"},
        {"SaveDataButton", A::Button, "Save data"},
        {"LoadDataButton", A::Button, "Load data"},
        {"CheckBoxSet", A::CheckBox, "Settings"},
        {"Chart1", A::Chart, "Chart"},
        {"ZeroButton", A::Button, "Go to start"},
        {"EndButton", A::Button, "Go to end"},
        {"SpinButton1", A::SpinBox, "Value axis top"},
        {"Panel1", A::Pane, "Readings"},
        {"PLabel", A::StaticText, "Current reading"},
        {"maxLabel", A::StaticText, "max: 0"},
        {"RXShape", A::Indicator, "Receive indicator"},
        {"Edit2", A::EditableText, "Counters"},
        {"Edit3", A::EditableText, "Notes"},
        {"TabbedNotebook1", A::Pane, "Settings pages"},
        {"PortBox", A::ComboBox, "Port"},
        {"BitRateBox", A::ComboBox, "Baudrate"},
        {"SpinEdit1", A::SpinBox, "Calibrate value"},
        {"Edit1", A::EditableText, "Calibration reply"},
        {"CalButtonTX", A::Button, "Calibrate"},
        {"CalButtonRX", A::Button, "RX calibr."},
        {"PanelShape", A::Button, "Panel colour"},
        {"GraphShape", A::Button, "Graph colour"},
        {"GridShape", A::Button, "Grid colour"},
        {"ValuesShape", A::Button, "Values colour"},
        {"OSDShape", A::Button, "OSD colour"},
        {"DefSetButton", A::Button, "Default"},
        {"TimerEdit", A::SpinBox, "Timer, ms"},
        {"PCheckBox", A::CheckBox, "Timer,mS"},
        {"ShiftSpinEdit", A::SpinBox, "Shift"},
        {"InputBox", A::ComboBox, "Input"},
    };
    for (const auto& r : rows)
        QTest::newRow(r.control) << QString::fromLatin1(r.control) << int(r.role)
                                 << QString::fromLatin1(r.name);
}

// No tick is run here, which is why the row for maxLabel expects "max: 0" although the file holds
// a reading of 5.
void TestAssistive::names() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    FormFixture fx;
    fx.write("demo.csv", "5\n");
    TForm1& f = fx.create();
    // The leading :: reaches the helper, since the fetched variable of the same name hides it.
    QWidget* w = ::control(f, control);
    QVERIFY(w != nullptr);
    QAccessibleInterface* iface = accessible(w);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), QAccessible::Role(role));
#ifdef Q_OS_UNIX
    // Qt names a combo box by its text on AT-SPI, which reads its caption from the relation.
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        // The caption is still checked, through the widget's own property. After that the expected
        // name becomes the selected entry, so the comparison below holds on both kinds of
        // platform.
        QCOMPARE(w->accessibleName(), name);
        name = box->currentText();
    }
#endif
    QCOMPARE(iface->text(QAccessible::Name), name);
}

// Each row names a control, optionally changes it by typing or through the value interface, and
// gives the number, text and range that must be reported afterwards. No row does both, so the
// cause of a wrong value is clear.
void TestAssistive::values_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed"); // text typed into the spin edit first; empty: none
    QTest::addColumn<QVariant>("set");  // a value set through the value interface; null: none
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QString>("text");  // the Value text
    QTest::addColumn<QString>("range"); // minimum..maximum/step; empty: none
    // A default QVariant is invalid, and values() takes that as "set nothing". A plain 0 would be
    // valid and would be written to the control.
    const QVariant none;
    // After one tick that plotted 187.
    QTest::newRow("current reading") << "PLabel"
                                     << "" << none << 187LL << "187"
                                     << "";
    QTest::newRow("Calibrate value") << "SpinEdit1"
                                     << "" << none << 1096000LL << "1096000"
                                     << "500000..10000000/100";
    QTest::newRow("Timer, ms") << "TimerEdit"
                               << "" << none << 100LL << "100"
                               << "100..10000/100";
    QTest::newRow("Shift") << "ShiftSpinEdit"
                           << "" << none << 0LL << "0"
                           << "-10000..10000/1";
    // Typed text counts at once: the interface reports -25 without the edit losing the focus or
    // Enter being pressed.
    QTest::newRow("typed") << "ShiftSpinEdit"
                           << "-25" << none << -25LL << "-25"
                           << "-10000..10000/1";
    // The number and the text may differ. "12x" is no number, so the value falls back to the
    // minimum of 100, while the text is still what the user sees in the edit.
    QTest::newRow("typed, no number: the minimum") << "TimerEdit"
                                                   << "12x" << none << 100LL << "12x"
                                                   << "100..10000/100";
    QTest::newRow("set") << "ShiftSpinEdit"
                         << "" << QVariant(250) << 250LL << "250"
                         << "-10000..10000/1";
    // 20000 lies above the maximum of 10000, so the control ends at 10000 instead of refusing the
    // change or keeping 100.
    QTest::newRow("set beyond the range: limited") << "TimerEdit"
                                                   << "" << QVariant(20000) << 10000LL << "10000"
                                                   << "100..10000/100";
    // The label has a value interface for reading, but the 5 written through it must leave the
    // plotted 187 in place. Its range is empty because it reports no minimum.
    QTest::newRow("the current reading is not set from outside")
        << "PLabel"
        << "" << QVariant(5) << 187LL << "187"
        << "";
}

// The order matters: the form plots a reading, then text is typed, then a value is set through the
// interface, and the results are read last.
void TestAssistive::values() {
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QVariant, set);
    QFETCH(qlonglong, value);
    QFETCH(QString, text);
    QFETCH(QString, range);
    FormFixture fx;
    fx.write("demo.csv", "187\n");
    TForm1& f = fx.create();
    // Calling the timer's handler directly plots 187 within the call, so the test need not wait
    // for the real timer.
    f.StartButtonClick(&f);
    f.PTimerTimer(&f);
    QWidget* w = ::control(f, control);
    // The cast is unchecked, so a row with typed text must name a spin edit.
    if (!typed.isEmpty())
        static_cast<platform::SpinEdit*>(w)->setText(typed);
    QAccessibleInterface* iface = accessible(w);
    QAccessibleValueInterface* v = iface->valueInterface();
    // Each row's control must offer a value interface, the read-only label included.
    QVERIFY(v != nullptr);
    if (set.isValid())
        v->setCurrentValue(set);
    QCOMPARE(v->currentValue().toLongLong(), value);
    QCOMPARE(iface->text(QAccessible::Value), text);
    // A control without a minimum gives an empty string, which the rows write as "". Otherwise the
    // three numbers are joined, such as "100..10000/100" for the timer's edit.
    const QString shownRange = v->minimumValue().isValid()
                                   ? QStringLiteral("%1..%2/%3")
                                         .arg(v->minimumValue().toLongLong())
                                         .arg(v->maximumValue().toLongLong())
                                         .arg(v->minimumStepSize().toLongLong())
                                   : QString();
    QCOMPARE(shownRange, range);
}

namespace {
// The value changes announced for one widget while it lives.
class Announcements {
public:
    // Setting a sink hands back the one that was there, and previous_ keeps it. Changes of other
    // widgets reach the sink too and are dropped, so the list holds what was announced for the
    // watched widget alone.
    explicit Announcements(QWidget* watched)
        : previous_(platform::setValueChangeSink([this, watched](QWidget* w, const QVariant& v) {
              if (w == watched)
                  values << v.toString();
          })) {}
    // The old sink goes back before the members are destroyed. The lambda holds a pointer to this
    // object, so it must not stay installed any longer than that.
    ~Announcements() { platform::setValueChangeSink(previous_); }
    // A copy would restore the old sink a second time, and the installed lambda would still write
    // into the first object.
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;
    // Declared before previous_, so the list already exists when the initialiser of previous_
    // installs the sink that writes to it.
    QStringList values;

private:
    platform::ValueChangeSink previous_;
};
} // namespace

// Each tick changes the current reading; a reader hears of the first change at once, of those
// that follow within half a second only the last, when the half second is over.
void TestAssistive::currentReadingAnnouncedAtMostTwiceASecond() {
    FormFixture fx;
    // Six readings: five for the quick ticks and one for the tick after the pause.
    fx.write("demo.csv", "11\n12\n13\n14\n15\n16\n");
    TForm1& f = fx.create();
    // Listening starts before Start is clicked, so that an announcement made by the start would
    // show up as well. Being declared after the form, it is also destroyed first.
    Announcements heard(f.PLabel);
    f.StartButtonClick(&f);
    f.PTimer->setEnabled(false); // the ticks come from here alone
    // These ticks plot 11 to 15 without returning to the event loop, so a delayed announcement
    // cannot come in between.
    for (int tick = 0; tick < 5; ++tick)
        f.PTimerTimer(&f);
    // 11 was told inside its own tick, while 12 to 15 are still held back.
    QCOMPARE(heard.values, QStringList{"11"});
    // This runs the event loop until the list matches, and 5000 ms is the limit and not the usual
    // wait. 12, 13 and 14 must not appear, since 15 replaced them before the delay ended.
    QTRY_COMPARE_WITH_TIMEOUT(heard.values, (QStringList{"11", "15"}), 5000);
    // Nothing more while nothing changes; the next change is told at once.
    QTest::qWait(CurrentReadingAnnouncementMs + 200);
    QCOMPARE(heard.values, (QStringList{"11", "15"}));
    // The delay is over and nothing is held back, so 16 has to be in the list as soon as the tick
    // returns.
    f.PTimerTimer(&f);
    QCOMPARE(heard.values, (QStringList{"11", "15", "16"}));
}

// Both columns are object names. The row name is the caption as the user reads it.
void TestAssistive::captionsLinkTheirControls_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("control");
    QTest::newRow("Port") << "Label1"
                          << "PortBox";
    QTest::newRow("Baudrate") << "Label2"
                              << "BitRateBox";
    QTest::newRow("Panel") << "Label6"
                           << "PanelShape";
    QTest::newRow("Graph") << "Label7"
                           << "GraphShape";
    QTest::newRow("Grid") << "Label8"
                          << "GridShape";
    QTest::newRow("Values") << "Label9"
                            << "ValuesShape";
    QTest::newRow("OSD") << "Label10"
                         << "OSDShape";
    QTest::newRow("Shift") << "Label11"
                           << "ShiftSpinEdit";
    // A check box as the caption.
    QTest::newRow("Timer,mS") << "PCheckBox"
                              << "TimerEdit";
}

// The link is read from both ends: the control has to list its caption, and a caption that is a
// QLabel has to list its control.
void TestAssistive::captionsLinkTheirControls() {
    QFETCH(QString, caption);
    QFETCH(QString, control);
    FormFixture fx;
    fx.write("demo.csv", "5\n");
    TForm1& f = fx.create();
    QAccessibleInterface* label = accessible(::control(f, caption));
    QAccessibleInterface* labelled = accessible(::control(f, control));
    QList<QAccessibleInterface*> labels;
    // A control may have more than one label, so all are gathered and the caption just has to be
    // among them.
    for (const auto& [other, relation] : labelled->relations(QAccessible::Label))
        labels << other;
    QVERIFY(labels.contains(label));
    // The check box row ends here with its first half checked. Going on would fail, because that
    // caption has no list to search.
    if (!qobject_cast<QLabel*>(label->object()))
        return; // Qt's check box lists nothing that it labels
    QList<QAccessibleInterface*> controls;
    for (const auto& [other, relation] : label->relations(QAccessible::Labelled))
        controls << other;
    QVERIFY(controls.contains(labelled));
}

// The label has text after the tick, so it is not left out for being empty. What counts is that it
// is hidden, and a reader walking the tree must not come upon it.
void TestAssistive::hiddenStripLabelIsNotInTheTree() {
    FormFixture fx;
    fx.write("demo.csv", "187\n");
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    f.PTimerTimer(&f); // Label12 now reads "max: 187"
    QList<QAccessibleInterface*> all;
    collect(accessible(&f), all);
    QList<QObject*> objects;
    for (QAccessibleInterface* iface : all) {
        objects << iface->object();
        // Child and parent must agree: indexOfChild gives -1 when the parent does not know the
        // interface that names it as parent, and a reader moving between siblings would then lose
        // its place.
        QCOMPARE(iface->parent()->indexOfChild(iface) >= 0, true);
    }
    QVERIFY(!objects.contains(f.Label12));
    // The visible neighbours must be there. Without this check an empty tree would pass the test
    // above.
    for (QWidget* shown : std::initializer_list<QWidget*>{f.maxLabel, f.minLabel, f.avgLabel,
                                                          f.PLabel, f.RXShape, f.ZeroButton})
        QVERIFY2(objects.contains(shown), qPrintable(shown->objectName()));
}

// The press action of a swatch does what a click does: the picker opens (the test's dialog
// answers at once).
void TestAssistive::swatchPressOpensItsPicker() {
    FormFixture fx;
    fx.write("demo.csv", "5\n");
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // The page is chosen before the press, so that the swatch is pressed as a user would find it,
    // on the page in front.
    f.TabbedNotebook1->setPageIndex(0);
    QAccessibleInterface* swatch = accessible(f.GraphShape);
    QVERIFY(swatch->actionInterface() != nullptr);
    QCOMPARE(swatch->actionInterface()->actionNames(),
             QStringList{QAccessibleActionInterface::pressAction()});
    int ups = 0;
    // The receiver here is the test object. The disconnect below removes the form's connections
    // alone, so this counter stays connected.
    connect(f.GraphShape, &platform::Shape::mouseUp, this,
            [&ups](Qt::MouseButton b) { ups += b == Qt::LeftButton; });
    // The picker would open a dialog: count the release that opens it instead.
    disconnect(f.GraphShape, &platform::Shape::mouseUp, &f, nullptr);
    // The count is read straight after the call, so the press action has to emit the release
    // before it returns. Exactly 1 also rules out a release that is emitted twice.
    swatch->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(ups, 1);
}

// A row puts the focus on a control, sends one key and compares a text taken from the form. The
// start state comes from keys(): readings 0 to 999 with the value equal to the position, the view
// 100..700 and the value axis 0..300.
void TestAssistive::keys_data() {
    QTest::addColumn<QString>("focus"); // the control holding the keyboard focus
    QTest::addColumn<int>("key");
    QTest::addColumn<Check>("check");
    QTest::addColumn<QString>("expected");
    // Width and place of the view in one text, so a key that moves the right end but not the left
    // one is caught as well.
    const Check view = [](TForm1& f) {
        const auto [min, max] = bottom(f);
        return QStringLiteral("%1..%2").arg(min).arg(max);
    };
    const Check yMax = [](TForm1& f) { return QString::number(f.State.YMax); };
    // Both axes, as "bottom / left".
    const Check axes = [](TForm1& f) {
        const platform::ChartAxis& left = f.Chart1->leftAxis();
        const auto [min, max] = bottom(f);
        return QStringLiteral("%1..%2 / %3..%4")
            .arg(min)
            .arg(max)
            .arg(left.minimum())
            .arg(left.maximum());
    };
    const Check pickers = [](TForm1&) { return QString::number(pickersOpened); };
    const Check run = [](TForm1& f) {
        return f.PTimer->enabled() ? QStringLiteral("running") : QStringLiteral("stopped");
    };
    // The chart holds 1000 readings with the view on the newest ones, YMax is 300.
    QTest::newRow("Return clicks Start")
        << "StartButton" << int(Qt::Key_Return) << run << "running";
    QTest::newRow("keypad Enter clicks Start")
        << "StartButton" << int(Qt::Key_Enter) << run << "running";
    // data.csv holds three readings. The count falls from 1000 to 3, so loading replaces what was
    // there and does not add to it.
    QTest::newRow("Return on Load data")
        << "LoadDataButton" << int(Qt::Key_Return)
        << Check([](TForm1& f) { return QString::number(f.Series1->count()); }) << "3";
    QTest::newRow("Home: the start window")
        << "StartButton" << int(Qt::Key_Home) << view << "0..600";
    // The newest reading is at position 999, and the view keeps its width of 600, hence 399..999.
    QTest::newRow("End: the newest window")
        << "ClearButton" << int(Qt::Key_End) << view << "399..999";
    QTest::newRow("Page Up raises the value axis")
        << "StartButton" << int(Qt::Key_PageUp) << yMax << "400";
    QTest::newRow("Page Down lowers it") << "StartButton" << int(Qt::Key_PageDown) << yMax << "200";
    QTest::newRow("W: the whole series") << "StartButton" << int(Qt::Key_W) << view << "0..1000";
    // Within 100..700 the greatest reading is 700, and the expected top is 800, above it. A fit to
    // the whole series would have to make room for 999.
    QTest::newRow("F fits the value axis to the view")
        << "StartButton" << int(Qt::Key_F) << yMax << "800";
    // The chart's own keys, with the chart focused (the view 100..700 / 0..300).
    QTest::newRow("Right pans to newer readings")
        << "Chart1" << int(Qt::Key_Right) << axes << "160..760 / 0..300";
    // Panning moves by a tenth of the visible range: 60 of 600 positions here, 30 of 300 values in
    // the rows for Up and Down.
    QTest::newRow("Left pans to older ones")
        << "Chart1" << int(Qt::Key_Left) << axes << "40..640 / 0..300";
    QTest::newRow("Up pans to higher values")
        << "Chart1" << int(Qt::Key_Up) << axes << "100..700 / 30..330";
    // A tenth down would be -30..270. The lower end falls below 0, so the axis is back at 0..300.
    QTest::newRow("Down below 0: the guard resets the value axis")
        << "Chart1" << int(Qt::Key_Down) << axes << "100..700 / 0..300";
    // A quarter goes from each side: 100 + 150 and 700 - 150 give 250..550, and 0 + 75 and 300 -
    // 75 give 75..225.
    QTest::newRow("+ zooms into the middle half")
        << "Chart1" << int(Qt::Key_Plus) << axes << "250..550 / 75..225";
    QTest::newRow("= as + without Shift")
        << "Chart1" << int(Qt::Key_Equal) << axes << "250..550 / 75..225";
    QTest::newRow("- without a zoom changes nothing")
        << "Chart1" << int(Qt::Key_Minus) << axes << "100..700 / 0..300";
    QTest::newRow("the chart's keys go nowhere else")
        << "StartButton" << int(Qt::Key_Plus) << axes << "100..700 / 0..300";
    QTest::newRow("Home on the chart") << "Chart1" << int(Qt::Key_Home) << view << "0..600";
    // A swatch is pressed as a button is.
    QTest::newRow("Space on a swatch opens its picker")
        << "GraphShape" << int(Qt::Key_Space) << pickers << "1";
    QTest::newRow("Return on a swatch") << "OSDShape" << int(Qt::Key_Return) << pickers << "1";
    QTest::newRow("keypad Enter on a swatch")
        << "PanelShape" << int(Qt::Key_Enter) << pickers << "1";
    QTest::newRow("Home in an edit box stays there")
        << "Edit3" << int(Qt::Key_Home) << Check([](TForm1& f) {
               return QStringLiteral("%1 %2").arg(f.Edit3->cursorPosition()).arg(bottom(f).first);
           })
        << "0 0";
    // The cursor goes from 1 to 3, the end of "100". The axis minimum stays at 0, whereas the
    // form's own End key would have moved it to 399.
    QTest::newRow("End in a spin edit stays there")
        << "TimerEdit" << int(Qt::Key_End) << Check([](TForm1& f) {
               return QStringLiteral("%1 %2")
                   .arg(f.TimerEdit->editor()->cursorPosition())
                   .arg(bottom(f).first);
           })
        << "3 0";
}

void TestAssistive::keys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(Check, check);
    QFETCH(QString, expected);
    FormFixture fx;
    fx.write("demo.csv", "5\n6\n");
    fx.write("data.csv", "1\r\n2\r\n3\r\n");
    TForm1& f = fx.create();
    // The counter outlives the form, so a count from the row before would otherwise add up.
    pickersOpened = 0;
    // The replacement runner counts the dialog and answers at once, since a real one would wait
    // for a user. The guard puts the old runner back even when a failed check returns early.
    const platform::ColorDialog::Runner runner =
        platform::ColorDialog::setRunner([](QColorDialog&) {
            ++pickersOpened;
            return false;
        });
    const auto restore = qScopeGuard([&] { platform::ColorDialog::setRunner(runner); });
    std::vector<std::int32_t> readings(1000);
    // Reading i has the value i, so the expected numbers of a row can be worked out from the view
    // alone.
    std::iota(readings.begin(), readings.end(), 0);
    test::appendReadings(*f.Series1, readings.data(), readings.size());
    // The readings went straight into the series, so the form's own sample count is set to match
    // before its handler runs.
    f.State.SampleNo = 1000;
    f.EndButtonClick(&f);
    // Set after the button's handler, so that the chart rows start from 100..700 whatever view the
    // handler chose.
    f.Chart1->bottomAxis().setMinMax(100, 700);
    f.Edit3->setText(QStringLiteral("notes"));
    f.show();
    f.activateWindow();
    // A widget gets the keyboard focus only in the active window, so hasFocus() below would fail
    // without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QWidget* w = f.findChild<QWidget*>(focus);
    // A control on a page that is not shown cannot take the focus.
    if (f.TabbedNotebook1->isAncestorOf(w))
        f.TabbedNotebook1->setPageIndex(0);
    w->setFocus(Qt::TabFocusReason);
    QVERIFY(w->hasFocus());
    // For the rows that type into an edit, both cursors are put inside their text, at 2 in "notes"
    // and at 1 in "100", so that Home and End have somewhere to go. This comes after the focus,
    // which may move a cursor itself.
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<platform::SpinEdit*>(w)) {
        f.Chart1->bottomAxis().setMinMax(0, 600);
        f.Edit3->setCursorPosition(2);
        f.TimerEdit->editor()->setCursorPosition(1);
    }
    // A real keypad Enter arrives with the keypad modifier, and a shortcut can tell the two apart
    // by it.
    QTest::keyClick(w, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(check(f), expected);
    // The key must not have led to an error message either, even where the checked text is right.
    QCOMPARE(fx.errors, QStringList());
}

void TestAssistive::focusFrameShowsOnlyWhileFocused_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("swatch") << "PanelShape";
    QTest::newRow("white swatch") << "GridShape";
    QTest::newRow("chart") << "Chart1";
}

// A control that Tab reaches shows a focus frame while it holds the focus and none before or
// after: what the window shows without it stays as it was.
void TestAssistive::focusFrameShowsOnlyWhileFocused() {
    // Three pictures of the same control are compared: before it has the focus, while it has it,
    // and after it was passed on.
    QFETCH(QString, control);
    FormFixture fx;
    fx.write("demo.csv", "5\n");
    TForm1& f = fx.create();
    f.TabbedNotebook1->setPageIndex(0);
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QWidget* w = f.findChild<QWidget*>(control);
    // Taken before the focus is set, as this is the picture the other two are measured against.
    const QImage before = w->grab().toImage();
    w->setFocus(Qt::TabFocusReason);
    QVERIFY(w->hasFocus());
    const QImage focused = w->grab().toImage();
    // The focus goes to another control, which makes this one lose it as it does when the user
    // tabs on.
    f.DefSetButton->setFocus(Qt::TabFocusReason);
    const QImage after = w->grab().toImage();
    QVERIFY(focused != before);
    QVERIFY(after == before);
    // The frame lies inside the control's outline (a swatch keeps its black border).
    if (qobject_cast<platform::Shape*>(w))
        for (int x = 0; x < w->width(); ++x)
            QCOMPARE(focused.pixelColor(x, 0), before.pixelColor(x, 0));
}

QTEST_MAIN(TestAssistive)
#include "tst_assistive.moc"
