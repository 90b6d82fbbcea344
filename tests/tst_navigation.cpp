// Moving through the plotted readings: Zero, End, the whole-series toggle, the scroll guard on
// every pan step, the Y-scale arrows, and the chart's mouse gestures as a person makes them.

#include "form_fixture.h"

#include "platform/chart/chart.h"
#include "platform/widgets/label.h"
#include "platform/widgets/speed_button.h"
#include "platform/widgets/spin_button.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/timer.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

using namespace lumetra;
using lumetra::platform::Chart;
using lumetra::test::FormFixture;

namespace {

// Drives the form through buttons, timer signals and synthetic mouse events, then checks the
// ranges of the chart's two axes, the form's State and the recorded errors. viewRangeTable sets up
// a state directly and fires one event per rule; the other tests make real gestures on a shown
// window or play whole runs. FormFixture supplies the folder, the form and the error list, so
// files a test needs at start-up must be written before create. Two windows recur: the start
// window, 0 to 600, and the newest window, from count - 601 to count - 1.
const QString MaxRefused = QStringLiteral("Axis Maximum Value must be >= Minimum.");
// The two refusals tell which end of an axis was set against the other. A maximum of -100 on an
// axis starting at 0 gives the first message; a minimum of 0 on an axis ending at -100 gives this
// one.
const QString MinRefused = QStringLiteral("Axis Minimum Value must be <= Maximum.");

// Equality is exact, with no tolerance. Literals in the tests such as 150.5 or 120.25 are exact in
// binary, so shifting them by whole positions gives exact results too.
struct Range {
    double min = 0;
    double max = 0;
    bool operator==(const Range&) const = default;
};

// QCOMPARE finds this overload by argument-dependent lookup and prints its result when two ranges
// differ. QTest frees the string with delete[], so it must come from qstrdup. Seventeen digits are
// enough to tell any two different doubles apart.
char* toString(const Range& r) {
    return qstrdup(QByteArray::number(r.min, 'g', 17) + ".." + QByteArray::number(r.max, 'g', 17));
}

Range bottomRange(const TForm1& f) {
    return {f.Chart1->bottomAxis().minimum(), f.Chart1->bottomAxis().maximum()};
}
Range leftRange(const TForm1& f) {
    return {f.Chart1->leftAxis().minimum(), f.Chart1->leftAxis().maximum()};
}
// Hands over both ends in one call, because the tests put views on either side of the start
// window, such as {-706, -107} and {1200, 1800}, where setting one end at a time could be refused.
void setBottom(TForm1& f, Range r) {
    f.Chart1->bottomAxis().setMinMax(r.min, r.max);
}
void setLeft(TForm1& f, Range r) {
    f.Chart1->leftAxis().setMinMax(r.min, r.max);
}
bool panningAllowed(const TForm1& f) {
    return f.Chart1->allowPanning() == Chart::Panning::Both;
}

// One line per reading, as the playback list and the data file hold them.
QByteArray readingLines(int n) {
    // Values run from 0 to 249 and start over, so they stay inside the default value axis of 0 to
    // 300.
    QByteArray lines;
    for (int i = 0; i < n; ++i)
        lines += QByteArray::number(i % 250) + "\r\n";
    return lines;
}

QByteArray settingsWithYMax(std::int32_t yMax) {
    return "[GRAPH]\r\nYMax=" + QByteArray::number(yMax) + "\r\n";
}

// Builds the window; a playback list of a few entries unless the test wrote its own, so that
// start-up reports nothing.
TForm1& create(FormFixture& fx) {
    // Files of the test's own, this list and settings.ini, have to be in the folder before the
    // form is built; what is written later does not affect its creation.
    if (!QFile::exists(fx.path("demo.csv")))
        fx.write("demo.csv", readingLines(10));
    return fx.create();
}

// Readings in the series with SampleNo agreeing, for cases about the view alone.
void holdReadings(TForm1& f, int n) {
    // Fills the series behind the form's back: no tick runs, so the view does not follow and the
    // axes stay as they were.
    for (int i = 0; i < n; ++i)
        f.Series1->add(i % 250);
    // Without this the form would still count from its old SampleNo, and End, the toggle and the
    // next tick would work from a number that does not match the series.
    f.State.SampleNo = n;
}

// Ticks as the sampling timer gives them, through the bound handler.
void play(TForm1& f, int ticks) {
    // Emitting the signal calls the handler directly and returns when it is done, so the number of
    // ticks is exact and does not depend on the clock.
    for (int i = 0; i < ticks; ++i)
        emit f.PTimer->timeout();
}

// A run whose timer does not fire on its own while a test spins the event loop briefly.
void startRun(TForm1& f) {
    f.TimerEdit->setValue(10000);
    f.StartButton->click();
}

// ---- The pointer, as the window system delivers it: to the control under it, with the
// implicit grab of a pressed button and the double-click made from two quick presses.

QWindow* windowOf(TForm1& f) {
    // Null until the widget has a native window, so a test must call showForm before it uses the
    // pointer helpers.
    return f.windowHandle();
}
// The QWindow overloads of QTest take window coordinates, while the tests think in those of the
// chart or a control. A local point outside the widget maps just as well, which drags leaving the
// window rely on.
QPoint at(TForm1& f, const QWidget* w, QPoint local) {
    return w->mapTo(&f, local);
}

void doubleClick(TForm1& f, const QWidget* w, QPoint local) {
    QTest::mouseDClick(windowOf(f), Qt::LeftButton, {}, at(f, w, local));
}

// Presses at from, moves through each step (all in w's coordinates) and releases at the last.
void drag(TForm1& f, const QWidget* w, Qt::MouseButton button, QPoint from,
          const QList<QPoint>& steps) {
    QTest::mousePress(windowOf(f), button, {}, at(f, w, from));
    for (const QPoint& p : steps)
        QTest::mouseMove(windowOf(f), at(f, w, p));
    // The release repeats the position of the last move, so it adds no pan step of its own. Tests
    // that count scrolled signals expect exactly one for each entry in steps.
    QTest::mouseRelease(windowOf(f), button, {}, at(f, w, steps.isEmpty() ? from : steps.last()));
}

bool showForm(TForm1& f) {
    f.show();
    return QTest::qWaitForWindowExposed(&f);
}

// A point of w whose chart coordinates lie in the plot area, if w has one.
std::optional<QPoint> pointOverPlot(const TForm1& f, const QWidget* w) {
    // Scans the control row by row and takes the first pixel that lies in the plot area and is not
    // covered by another control. The childAt test matters for a control that carries others,
    // where a pixel inside its rectangle may belong to one of them.
    const QRect plot = f.Chart1->plotRect();
    for (int y = 0; y < w->height(); ++y)
        for (int x = 0; x < w->width(); ++x) {
            const QPoint p(x, y);
            const QPoint inChart = w->mapTo(f.Chart1, p);
            if (plot.contains(inChart) && f.Chart1->childAt(inChart) == w)
                return p;
        }
    return std::nullopt;
}

// Data rows are built before the form exists, so they carry a control's name and this turns it
// into the widget afterwards. An unknown name gives a null pointer.
QWidget* controlOnChart(TForm1& f, const QString& name) {
    if (name == "Panel1")
        return f.Panel1;
    if (name == "PLabel")
        return f.PLabel;
    if (name == "maxLabel")
        return f.maxLabel;
    if (name == "avgLabel")
        return f.avgLabel;
    if (name == "minLabel")
        return f.minLabel;
    if (name == "ZeroButton")
        return f.ZeroButton;
    if (name == "EndButton")
        return f.EndButton;
    if (name == "SpinButton1")
        return f.SpinButton1;
    return nullptr;
}

// ---- The view-range table

enum class Act { Create, Clear, Tick, Load, Zero, End, DblClick, Scroll, Up, Down };

// One rule of the table: what holds before, what the event is, what holds after. The "after"
// fields default to the "before" ones: a rule leaves alone what it does not name.
struct Rule {
    // The one field without a default. Rules are written with designated initializers, which C++
    // accepts only in the order of declaration, so a field moved here forces the rows that name it
    // to change.
    Act act;
    int readings = 1000; // held in the series; for Load, the lines of data.csv
    bool running = false;
    bool toggle = false;
    bool panBoth = true;
    Range bottom{0, 600};
    Range left{0, 300};
    std::int32_t yMax = 300; // for Create, the value in settings.ini
    // Members are initialized in order, so this default sees the value the rule gave to bottom,
    // and the fields below work alike. A rule such as {.act = Act::Tick, .bottom = {0, 1000}}
    // therefore expects {0, 1000} afterwards without saying so. An "after" field must stay below
    // the one it copies.
    Range bottomAfter = bottom;
    Range leftAfter = left;
    bool panBothAfter = panBoth;
    bool toggleAfter = toggle;
    std::int32_t yMaxAfter = yMax;
    // Empty means that the event must report nothing. Otherwise it is the whole error list, joined
    // by line feeds.
    QString error = {};
};

// Buttons go through click(), which does nothing on a disabled button, so those rules also depend
// on the button being enabled. The chart, timer and spin button signals are emitted directly, so
// the table needs no shown window; the gesture tests cover the way from the mouse to the signal.
void perform(TForm1& f, Act act) {
    switch (act) {
    // The form has already been built when this is reached, so there is nothing left to do.
    case Act::Create:
        break;
    case Act::Clear:
        f.ClearButton->click();
        break;
    case Act::Tick:
        emit f.PTimer->timeout();
        break;
    case Act::Load:
        f.LoadDataButton->click();
        break;
    case Act::Zero:
        f.ZeroButton->click();
        break;
    case Act::End:
        f.EndButton->click();
        break;
    case Act::DblClick:
        emit f.Chart1->dblClick();
        break;
    case Act::Scroll:
        emit f.Chart1->scrolled();
        break;
    case Act::Up:
        emit f.SpinButton1->upClick();
        break;
    case Act::Down:
        emit f.SpinButton1->downClick();
        break;
    }
}

} // namespace

// QTest keeps column values by meta-type, so the types used with addColumn and QFETCH are made
// known here, at namespace scope.
Q_DECLARE_METATYPE(Range)
Q_DECLARE_METATYPE(Rule)

class TestNavigation : public QObject {
    Q_OBJECT

private slots:
    // A slot ending in _data fills the table for the slot named without that ending, and Qt Test
    // runs that one once per row.
    void viewRangeTable_data();
    void viewRangeTable();

    void rightDragPastPositionZeroResets_data();
    void rightDragPastPositionZeroResets();
    void panBelowValueZeroResetsValueAxis();
    void panEndingAtExactlyZeroIsLeftAlone();
    void panStepWiderThanPlotResets_data();
    void panStepWiderThanPlotResets();
    void bottomTestRunsBeforeLeftTestOnEachStep();
    void panNeedsPanningAllowed();
    void gestureCutByModalWindow_data();
    void gestureCutByModalWindow();
    void zoomAndUndo();
    void endAfterPanningPastNewestIsRefused();
    void toggleAfterZoomingPastNewestIsRefused();
    void doubleClickToggles();
    void doubleClickDuringRunChangesNothing();
    void doubleClickOnControlsOverChart_data();
    void doubleClickOnControlsOverChart();
    void dragsStartingOnControlsOverChart_data();
    void dragsStartingOnControlsOverChart();
    void spinButtonRepeatsWhileHeld_data();
    void spinButtonRepeatsWhileHeld();
    void spinButtonNeverTakesFocus();

    void endAfterPlaying_data();
    void endAfterPlaying();
    void toggleAfterPlaying_data();
    void toggleAfterPlaying();
    void zeroDuringRunThenTicks();
    void wholeSeriesKeptThroughNewRun();
    void clearAfterToggle();
    void yScaleClicks_data();
    void yScaleClicks();
    void yClickAfterGesture_data();
    void yClickAfterGesture();
    void fitsTheValueAxis_data();
    void fitsTheValueAxis();
};

void TestNavigation::viewRangeTable_data() {
    // A whole rule travels in one column, so a new field in Rule needs neither a new column nor a
    // change to the rows that are content with its default.
    QTest::addColumn<Rule>("rule");
    auto row = [](const char* name, const Rule& r) { QTest::newRow(name) << r; };

    // Window creation.
    row("creation", {.act = Act::Create, .readings = 0});
    row("creation, YMax 5000",
        {.act = Act::Create, .readings = 0, .yMax = 5000, .leftAfter = {0, 5000}});
    // A maximum equal to the minimum is accepted, so the axis shrinks to the single value 0. The
    // refusal begins below that, as the next rule shows.
    row("creation, YMax 0", {.act = Act::Create, .readings = 0, .yMax = 0, .leftAfter = {0, 0}});
    // The maximum -100 would lie below the minimum 0, so the axis keeps its 300. State.YMax still
    // holds -100, because yMaxAfter defaults to the value from the settings.
    row("creation, negative YMax refused", {.act = Act::Create,
                                            .readings = 0,
                                            .yMax = -100,
                                            .leftAfter = {0, 300},
                                            .error = MaxRefused});

    // Clear: the start window; panning and the toggle stay as they are.
    row("clear after a pan",
        {.act = Act::Clear, .readings = 700, .bottom = {150.5, 750.5}, .bottomAfter = {0, 600}});
    row("clear in the whole-series state", {.act = Act::Clear,
                                            .toggle = true,
                                            .panBoth = false,
                                            .bottom = {0, 1000},
                                            .bottomAfter = {0, 600}});
    row("clear keeps a panned value axis",
        {.act = Act::Clear, .left = {40, 340}, .bottomAfter = {0, 600}});

    // The tick: one position on, only when the new reading lies beyond the right edge.
    row("tick at position 600 stays", {.act = Act::Tick, .readings = 600});
    row("tick at position 601 moves", {.act = Act::Tick, .readings = 601, .bottomAfter = {1, 601}});
    // A tick moves the view by one position and does not jump to the newest reading, even when
    // that is 1400 positions away.
    row("tick behind the newest moves",
        {.act = Act::Tick, .readings = 2000, .bottomAfter = {1, 601}});
    row("tick in a whole-series view stays",
        {.act = Act::Tick, .toggle = true, .panBoth = false, .bottom = {0, 1000}});
    row("tick with the view past the newest stays",
        {.act = Act::Tick, .readings = 700, .bottom = {1000, 1600}});
    // The shift keeps the fractions and the width of a zoom: 60.5 positions before and after.
    row("tick in a zoom behind the newest moves",
        {.act = Act::Tick, .bottom = {120.25, 180.75}, .bottomAfter = {121.25, 181.75}});

    // Load data: Clear first, then the newest window from 600 readings on.
    row("load 599",
        {.act = Act::Load, .readings = 599, .bottom = {150, 750}, .bottomAfter = {0, 600}});
    // At exactly 600 the newest window is 600 - 601 to 600 - 1, so it starts at -1. The load does
    // not correct this; the guard against views below 0 belongs to scrolling.
    row("load 600",
        {.act = Act::Load, .readings = 600, .bottom = {150, 750}, .bottomAfter = {-1, 599}});
    row("load 1000", {.act = Act::Load, .readings = 1000, .bottomAfter = {399, 999}});

    // From a whole view below 0, which only a pan step wider than the plot gives, every rule
    // that sets a fixed range reaches it.
    row("zero from below position 0",
        {.act = Act::Zero, .bottom = {-706, -107}, .bottomAfter = {0, 600}});
    row("clear from below position 0",
        {.act = Act::Clear, .bottom = {-706, -107}, .bottomAfter = {0, 600}});
    row("load 599 from below position 0",
        {.act = Act::Load, .readings = 599, .bottom = {-706, -107}, .bottomAfter = {0, 600}});
    row("load 1000 from below position 0",
        {.act = Act::Load, .bottom = {-706, -107}, .bottomAfter = {399, 999}});
    row("up from below value 0",
        {.act = Act::Up, .left = {-350.5, -50.5}, .leftAfter = {0, 400}, .yMaxAfter = 400});
    row("down from below value 0",
        {.act = Act::Down, .left = {-350.5, -50.5}, .leftAfter = {0, 200}, .yMaxAfter = 200});
    row("end from below position 0",
        {.act = Act::End, .bottom = {-706, -107}, .bottomAfter = {399, 999}});

    // Zero.
    row("zero from the newest window",
        {.act = Act::Zero, .bottom = {399, 999}, .bottomAfter = {0, 600}});
    row("zero from a zoom",
        {.act = Act::Zero, .bottom = {120.25, 180.75}, .bottomAfter = {0, 600}});
    row("zero during a run",
        {.act = Act::Zero, .running = true, .bottom = {399, 999}, .bottomAfter = {0, 600}});
    row("zero with panning off", {.act = Act::Zero,
                                  .toggle = true,
                                  .panBoth = false,
                                  .bottom = {0, 1000},
                                  .bottomAfter = {0, 600}});

    // End.
    row("end at 599", {.act = Act::End, .readings = 599});
    // The same formula as after a load gives {-1, 599}. With 599 readings, one rule earlier, End
    // leaves the view alone.
    row("end at 600", {.act = Act::End, .readings = 600, .bottomAfter = {-1, 599}});
    row("end at 1000", {.act = Act::End, .bottomAfter = {399, 999}});
    row("end during a run", {.act = Act::End, .running = true, .bottomAfter = {399, 999}});
    row("end with panning off", {.act = Act::End,
                                 .toggle = true,
                                 .panBoth = false,
                                 .bottom = {0, 1000},
                                 .bottomAfter = {399, 999}});
    // The new maximum 999 lies below the current minimum 1200, so it is refused and neither end
    // moves. A version that set the minimum first would end up with another range here.
    row("end past the newest refused",
        {.act = Act::End, .bottom = {1200, 1800}, .error = MaxRefused});
    // Half a position is enough: 999 lies below 999.5. In the next rule the minimum is exactly
    // 999, the maximum may equal it, and End goes through.
    row("end zoomed past the newest refused",
        {.act = Act::End, .bottom = {999.5, 1000}, .error = MaxRefused});
    row("end at the newest's edge passes",
        {.act = Act::End, .bottom = {999, 1599}, .bottomAfter = {399, 999}});

    // The double-click toggle.
    row("dblclick at 600 does nothing", {.act = Act::DblClick, .readings = 600});
    row("dblclick during a run does nothing",
        {.act = Act::DblClick, .running = true, .bottom = {399, 999}});
    // The whole-series view ends at the number of readings, 601, and not at the last position,
    // 600. The way back in the next rule uses the newest window, 601 - 601 = 0 to 600.
    row("dblclick at 601 shows the whole series", {.act = Act::DblClick,
                                                   .readings = 601,
                                                   .bottom = {1, 601},
                                                   .bottomAfter = {0, 601},
                                                   .panBothAfter = false,
                                                   .toggleAfter = true});
    row("dblclick at 601 back to the newest", {.act = Act::DblClick,
                                               .readings = 601,
                                               .toggle = true,
                                               .panBoth = false,
                                               .bottom = {0, 601},
                                               .bottomAfter = {0, 600},
                                               .panBothAfter = true,
                                               .toggleAfter = false});
    row("dblclick from a pan shows the whole series", {.act = Act::DblClick,
                                                       .bottom = {50.5, 650.5},
                                                       .bottomAfter = {0, 1000},
                                                       .panBothAfter = false,
                                                       .toggleAfter = true});
    row("dblclick to the newest from the start window", {.act = Act::DblClick,
                                                         .toggle = true,
                                                         .panBoth = false,
                                                         .bottomAfter = {399, 999},
                                                         .panBothAfter = true,
                                                         .toggleAfter = false});
    // Shows the order inside the handler: the flag flips first, then the maximum 999 is refused
    // against the minimum 999.5, and the step that would allow panning again is not reached.
    row("dblclick to the newest past the newest refused, toggle flipped", {.act = Act::DblClick,
                                                                           .toggle = true,
                                                                           .panBoth = false,
                                                                           .bottom = {999.5, 1000},
                                                                           .toggleAfter = false,
                                                                           .error = MaxRefused});
    row("dblclick leaves the value axis", {.act = Act::DblClick,
                                           .left = {40, 340},
                                           .bottomAfter = {0, 1000},
                                           .panBothAfter = false,
                                           .toggleAfter = true});

    // The scroll guard: bottom test first, then left.
    row("scroll below position 0",
        {.act = Act::Scroll, .bottom = {-10, 590}, .bottomAfter = {0, 600}});
    // The reset goes to the full start window, so a zoom 50 positions wide is lost and not merely
    // moved back to 0.
    row("scroll a zoom below position 0",
        {.act = Act::Scroll, .bottom = {-5, 45}, .bottomAfter = {0, 600}});
    // The guard tests for below 0, so a view starting exactly at 0 keeps its range, here an odd
    // width that a reset would replace.
    row("scroll at position 0 exactly", {.act = Act::Scroll, .bottom = {0, 537.5}});
    row("scroll to higher positions", {.act = Act::Scroll, .bottom = {200, 800}});
    row("scroll below value 0", {.act = Act::Scroll, .left = {-20, 280}, .leftAfter = {0, 300}});
    // The value axis is reset to State.YMax and not to a fixed 300.
    row("scroll below value 0 with YMax 5000",
        {.act = Act::Scroll, .left = {-20, 280}, .yMax = 5000, .leftAfter = {0, 5000}});
    row("scroll at value 0 exactly", {.act = Act::Scroll, .left = {0, 250}});
    row("scroll to higher values", {.act = Act::Scroll, .left = {50, 350}});
    row("scroll below both", {.act = Act::Scroll,
                              .bottom = {-10, 590},
                              .left = {-20, 280},
                              .bottomAfter = {0, 600},
                              .leftAfter = {0, 300}});
    // The bottom axis is already reset when the left one fails. There the minimum reaches 0, but
    // the maximum of -100 would lie below it and is refused, so 280 remains.
    row("scroll, negative YMax: left reset refused", {.act = Act::Scroll,
                                                      .bottom = {-10, 590},
                                                      .left = {-20, 280},
                                                      .yMax = -100,
                                                      .bottomAfter = {0, 600},
                                                      .leftAfter = {0, 280},
                                                      .error = MaxRefused});
    // A pan step wider than the plot carries a whole view below 0: the reset sets the
    // maximum first, which is the end that cannot be refused then.
    row("scroll, whole view below position 0", {.act = Act::Scroll,
                                                .bottom = {-706, -107},
                                                .left = {-20, 280},
                                                .bottomAfter = {0, 600},
                                                .leftAfter = {0, 300}});
    row("scroll, whole view below value 0",
        {.act = Act::Scroll, .left = {-350.5, -50.5}, .leftAfter = {0, 300}});
    row("scroll, whole view below value 0 with YMax 5000",
        {.act = Act::Scroll, .left = {-350.5, -50.5}, .yMax = 5000, .leftAfter = {0, 5000}});
    row("scroll, whole views below both", {.act = Act::Scroll,
                                           .bottom = {-706, -107},
                                           .left = {-350.5, -50.5},
                                           .bottomAfter = {0, 600},
                                           .leftAfter = {0, 300}});
    // With the maximum set first, -100 is accepted because it lies above -350.5. The minimum of 0
    // would then lie above the maximum, so this time the minimum is refused and the axis is left
    // half changed.
    row("scroll, whole view below value 0, negative YMax: refused", {.act = Act::Scroll,
                                                                     .left = {-350.5, -50.5},
                                                                     .yMax = -100,
                                                                     .leftAfter = {-350.5, -100},
                                                                     .error = MinRefused});

    // The Y-scale arrows.
    row("up", {.act = Act::Up, .leftAfter = {0, 400}, .yMaxAfter = 400});
    row("down", {.act = Act::Down, .leftAfter = {0, 200}, .yMaxAfter = 200});
    row("up after a value pan",
        {.act = Act::Up, .left = {37.5, 337.5}, .leftAfter = {0, 400}, .yMaxAfter = 400});
    row("down after a value zoom",
        {.act = Act::Down, .left = {100.25, 150.75}, .leftAfter = {0, 200}, .yMaxAfter = 200});
    row("up leaves the position axis",
        {.act = Act::Up, .bottom = {399, 999}, .leftAfter = {0, 400}, .yMaxAfter = 400});
    // One click adds 100, so -250 becomes -150. Going up does not lift the value to the lower
    // limit of 100, and State keeps -150 although the axis refuses it as a maximum. The minimum
    // has moved from 20 to 0 all the same.
    row("up leaving YMax negative refused", {.act = Act::Up,
                                             .left = {20, 300},
                                             .yMax = -250,
                                             .leftAfter = {0, 300},
                                             .yMaxAfter = -150,
                                             .error = MaxRefused});
    row("up from a negative YMax to 50",
        {.act = Act::Up, .yMax = -50, .leftAfter = {0, 50}, .yMaxAfter = 50});
    // Going down does apply the lower limit: -250 - 100 = -350 becomes 100.
    row("down from a negative YMax",
        {.act = Act::Down, .yMax = -250, .leftAfter = {0, 100}, .yMaxAfter = 100});
    // Next to the 32-bit limits the clamp still holds: no wrap-around to the other end.
    row("up from the largest YMax",
        {.act = Act::Up, .yMax = INT32_MAX, .leftAfter = {0, 10000}, .yMaxAfter = 10000});
    row("down from the smallest YMax",
        {.act = Act::Down, .yMax = INT32_MIN, .leftAfter = {0, 100}, .yMaxAfter = 100});
}

void TestNavigation::viewRangeTable() {
    QFETCH(Rule, rule);
    FormFixture fx;
    // The tick takes the entry at SampleNo, and the table goes up to 2000 readings, so the list
    // has to be longer than that.
    fx.write("demo.csv", readingLines(3000));
    // Creation reads YMax from the file, so for that rule it must be there before the form is. The
    // other rules put it into State after creation, which leaves the axes untouched until the
    // event.
    if (rule.act == Act::Create)
        fx.write("settings.ini", settingsWithYMax(rule.yMax));
    if (rule.act == Act::Load)
        fx.write("data.csv", readingLines(rule.readings));
    TForm1& f = create(fx);

    if (rule.act != Act::Create) {
        // An error during the set-up would otherwise be taken for one that the event caused.
        QCOMPARE(fx.errors.join('\n'), QString());
        // A load replaces the readings with those of data.csv, so filling the series beforehand
        // would prove nothing.
        if (rule.act != Act::Load)
            holdReadings(f, rule.readings);
        f.State.YMax = rule.yMax; // as a hand-edited settings file may give it
        f.State.ViewToggle = rule.toggle;
        f.Chart1->setAllowPanning(rule.panBoth ? Chart::Panning::Both : Chart::Panning::None);
        setBottom(f, rule.bottom);
        setLeft(f, rule.left);
        // The run starts once the view is in place. The disabled Start button is the sign that it
        // really runs; without that check the rules for a running form could pass on an idle one.
        if (rule.running) {
            startRun(f);
            QVERIFY(!f.StartButton->isEnabled());
        }
        perform(f, rule.act);
    }

    QCOMPARE(bottomRange(f), rule.bottomAfter);
    QCOMPARE(leftRange(f), rule.leftAfter);
    QCOMPARE(panningAllowed(f), rule.panBothAfter);
    QCOMPARE(f.State.ViewToggle, rule.toggleAfter);
    QCOMPARE(f.State.YMax, rule.yMaxAfter);
    QCOMPARE(fx.errors.join('\n'), rule.error);
}

// ---- Mouse gestures on the chart

void TestNavigation::rightDragPastPositionZeroResets_data() {
    QTest::addColumn<bool>("zoomFirst");
    QTest::newRow("from the newest window") << false;
    QTest::newRow("from a zoom") << true;
}

void TestNavigation::rightDragPastPositionZeroResets() {
    QFETCH(bool, zoomFirst);
    FormFixture fx;
    TForm1& f = create(fx);
    holdReadings(f, 1000);
    QVERIFY(showForm(f));
    f.EndButton->click();
    QCOMPARE(bottomRange(f), (Range{399, 999}));
    const QRect plot = f.Chart1->plotRect();
    if (zoomFirst) {
        // A third of the start window, well away from position 0.
        f.ZeroButton->click();
        // At about 0.6 positions a pixel, 300 pixels from the left edge lie near position 180,
        // which the check for more than 150 below makes sure of.
        const QPoint a(plot.left() + 300, plot.top() + 50);
        drag(f, f.Chart1, Qt::LeftButton, a, {a + QPoint(320, 200)});
        QVERIFY(f.Chart1->isZoomed());
        QVERIFY(bottomRange(f).min > 150);
    }

    QList<Range> afterSteps;
    // Qt calls the slots of a signal in the order they were connected. The form connected its own
    // handler when it was built, so this one runs after the guard and records the range as the
    // guard left it.
    connect(f.Chart1, &Chart::scrolled, &f, [&] { afterSteps << bottomRange(f); });
    const Range before = bottomRange(f);
    const QPoint start(plot.left() + 20, plot.center().y());
    // A short step to the right shows older readings, a long one passes position 0, and a
    // further step from the reset window passes it again.
    drag(f, f.Chart1, Qt::RightButton, start,
         {start + QPoint(10, 0), QPoint(plot.right() - 10, start.y()),
          QPoint(plot.right() - 5, start.y())});

    QCOMPARE(afterSteps.size(), 3);
    QVERIFY(afterSteps[0].min < before.min);
    QVERIFY(afterSteps[0].min > 0);
    // A pan moves the view and keeps its width, also when it starts from a zoom.
    QCOMPARE(afterSteps[0].max - afterSteps[0].min, before.max - before.min);
    QCOMPARE(afterSteps[1], (Range{0, 600}));
    // The last step is just five pixels, but the view already stands at 0, so any move to the
    // right passes it and the reset happens once more.
    QCOMPARE(afterSteps[2], (Range{0, 600}));
    QCOMPARE(bottomRange(f), (Range{0, 600}));
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::panBelowValueZeroResetsValueAxis() {
    FormFixture fx;
    // A YMax other than the default 300 shows that the reset uses the stored value.
    fx.write("settings.ini", settingsWithYMax(500));
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    const QRect plot = f.Chart1->plotRect();
    const QPoint start = plot.center();

    QList<Range> afterSteps;
    connect(f.Chart1, &Chart::scrolled, &f, [&] { afterSteps << leftRange(f); });
    // Down shows higher values, then up past value 0.
    drag(f, f.Chart1, Qt::RightButton, start,
         {start + QPoint(0, 60), start + QPoint(0, 30), start + QPoint(0, -40)});

    // Steps are relative to the one before: 60 down, 30 up, 70 up. The first two leave the minimum
    // above 0, the last ends 40 pixels above the start and so below value 0.
    QCOMPARE(afterSteps.size(), 3);
    QVERIFY(afterSteps[0].min > 0);
    QVERIFY(afterSteps[1].min > 0);
    QVERIFY(afterSteps[1].min < afterSteps[0].min);
    QCOMPARE(afterSteps[2], (Range{0, 500}));
    QCOMPARE(leftRange(f), (Range{0, 500}));
    QCOMPARE(bottomRange(f), (Range{0, 600}));
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::panEndingAtExactlyZeroIsLeftAlone() {
    FormFixture fx;
    TForm1& f = create(fx);
    holdReadings(f, 1000);
    QVERIFY(showForm(f));
    // One position and one value per pixel, so that a whole number of pixels lands on 0.
    const QRect plot0 = f.Chart1->plotRect();
    // The labels of the value axis take room beside the plot, so a new range may change the plot's
    // size. A first range of about the final size is set, the plot is measured again, and after
    // both axes are set a comparison confirms that the measured size still holds.
    setLeft(f, {25, 25.0 + (plot0.bottom() - plot0.top())});
    const QRect plot = f.Chart1->plotRect();
    const int w = plot.right() - plot.left(), h = plot.bottom() - plot.top();
    setBottom(f, {40, 40.0 + w});
    setLeft(f, {25, 25.0 + h});
    QCOMPARE(f.Chart1->plotRect(), plot);

    QSignalSpy steps(f.Chart1, &Chart::scrolled);
    const QPoint start = plot.center();
    // Forty pixels to the right take 40 off the positions and 25 upwards take 25 off the values,
    // so both axes start at exactly 0 and the guard must leave them alone.
    drag(f, f.Chart1, Qt::RightButton, start, {start + QPoint(40, -25)});
    QCOMPARE(steps.count(), 1);
    QCOMPARE(bottomRange(f), (Range{0, double(w)}));
    QCOMPARE(leftRange(f), (Range{0, double(h)}));

    // One pixel further is below 0.
    drag(f, f.Chart1, Qt::RightButton, start, {start + QPoint(1, 0)});
    // One more pixel brings the minimum to -1, and the axis goes back to {0, 600}. The left axis
    // did not move in this drag, so it keeps its range.
    QCOMPARE(bottomRange(f), (Range{0, 600}));
    QCOMPARE(leftRange(f), (Range{0, double(h)}));
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::panStepWiderThanPlotResets_data() {
    QTest::addColumn<bool>("across");
    QTest::addColumn<bool>("up");
    QTest::newRow("to the right") << true << false;
    QTest::newRow("upwards") << false << true;
    QTest::newRow("both") << true << true;
}

void TestNavigation::panStepWiderThanPlotResets() {
    // One fast motion event, longer than the plot is wide (or high), carries the whole view
    // below 0; the guard still brings the axis back to its default range.
    QFETCH(bool, across);
    QFETCH(bool, up);
    FormFixture fx;
    fx.write("settings.ini", settingsWithYMax(500));
    TForm1& f = create(fx);
    holdReadings(f, 1000);
    QVERIFY(showForm(f));
    const QRect plot = f.Chart1->plotRect();
    QList<Range> bottoms, lefts;
    connect(f.Chart1, &Chart::scrolled, &f, [&] {
        bottoms << bottomRange(f);
        lefts << leftRange(f);
    });
    const QPoint start(plot.left() + 5, plot.bottom() - 5);
    // Starting from {0, 600}, a step longer than the plot is wide moves the view by more than 600
    // positions, so its maximum falls below 0 as well. The same holds for the height and the value
    // axis.
    const QPoint step(across ? plot.width() + 200 : 0, up ? -(plot.height() + 100) : 0);
    // The pointer ends outside the window, where the pressed button keeps it with the chart;
    // QTest says so for the move and the release beyond the right edge.
    if (across)
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("occurs outside target window"));
    drag(f, f.Chart1, Qt::RightButton, start, {start + step});

    QCOMPARE(bottoms.size(), 1);
    QCOMPARE(bottoms[0], (Range{0, 600}));
    QCOMPARE(lefts[0], (Range{0, 500}));
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::bottomTestRunsBeforeLeftTestOnEachStep() {
    // With a negative YMax the left reset is refused: the bottom reset must already be done.
    FormFixture fx;
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    // Set after the form is built, so the left axis still shows {0, 300} and the negative value
    // takes effect at the first reset.
    f.State.YMax = -100;
    const QRect plot = f.Chart1->plotRect();
    const QPoint start = plot.center();
    QList<Range> bottoms, lefts;
    connect(f.Chart1, &Chart::scrolled, &f, [&] {
        bottoms << bottomRange(f);
        lefts << leftRange(f);
    });

    drag(f, f.Chart1, Qt::RightButton, start, {start + QPoint(30, -30), start + QPoint(60, -60)});

    QCOMPARE(bottoms.size(), 2);
    QCOMPARE(bottoms[0], (Range{0, 600}));
    QCOMPARE(lefts[0].min, 0.0);
    // The upward pan lowered the maximum below 300 before the guard ran. The guard then sets the
    // minimum to 0 but cannot set the maximum, so the panned maximum stays, and the second step
    // lowers it further.
    QVERIFY(lefts[0].max < 300);
    QCOMPARE(bottoms[1], (Range{0, 600}));
    QCOMPARE(lefts[1].min, 0.0);
    QVERIFY(lefts[1].max < lefts[0].max);
    // One refusal per step: the guard runs on each motion event, not once at the end of the drag.
    QCOMPARE(fx.errors.join('\n'), MaxRefused + '\n' + MaxRefused);
}

void TestNavigation::panNeedsPanningAllowed() {
    FormFixture fx;
    TForm1& f = create(fx);
    holdReadings(f, 1000);
    QVERIFY(showForm(f));
    const QPoint start = f.Chart1->plotRect().center();
    // The double-click both shows the whole series and turns panning off, which is the state the
    // first drag needs.
    doubleClick(f, f.Chart1, start);
    QCOMPARE(bottomRange(f), (Range{0, 1000}));
    QVERIFY(!panningAllowed(f));

    QSignalSpy steps(f.Chart1, &Chart::scrolled);
    drag(f, f.Chart1, Qt::RightButton, start, {start + QPoint(-50, 40)});
    QCOMPARE(steps.count(), 0);
    QCOMPARE(bottomRange(f), (Range{0, 1000}));
    QCOMPARE(leftRange(f), (Range{0, 300}));

    // Back to the newest window: panning works again.
    doubleClick(f, f.Chart1, start);
    QVERIFY(panningAllowed(f));
    drag(f, f.Chart1, Qt::RightButton, start, {start + QPoint(-50, 40)});
    QCOMPARE(steps.count(), 1);
    // Dragging to the left goes to higher positions and dragging down to higher values, so both
    // minimums rise and the guard has no reason to step in.
    QVERIFY(bottomRange(f).min > 399);
    QVERIFY(leftRange(f).min > 0);
}

void TestNavigation::gestureCutByModalWindow_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("errorBox");
    QTest::newRow("pan, error box of a failing tick") << Qt::RightButton << true;
    QTest::newRow("zoom, error box of a failing tick") << Qt::LeftButton << true;
    QTest::newRow("pan, window-modal dialog") << Qt::RightButton << false;
    QTest::newRow("zoom, window-modal dialog") << Qt::LeftButton << false;
}

void TestNavigation::gestureCutByModalWindow() {
    // A modal window opens in the middle of a drag and takes the release; after it closes,
    // the next click and drag act as if the cut gesture had never been.
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, errorBox);
    FormFixture fx;
    fx.write("demo.csv", readingLines(1000) + "x\r\n"); // the tick at SampleNo 1000 fails
    TForm1& f = create(fx);
    holdReadings(f, 1000);
    QVERIFY(showForm(f));
    f.EndButton->click();
    const QRect plot = f.Chart1->plotRect();
    // A picture of the chart before the gesture, to show later that no zoom rectangle was left
    // drawn on it.
    const QImage before = f.Chart1->grab().toImage();
    const QPoint a(plot.left() + 600, plot.top() + 100), b = a + QPoint(150, 120);

    QTest::mousePress(windowOf(f), button, {}, at(f, f.Chart1, a));
    QTest::mouseMove(windowOf(f), at(f, f.Chart1, b));
    const auto releaseInBox = [&] {
        QTest::mouseRelease(windowOf(f), button, {}, at(f, f.Chart1, b)); // never reaches it
    };
    if (errorBox) {
        // The real box, closed from its own event loop once it is up.
        const platform::ErrorSink recorder = platform::setErrorSink({});
        QTimer closer;
        // The tick below does not return while the box is open, so something must close it from
        // inside the box's own event loop. The timer looks every 10 ms until the box is the active
        // modal widget, sends the release while the box still blocks the form, and then closes it.
        connect(&closer, &QTimer::timeout, &f, [&] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                releaseInBox();
                box->done(0);
            }
        });
        closer.start(10);
        emit f.PTimer->timeout();
        platform::setErrorSink(recorder);
        QCOMPARE(f.State.SampleNo, 1000); // the tick failed at its entry
    } else {
        QDialog dialog(&f);
        // open() returns at once, unlike the error box, so the test can wait for the dialog, send
        // the release and close it in plain sequence.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        releaseInBox();
        dialog.close();
    }
    // The cut pan has already moved the view by one step, so the later drag is measured from here
    // and not from 399.
    const Range cutBottom = bottomRange(f);
    if (button == Qt::LeftButton) {
        QCOMPARE(f.Chart1->grab().toImage(), before); // no rectangle left behind
        // A plain click zooms into nothing.
        QTest::mouseClick(windowOf(f), button, {}, at(f, f.Chart1, b + QPoint(40, 40)));
        QCOMPARE(bottomRange(f), cutBottom);
        QCOMPARE(leftRange(f), (Range{0, 300}));
        QVERIFY(!f.Chart1->isZoomed());
    }

    // A 200-pixel drag, from a point far from where the cut one was.
    const QPoint c = a + QPoint(-400, 0), d = c + QPoint(200, 150);
    // Both this range and the scale below have to be worked out before the drag, because the drag
    // changes the axes that the conversions use.
    const Range zoomed{f.Chart1->pixelToX(c.x()), f.Chart1->pixelToX(d.x())};
    const double positions = 200 / (f.Chart1->xToPixel(1) - f.Chart1->xToPixel(0));
    drag(f, f.Chart1, button, c, {d});
    if (button == Qt::LeftButton) {
        QCOMPARE(bottomRange(f), zoomed);
    } else {
        const double moved = cutBottom.min - bottomRange(f).min;
        // The distance must be that of the 200 pixels alone. A pan still holding on to the cut
        // gesture's last point would add the way from there.
        QVERIFY(std::abs(moved - positions) < 1e-6);
        // lround returns a long, and QCOMPARE wants the same type on both sides, hence the suffix.
        QCOMPARE(std::lround(moved), 122l);
    }
}

void TestNavigation::zoomAndUndo() {
    FormFixture fx;
    TForm1& f = create(fx);
    holdReadings(f, 1000);
    QVERIFY(showForm(f));
    f.EndButton->click();
    const QRect plot = f.Chart1->plotRect();
    const QPoint a = plot.topLeft() + QPoint(100, 50), b = a + QPoint(300, 200);
    const Range wantBottom{f.Chart1->pixelToX(a.x()), f.Chart1->pixelToX(b.x())};
    // Pixel rows count downwards while values grow upwards, so the lower corner b gives the
    // minimum.
    const Range wantLeft{f.Chart1->pixelToY(b.y()), f.Chart1->pixelToY(a.y())};
    QSignalSpy steps(f.Chart1, &Chart::scrolled);

    drag(f, f.Chart1, Qt::LeftButton, a, {a + QPoint(150, 100), b});
    QCOMPARE(bottomRange(f), wantBottom);
    QCOMPARE(leftRange(f), wantLeft);

    // Towards the upper left takes the zoom back.
    drag(f, f.Chart1, Qt::LeftButton, b, {a + QPoint(150, 100), a});
    // Undoing returns to the view from before the zoom, here the newest window, and not to the
    // start window.
    QCOMPARE(bottomRange(f), (Range{399, 999}));
    QCOMPARE(leftRange(f), (Range{0, 300}));
    QCOMPARE(steps.count(), 0); // zooming is no scroll
    QCOMPARE(f.State.ViewToggle, false);
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::endAfterPanningPastNewestIsRefused() {
    FormFixture fx;
    TForm1& f = create(fx);
    holdReadings(f, 1000);
    QVERIFY(showForm(f));
    f.EndButton->click();
    const QRect plot = f.Chart1->plotRect();
    // Dragging to the left shows higher positions, past the newest reading.
    const QPoint start(plot.right() - 10, plot.center().y());
    drag(f, f.Chart1, Qt::RightButton, start, {QPoint(plot.left() + 10, start.y())});
    // One drag is not enough: it covers less than the width of the plot, so it moves the view by
    // less than 600 and the minimum from 399 stays below 999. The second one takes it past the
    // newest reading.
    drag(f, f.Chart1, Qt::RightButton, start, {QPoint(plot.left() + 10, start.y())});
    const Range panned = bottomRange(f);
    QVERIFY(panned.min > 999);

    QTest::mouseClick(windowOf(f), Qt::LeftButton, {},
                      at(f, f.EndButton, f.EndButton->rect().center()));
    QCOMPARE(fx.errors.join('\n'), MaxRefused);
    QCOMPARE(bottomRange(f), panned);
    QVERIFY(panningAllowed(f));
}

void TestNavigation::toggleAfterZoomingPastNewestIsRefused() {
    FormFixture fx;
    TForm1& f = create(fx);
    // The smallest number of readings with which the toggle works. The newest position is then
    // 600, the maximum that the way back tries to set.
    holdReadings(f, 601);
    QVERIFY(showForm(f));
    const QRect plot = f.Chart1->plotRect();
    const QPoint middle = plot.center();
    doubleClick(f, f.Chart1, middle);
    QCOMPARE(bottomRange(f), (Range{0, 601}));
    QVERIFY(!panningAllowed(f));

    // Zooming twice into the right end, to beyond position 600.
    const QPoint a(int(f.Chart1->xToPixel(590)), middle.y());
    drag(f, f.Chart1, Qt::LeftButton, a, {QPoint(plot.right() - 1, a.y() + 20)});
    // Rounded up, so that the press falls at 600.1 or to the right of it. The first zoom has
    // stretched the axis enough for a rectangle to fit between there and the right end.
    const QPoint b(int(std::ceil(f.Chart1->xToPixel(600.1))), middle.y());
    drag(f, f.Chart1, Qt::LeftButton, b, {QPoint(plot.right() - 1, b.y() + 20)});
    const Range zoomed = bottomRange(f);
    QVERIFY(zoomed.min > 600);

    doubleClick(f, f.Chart1, middle);
    QCOMPARE(fx.errors.join('\n'), MaxRefused);
    QCOMPARE(bottomRange(f), zoomed);
    QCOMPARE(f.State.ViewToggle, false); // flipped before the refusal
    QVERIFY(!panningAllowed(f));         // and panning was not reached

    // The next double-click is a whole-series one again.
    doubleClick(f, f.Chart1, middle);
    QCOMPARE(bottomRange(f), (Range{0, 601}));
    QCOMPARE(f.State.ViewToggle, true);
    QVERIFY(!panningAllowed(f));
    // Still the one refusal from before: showing the whole series from a zoom beyond position 600
    // adds no error.
    QCOMPARE(fx.errors.size(), 1);
}

void TestNavigation::doubleClickToggles() {
    FormFixture fx;
    TForm1& f = create(fx);
    holdReadings(f, 1000);
    QVERIFY(showForm(f));
    QSignalSpy steps(f.Chart1, &Chart::scrolled);
    const QPoint middle = f.Chart1->plotRect().center();

    doubleClick(f, f.Chart1, middle);
    QCOMPARE(bottomRange(f), (Range{0, 1000}));
    QCOMPARE(f.State.ViewToggle, true);
    QVERIFY(!panningAllowed(f));
    doubleClick(f, f.Chart1, middle);
    QCOMPARE(bottomRange(f), (Range{399, 999}));
    QCOMPARE(f.State.ViewToggle, false);
    QVERIFY(panningAllowed(f));

    // Neither double-click was taken for a pan or a zoom.
    QCOMPARE(leftRange(f), (Range{0, 300}));
    QVERIFY(!f.Chart1->isZoomed());
    QCOMPARE(steps.count(), 0);
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::doubleClickDuringRunChangesNothing() {
    FormFixture fx;
    fx.write("demo.csv", readingLines(1500));
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    startRun(f);
    play(f, 1000);
    // Positions 0 to 600 fit the start window; the 399 readings from 601 to 999 each move it by
    // one, which gives {399, 999}.
    QCOMPARE(bottomRange(f), (Range{399, 999}));

    doubleClick(f, f.Chart1, f.Chart1->plotRect().center());
    QCOMPARE(bottomRange(f), (Range{399, 999}));
    QCOMPARE(leftRange(f), (Range{0, 300}));
    QCOMPARE(f.State.ViewToggle, false);
    QVERIFY(panningAllowed(f));
    QVERIFY(!f.Chart1->isZoomed());

    // After Stop the same double-click toggles.
    f.StopButton->click();
    doubleClick(f, f.Chart1, f.Chart1->plotRect().center());
    QCOMPARE(bottomRange(f), (Range{0, 1000}));
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::doubleClickOnControlsOverChart_data() {
    QTest::addColumn<QString>("control");
    for (const char* name : {"Panel1", "PLabel", "maxLabel", "avgLabel", "minLabel", "ZeroButton",
                             "EndButton", "SpinButton1"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestNavigation::doubleClickOnControlsOverChart() {
    QFETCH(QString, control);
    FormFixture fx;
    TForm1& f = create(fx);
    holdReadings(f, 1000);
    QVERIFY(showForm(f));
    QWidget* w = controlOnChart(f, control);
    QVERIFY(w);
    // A point of the control itself, not of a control lying on it.
    QPoint local = w->rect().center();
    // The middle of the panel may be covered by one of the controls on it, so a point near its
    // corner is used, and the childAt check confirms that the panel itself is hit.
    if (w == f.Panel1)
        local = QPoint(20, 20);
    QCOMPARE(f.Chart1->childAt(w->mapTo(f.Chart1, local)), w);

    QSignalSpy dbl(f.Chart1, &Chart::dblClick);
    doubleClick(f, w, local);
    QCOMPARE(dbl.count(), 0);
    QCOMPARE(f.State.ViewToggle, false);
    QVERIFY(panningAllowed(f));
    // Zero and End act on the clicks and may move the view, so no fixed range can be expected for
    // all controls. What must not appear is the range that the chart's toggle would give.
    QVERIFY(bottomRange(f) != (Range{0, 1000}));
    QVERIFY(!f.Chart1->isZoomed());
}

void TestNavigation::dragsStartingOnControlsOverChart_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::MouseButton>("button");
    // ZeroButton lies left of the plot area.
    for (const char* name : {"Panel1", "EndButton", "SpinButton1"}) {
        QTest::addRow("%s, right", name) << QString::fromLatin1(name) << Qt::RightButton;
        QTest::addRow("%s, left", name) << QString::fromLatin1(name) << Qt::LeftButton;
    }
}

void TestNavigation::dragsStartingOnControlsOverChart() {
    // A drag that starts on a control lying over the plot area is that control's, not a pan
    // or a zoom of the chart below it.
    QFETCH(QString, control);
    QFETCH(Qt::MouseButton, button);
    FormFixture fx;
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    QWidget* w = controlOnChart(f, control);
    // Where a control lies depends on the layout, so the starting point is searched for, and a
    // control with no free pixel over the plot skips its row.
    const std::optional<QPoint> start = pointOverPlot(f, w);
    if (!start)
        QSKIP("the control does not lie over the plot area");
    const QPoint chartStart = w->mapTo(f.Chart1, *start);
    QCOMPARE(f.Chart1->childAt(chartStart), w);

    QSignalSpy steps(f.Chart1, &Chart::scrolled);
    // Towards the lower right (a zoom, were it the chart's), within the window.
    const QPoint end(std::min(chartStart.x() + 120, f.width() - 1), chartStart.y() + 100);
    // The points are in chart coordinates, but the events go to the window, which delivers them to
    // the control under the press. A short move first and a long one after it would start a pan or
    // a zoom if the chart received them.
    drag(f, f.Chart1, button, chartStart, {chartStart + QPoint(4, 4), end});
    QCOMPARE(steps.count(), 0);
    QVERIFY(!f.Chart1->isZoomed());
    QCOMPARE(bottomRange(f), (Range{0, 600}));
    QCOMPARE(leftRange(f), (Range{0, 300}));
}

void TestNavigation::spinButtonRepeatsWhileHeld_data() {
    QTest::addColumn<bool>("up");
    QTest::addColumn<std::int32_t>("limit");
    QTest::newRow("up") << true << std::int32_t(10000);
    QTest::newRow("down") << false << std::int32_t(100);
}

void TestNavigation::spinButtonRepeatsWhileHeld() {
    QFETCH(bool, up);
    QFETCH(std::int32_t, limit);
    FormFixture fx;
    // From 8500 it takes fifteen clicks up to reach 10000, and from 1500 fourteen down to reach
    // 100, which leaves room to watch plain steps before the limit comes in.
    fx.write("settings.ini", settingsWithYMax(up ? 8500 : 1500));
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    platform::SpinButton* spin = f.SpinButton1;
    const QPoint arrow = (up ? spin->upRect() : spin->downRect()).center();
    const std::int32_t start = f.State.YMax;
    const std::int32_t step = up ? 100 : -100;
    QList<std::int32_t> seen;
    // Connected after the form's own handler, so it sees YMax as already changed by the click: the
    // first entry is 8600 when going up.
    connect(spin, up ? &platform::SpinButton::upClick : &platform::SpinButton::downClick, &f,
            [&] { seen << f.State.YMax; });

    QTest::mousePress(windowOf(f), Qt::LeftButton, {}, at(f, spin, arrow));
    QCOMPARE(f.State.YMax, start); // nothing on the press itself
    // Held: the click repeats.
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= 4, 5000);
    const qsizetype held = seen.size();
    QTest::mouseRelease(windowOf(f), Qt::LeftButton, {}, at(f, spin, arrow));
    // The release over the arrow is one click more (a late repeat may still come first); then
    // the repeats stop.
    QVERIFY(seen.size() >= held + 1);
    const qsizetype released = seen.size();
    // Three repeat intervals without another click show that the repeating has ended.
    QTest::qWait(3 * platform::SpinButton::repeatMs);
    QCOMPARE(seen.size(), released);

    for (qsizetype i = 0; i < seen.size(); ++i)
        QCOMPARE(seen[i], start + step * std::int32_t(i + 1));
    QCOMPARE(f.State.YMax, start + step * std::int32_t(seen.size()));
    QCOMPARE(leftRange(f), (Range{0, double(f.State.YMax)}));

    // Held long enough, the clamp holds the limit.
    QTest::mousePress(windowOf(f), Qt::LeftButton, {}, at(f, spin, arrow));
    QTRY_COMPARE_WITH_TIMEOUT(f.State.YMax, limit, 5000);
    const qsizetype atLimit = seen.size();
    // Waits for two more clicks after the limit is reached, so that the checks below show the
    // limit holding and not just being touched.
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= atLimit + 2, 5000);
    QTest::mouseRelease(windowOf(f), Qt::LeftButton, {}, at(f, spin, arrow));
    QCOMPARE(f.State.YMax, limit);
    QCOMPARE(leftRange(f), (Range{0, double(limit)}));
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::spinButtonNeverTakesFocus() {
    FormFixture fx;
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    f.activateWindow();
    // Focus exists only in an active window, so without this wait focusWidget() could be null.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.Edit2->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f.Edit2);

    platform::SpinButton* spin = f.SpinButton1;
    QTest::mouseClick(windowOf(f), Qt::LeftButton, {}, at(f, spin, spin->upRect().center()));
    QTest::mouseClick(windowOf(f), Qt::LeftButton, {}, at(f, spin, spin->downRect().center()));
    // One click up and one down cancel out. This shows that the button did act, though it took no
    // focus.
    QCOMPARE(f.State.YMax, 300);
    QCOMPARE(QApplication::focusWidget(), f.Edit2);
    QCOMPARE(spin->focusPolicy(), Qt::NoFocus);
    // Nor can the keyboard reach it.
    for (int i = 0; i < 40; ++i) {
        QVERIFY(QApplication::focusWidget());
        // The key goes to whichever widget has the focus at that moment, so each press carries on
        // along the tab chain from the last stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != spin);
    }
}

// ---- Scenarios

void TestNavigation::endAfterPlaying_data() {
    QTest::addColumn<int>("readings");
    QTest::addColumn<Range>("after");
    QTest::newRow("599") << 599 << Range{0, 600};
    QTest::newRow("600") << 600 << Range{-1, 599};
    QTest::newRow("1000") << 1000 << Range{399, 999};
}

void TestNavigation::endAfterPlaying() {
    QFETCH(int, readings);
    QFETCH(Range, after);
    FormFixture fx;
    // Ten entries more than are played, so the run does not come to the end of the list.
    fx.write("demo.csv", readingLines(readings + 10));
    TForm1& f = create(fx);
    startRun(f);
    play(f, readings);
    f.StopButton->click();
    QCOMPARE(f.State.SampleNo, readings);
    // After 1000 ticks the view already stands at the newest window, so End would change nothing
    // to see. Going to the start first makes its effect visible.
    f.ZeroButton->click();
    QCOMPARE(bottomRange(f), (Range{0, 600}));
    f.EndButton->click();
    QCOMPARE(bottomRange(f), after);
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::toggleAfterPlaying_data() {
    QTest::addColumn<int>("readings");
    QTest::addColumn<Range>("first");
    QTest::addColumn<bool>("firstPanning");
    QTest::addColumn<Range>("second");
    // At 600 readings both double-clicks do nothing and panning stays on; at 601 the first one
    // shows the whole series and the second goes back.
    QTest::newRow("600") << 600 << Range{0, 600} << true << Range{0, 600};
    QTest::newRow("601") << 601 << Range{0, 601} << false << Range{0, 600};
}

void TestNavigation::toggleAfterPlaying() {
    QFETCH(int, readings);
    QFETCH(Range, first);
    QFETCH(bool, firstPanning);
    QFETCH(Range, second);
    FormFixture fx;
    fx.write("demo.csv", readingLines(readings + 10));
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    startRun(f);
    play(f, readings);
    f.StopButton->click();
    const QPoint middle = f.Chart1->plotRect().center();

    doubleClick(f, f.Chart1, middle);
    QCOMPARE(bottomRange(f), first);
    QCOMPARE(panningAllowed(f), firstPanning);
    // The flag and panning go in opposite directions: the whole-series view has the flag set and
    // panning off.
    QCOMPARE(f.State.ViewToggle, !firstPanning);
    doubleClick(f, f.Chart1, middle);
    QCOMPARE(bottomRange(f), second);
    QVERIFY(panningAllowed(f));
    QCOMPARE(f.State.ViewToggle, false);
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::zeroDuringRunThenTicks() {
    FormFixture fx;
    fx.write("demo.csv", readingLines(2100));
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    startRun(f);
    play(f, 2000);
    QCOMPARE(bottomRange(f), (Range{1399, 1999}));

    QTest::mouseClick(windowOf(f), Qt::LeftButton, {},
                      at(f, f.ZeroButton, f.ZeroButton->rect().center()));
    QCOMPARE(bottomRange(f), (Range{0, 600}));
    play(f, 1);
    // The new reading is at position 2000, far beyond the edge, yet the view advances by one
    // position from where Zero put it.
    QCOMPARE(bottomRange(f), (Range{1, 601}));
    play(f, 1);
    QCOMPARE(bottomRange(f), (Range{2, 602}));
    QVERIFY(!f.StartButton->isEnabled());
    QCOMPARE(fx.errors.join('\n'), QString());
}

// Plays `readings` readings in a run, stops, and double-clicks the chart at `at`: the
// whole-series view with panning off.
static void showWholeSeriesAfterRun(TForm1& f, int readings, QPoint at) {
    startRun(f);
    play(f, readings);
    // A double-click during a run does nothing, so the run has to be stopped first. The caller
    // must also have played more than 600 readings with the toggle still off.
    f.StopButton->click();
    // Here the name at is the point passed in; it hides the helper function of the same name.
    doubleClick(f, f.Chart1, at);
}

void TestNavigation::wholeSeriesKeptThroughNewRun() {
    FormFixture fx;
    fx.write("demo.csv", readingLines(1100));
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    const QPoint middle = f.Chart1->plotRect().center();
    showWholeSeriesAfterRun(f, 1000, middle);
    QCOMPARE(bottomRange(f), (Range{0, 1000}));

    startRun(f);
    play(f, 1); // position 1000 is the right edge
    QCOMPARE(bottomRange(f), (Range{0, 1000}));
    play(f, 1);
    // The view keeps the width of 1000 that the toggle gave it and now moves along with the
    // readings, while the toggle and panning stay as they were.
    QCOMPARE(bottomRange(f), (Range{1, 1001}));
    play(f, 1);
    QCOMPARE(bottomRange(f), (Range{2, 1002}));
    QVERIFY(!panningAllowed(f));
    QCOMPARE(f.State.ViewToggle, true);

    // Panning stays off through the run.
    drag(f, f.Chart1, Qt::RightButton, middle, {middle + QPoint(80, 0)});
    QCOMPARE(bottomRange(f), (Range{2, 1002}));
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::clearAfterToggle() {
    FormFixture fx;
    fx.write("demo.csv", readingLines(1100));
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    const QPoint middle = f.Chart1->plotRect().center();
    showWholeSeriesAfterRun(f, 1000, middle);
    QCOMPARE(bottomRange(f), (Range{0, 1000}));

    // Sent to the button itself, with no mapping through the form's window.
    QTest::mouseClick(f.ClearButton, Qt::LeftButton);
    QCOMPARE(bottomRange(f), (Range{0, 600}));
    QVERIFY(!panningAllowed(f));
    QCOMPARE(f.State.ViewToggle, true);

    startRun(f);
    play(f, 700);
    f.StopButton->click();
    // After 700 readings the view is already {99, 699}, the same range that the toggle is about to
    // set. From the start window the change can be seen.
    f.ZeroButton->click();
    // The toggle goes on from where it was: to the newest window, panning allowed.
    doubleClick(f, f.Chart1, middle);
    QCOMPARE(bottomRange(f), (Range{99, 699}));
    QVERIFY(panningAllowed(f));
    QCOMPARE(f.State.ViewToggle, false);
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::yScaleClicks_data() {
    QTest::addColumn<std::int32_t>("settings");
    QTest::addColumn<bool>("up");
    QTest::addColumn<std::int32_t>("after");
    // A click adds or takes 100 and then applies the limits: 9950 + 100 is cut to 10000, and 150 -
    // 100 is raised to 100. The rows for 10050 and 50 start outside the limits and come back
    // inside with one click.
    QTest::newRow("300 up") << 300 << true << 400;
    QTest::newRow("300 down") << 300 << false << 200;
    QTest::newRow("9950 up") << 9950 << true << 10000;
    QTest::newRow("10000 up stays") << 10000 << true << 10000;
    QTest::newRow("150 down") << 150 << false << 100;
    QTest::newRow("100 down stays") << 100 << false << 100;
    QTest::newRow("10050 up") << 10050 << true << 10000;
    QTest::newRow("10050 down") << 10050 << false << 9950;
    QTest::newRow("50 down") << 50 << false << 100;
    QTest::newRow("50 up") << 50 << true << 150;
}

void TestNavigation::yScaleClicks() {
    QFETCH(std::int32_t, settings);
    QFETCH(bool, up);
    QFETCH(std::int32_t, after);
    FormFixture fx;
    fx.write("settings.ini", settingsWithYMax(settings));
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    // The value from the settings reaches the axis as it is, also 10050 or 50, which lie outside
    // what the arrows allow.
    QCOMPARE(leftRange(f), (Range{0, double(settings)}));

    platform::SpinButton* spin = f.SpinButton1;
    QTest::mouseClick(windowOf(f), Qt::LeftButton, {},
                      at(f, spin, (up ? spin->upRect() : spin->downRect()).center()));
    QCOMPARE(f.State.YMax, after);
    QCOMPARE(leftRange(f), (Range{0, double(after)}));
    QCOMPARE(bottomRange(f), (Range{0, 600}));
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::yClickAfterGesture_data() {
    QTest::addColumn<bool>("zoom");
    QTest::addColumn<bool>("up");
    QTest::newRow("pan, up") << false << true;
    QTest::newRow("pan, down") << false << false;
    QTest::newRow("zoom, up") << true << true;
    QTest::newRow("zoom, down") << true << false;
}

void TestNavigation::yClickAfterGesture() {
    QFETCH(bool, zoom);
    QFETCH(bool, up);
    FormFixture fx;
    TForm1& f = create(fx);
    QVERIFY(showForm(f));
    const QPoint middle = f.Chart1->plotRect().center();
    if (zoom)
        drag(f, f.Chart1, Qt::LeftButton, middle, {middle + QPoint(120, 80)});
    else
        drag(f, f.Chart1, Qt::RightButton, middle, {middle + QPoint(0, 70)});
    QVERIFY(leftRange(f).min > 0);
    // Taken after the gesture, since a zoom changes the positions too. The click on the arrow has
    // to leave this range alone.
    const Range bottom = bottomRange(f);

    platform::SpinButton* spin = f.SpinButton1;
    QTest::mouseClick(windowOf(f), Qt::LeftButton, {},
                      at(f, spin, (up ? spin->upRect() : spin->downRect()).center()));
    // The step counts from the stored YMax of 300, not from the panned or zoomed range that the
    // axis shows.
    const double yMax = up ? 400 : 200;
    QCOMPARE(leftRange(f), (Range{0, yMax}));
    QCOMPARE(bottomRange(f), bottom);
    QCOMPARE(fx.errors.join('\n'), QString());
}

void TestNavigation::fitsTheValueAxis_data() {
    QTest::addColumn<Range>("view");
    QTest::addColumn<std::int32_t>("yMax");   // from the settings
    QTest::addColumn<std::int32_t>("fitted"); // and stored at the close
    // 1200 readings of 0..249 with a peak of 1234 at 300 and one of 5000 at 900.
    QTest::newRow("start window") << Range{0, 600} << 300 << 1300;
    QTest::newRow("newer readings") << Range{600, 1200} << 300 << 5100;
    // The view takes in positions 302 to 899 and so misses both peaks, at 300 and 900. With a
    // stored YMax of 8000, in the next row, the axis has to shrink to fit.
    QTest::newRow("a zoom between the peaks") << Range{301.5, 899.5} << 300 << 300;
    QTest::newRow("a zoom between the peaks, from a high YMax")
        << Range{301.5, 899.5} << 8000 << 300;
    QTest::newRow("past the newest reading: nothing in view") << Range{1300, 1900} << 700 << 700;
}

// A double-click on the value axis' labels fits the axis to the readings in view, as the spin
// button would set it; the chart's own double-click does not come.
void TestNavigation::fitsTheValueAxis() {
    QFETCH(Range, view);
    QFETCH(std::int32_t, yMax);
    QFETCH(std::int32_t, fitted);
    FormFixture fx;
    fx.write("settings.ini", settingsWithYMax(yMax));
    TForm1& f = create(fx);
    for (int i = 0; i < 1200; ++i)
        f.Series1->add(i == 300 ? 1234 : i == 900 ? 5000 : i % 250);
    f.State.SampleNo = 1200;
    QVERIFY(showForm(f));
    setBottom(f, view);
    // A range that no fit would give. It shows that the axis is set even where YMax stays at 300,
    // and that it is left alone when no reading is in view.
    setLeft(f, {-50, 20});
    QSignalSpy toggles(f.Chart1, &Chart::dblClick);
    const QRect plot = f.Chart1->plotRect();
    // Eight pixels left of the plot area, on the labels of the value axis. This is still the chart
    // widget, so its ordinary double-click signal could come and is counted to show that it does
    // not.
    doubleClick(f, f.Chart1, QPoint(plot.left() - 8, plot.center().y()));
    QCOMPARE(toggles.size(), 0);
    QCOMPARE(f.State.YMax, fitted);
    // The newest reading is at position 1199, so a view starting at 1300 holds none, and both YMax
    // and the axis must stay as they are.
    const bool inView = view.min < 1200;
    QCOMPARE(leftRange(f), inView ? (Range{0, double(fitted)}) : (Range{-50, 20}));
    QCOMPARE(bottomRange(f), view);
    QVERIFY(fx.errors.isEmpty());
    // Has to run before the file is read, as the fitted value is stored when the form is asked to
    // close.
    QVERIFY(f.queryClose());
    QVERIFY(test::readFile(fx.path("settings.ini")).contains("YMax=" + QByteArray::number(fitted)));
}

// Creates the application object before the tests run, which widgets require.
QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
