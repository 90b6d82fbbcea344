// The colour pickers and "Default": which elements each colour paints, seen in the drawn
// window; what a confirmed or cancelled dialog leaves; the dialog's custom colours over a run;
// and that nothing of the dialog ever reaches a file.

#include "form_fixture.h"
#include "window_pixels.h"

#include "app/color_scheme.h"
#include "platform/chart/chart.h"
#include "platform/widgets/color.h"
#include "platform/widgets/color_dialog.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/label.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/tabbed_notebook.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFrame>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace lumetra;
using lumetra::platform::ColorDialog;
using lumetra::platform::fromQColor;
using lumetra::test::FormFixture;
using lumetra::test::hasColour;
using lumetra::test::hasInk;
using lumetra::test::inWindow;
using lumetra::test::pixelAt;
using lumetra::test::render;
using lumetra::test::shownRect;

// The five swatches, in the order of the scheme's table.
enum class Swatch { Panel, Graph, Grid, Values, Osd };
Q_DECLARE_METATYPE(Swatch)
Q_DECLARE_METATYPE(lumetra::SchemeColor)
Q_DECLARE_METATYPE(QList<lumetra::Element>)

namespace {

// The five colours of the scheme, in the order of the swatches' table.
struct Scheme {
    QColor panel, graph, grid, values, osd;
};

const Scheme Defaults = {QColor(0, 0, 0), QColor(0, 0xFF, 0), QColor(0xC0, 0xC0, 0xC0),
                         QColor(0xFF, 0xFF, 0xFF), QColor(0, 0xFF, 0)};
// Five colours that occur nowhere else in the window, so that each element's pixels tell
// which colour painted them.
const Scheme Distinct = {QColor(0x20, 0x10, 0x60), QColor(0xFF, 0x40, 0x00),
                         QColor(0x70, 0x70, 0xF0), QColor(0xF0, 0xE0, 0x30),
                         QColor(0x30, 0xF0, 0xE0)};

platform::Shape* swatch(TForm1& f, Swatch s) {
    switch (s) {
    case Swatch::Panel:
        return f.PanelShape;
    case Swatch::Graph:
        return f.GraphShape;
    case Swatch::Grid:
        return f.GridShape;
    case Swatch::Values:
        return f.ValuesShape;
    case Swatch::Osd:
        break;
    }
    return f.OSDShape;
}

QColor& colourOf(Scheme& scheme, Swatch s) {
    switch (s) {
    case Swatch::Panel:
        return scheme.panel;
    case Swatch::Graph:
        return scheme.graph;
    case Swatch::Grid:
        return scheme.grid;
    case Swatch::Values:
        return scheme.values;
    case Swatch::Osd:
        break;
    }
    return scheme.osd;
}

QByteArray settingsWith(const Scheme& s) {
    auto key = [](const char* name, const QColor& c) {
        return QByteArray(name) + '=' + QByteArray::number(fromQColor(c)) + "\r\n";
    };
    return "[COLOR]\r\n" + key("panel", s.panel) + key("graph", s.graph) + key("grid", s.grid) +
           key("values", s.values) + key("OSD", s.osd);
}

// Runs every dialog through `answer` while it lives, and counts the dialogs.
class DialogScript {
public:
    explicit DialogScript(std::function<bool(QColorDialog&)> answer) : answer_(std::move(answer)) {
        old_ = ColorDialog::setRunner([this](QColorDialog& d) {
            ++opened;
            return answer_(d);
        });
    }
    ~DialogScript() { ColorDialog::setRunner(old_); }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    int opened = 0;

private:
    std::function<bool(QColorDialog&)> answer_;
    ColorDialog::Runner old_;
};

// A dialog answered with OK on the colour c.
std::function<bool(QColorDialog&)> choose(const QColor& c) {
    return [c](QColorDialog& d) {
        d.setCurrentColor(c);
        return true;
    };
}

// A window after start-up with a few readings plotted at 150, on the "Color" page.
TForm1& prepare(FormFixture& fx, const QByteArray& settings = {}) {
    if (!settings.isEmpty())
        fx.write("settings.ini", settings);
    QByteArray demo;
    for (int i = 0; i < 30; ++i)
        demo += "150\r\n";
    fx.write("demo.csv", demo);
    TForm1& f = fx.create();
    for (int i = 0; i < 20; ++i)
        f.PTimerTimer(&f);
    f.TabbedNotebook1->setPageIndex(0);
    f.show();
    if (!QTest::qWaitForWindowExposed(&f))
        qFatal("window not shown");
    return f;
}

void releaseOn(platform::Shape* s, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(s, button, mods, QPoint(s->width() - 3, s->height() / 2));
}

// Checks that every element of the scheme shows its colour, in the drawn window where it can
// be seen and in its property where it cannot (hidden axis lines, the transparent Label12).
void checkPainted(TForm1& f, const Scheme& want, const char* when) {
    f.RXShape->show();
    const QImage img = render(f);
    platform::Chart& c = *f.Chart1;
    auto at = [&](double position, double value) {
        return QPoint(int(std::lround(c.xToPixel(position))), int(std::lround(c.yToPixel(value))));
    };
    auto around = [](QPoint p, int r) { return QRect(p - QPoint(r, r), p + QPoint(r, r)); };
    auto expect = [&](bool ok, const char* element) {
        if (!ok)
            QTest::qFail(qPrintable(QStringLiteral("%1: %2").arg(when, element)), __FILE__,
                         __LINE__);
        return ok;
    };
    const QColor panel = test::plain(want.panel);

    // The panel colour: the plot area, the chart around it, the strip, the value labels'
    // background (their top rows, above the digits).
    if (!expect(pixelAt(img, at(150, 255)) == panel, "plot area") ||
        !expect(pixelAt(img, {35, 3}) == panel, "chart outside the plot") ||
        !expect(pixelAt(img, {200, 8}) == panel, "value strip"))
        return;
    for (platform::Label* l : {f.PLabel, f.maxLabel, f.avgLabel, f.minLabel})
        if (!expect(pixelAt(img, shownRect(l).topLeft()) == panel, "value label background"))
            return;
    if (!expect(f.Label12->palette().color(QPalette::Window) == want.panel, "Label12") ||
        !expect(c.backColor() == want.panel && c.color() == want.panel, "chart colours") ||
        !expect(c.leftAxis().axisPenColor() == want.panel &&
                    c.topAxis().axisPenColor() == want.panel &&
                    c.bottomAxis().axisPenColor() == want.panel,
                "axis lines"))
        return;

    // The graph colour: the line through the readings.
    if (!expect(hasColour(img, around(at(10, 150), 1), want.graph), "series line") ||
        !expect(f.Series1->seriesColor() == want.graph, "series colour"))
        return;

    // The grid colour: a vertical and a horizontal grid line.
    if (!expect(hasColour(img, around(at(300, 255), 1), want.grid), "vertical grid line") ||
        !expect(hasColour(img, around(at(450, 100), 1), want.grid), "horizontal grid line"))
        return;

    // The values colour: the labels left of the plot and below it.
    const QRect plot = c.plotRect();
    if (!expect(hasInk(img, QRect(0, plot.top() + 10, plot.left(), plot.height() - 40), want.values,
                       want.panel),
                "left axis labels") ||
        !expect(hasInk(img, QRect(plot.left() + 50, plot.bottom() + 1, 500, 20), want.values,
                       want.panel),
                "bottom axis labels"))
        return;

    // The OSD colour: the digits of the four value labels and the blinker.
    for (platform::Label* l : {f.PLabel, f.maxLabel, f.avgLabel, f.minLabel})
        if (!expect(hasInk(img, shownRect(l), want.osd, want.panel), "value label text"))
            return;
    if (!expect(pixelAt(img, shownRect(f.RXShape).center()) == test::plain(want.osd), "RXShape"))
        return;

    // Each swatch shows its colour, and the scheme holds it.
    Scheme held = {platform::toQColor(f.State.PanelColor), platform::toQColor(f.State.GraphColor),
                   platform::toQColor(f.State.GridColor), platform::toQColor(f.State.ValuesColor),
                   platform::toQColor(f.State.OSDColor)};
    Scheme wanted = want;
    for (Swatch s : {Swatch::Panel, Swatch::Graph, Swatch::Grid, Swatch::Values, Swatch::Osd}) {
        platform::Shape* sw = swatch(f, s);
        const QColor w = colourOf(wanted, s);
        if (!expect(sw->brushColor() == w, "swatch brush") ||
            !expect(pixelAt(img, shownRect(sw).center()) == test::plain(w), "swatch drawn") ||
            !expect(colourOf(held, s) == w, "scheme colour"))
            return;
    }
}

QStringList filesUnder(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// Points the user's home and configuration folders at `home` (the cache elsewhere, so that a
// font cache does not count), for this process and the ones it starts.
void useUserFolders(const QString& home, const QString& cache) {
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home + "/.local/state").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cache.toLocal8Bit());
}

// Answers the next modal colour dialog with `act` once `ready` holds, polling every 20 ms. Each
// poll hands the answer on to the next one, so that nothing is left holding it once answered.
void answerRealDialog(
    std::function<void(QColorDialog&)> act, std::function<bool()> ready = [] { return true; }) {
    struct Answer {
        std::function<void(QColorDialog&)> act;
        std::function<bool()> ready;
    };
    const auto poll = [](const auto& self, std::shared_ptr<const Answer> answer, int ms) -> void {
        QTimer::singleShot(ms, [self, answer] {
            auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (d != nullptr && d->isVisible() && answer->ready()) {
                answer->act(*d);
                return;
            }
            self(self, answer, 20);
        });
    };
    poll(poll, std::make_shared<const Answer>(Answer{std::move(act), std::move(ready)}), 0);
}

// The child process of noFileOutsideSettings: a whole run of the pickers, the real dialog
// included, as the program makes it; it ends, and Qt's exit handlers run, before the parent
// looks at the folders.
int runDialogsAndExit(int argc, char** argv) {
    QApplication app(argc, argv);
    ColorDialog::isolateFromUserSettings();
    platform::installFontSubstitutes();
    {
        FormFixture fx;
        TForm1& f = prepare(fx);
        {
            DialogScript script([](QColorDialog& d) {
                for (int i = 0; i < ColorDialog::customCount; ++i)
                    QColorDialog::setCustomColor(i, QColor(i * 10, 100, 200));
                d.setCurrentColor(QColor(1, 2, 3));
                return true;
            });
            releaseOn(f.GridShape);
            releaseOn(f.ValuesShape);
        }
        answerRealDialog([](QColorDialog& d) {
            QColorDialog::setCustomColor(3, QColor(9, 9, 9));
            d.setCurrentColor(QColor(4, 5, 6));
            d.accept();
        });
        releaseOn(f.OSDShape);
        answerRealDialog([](QColorDialog& d) { d.reject(); });
        releaseOn(f.GraphShape);
        if (f.ColorDialog1->customColors()[3] != QColor(9, 9, 9) ||
            f.State.OSDColor != fromQColor(QColor(4, 5, 6))) {
            std::fprintf(stderr, "the dialogs did not run as scripted\n");
            return 2;
        }
    }
    return 0;
}

} // namespace

class TestColorPickers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void schemeElements_data();
    void schemeElements();
    void schemePaintsEveryElementOnce();
    void startUpPaintsEachElement_data();
    void startUpPaintsEachElement();
    void releaseOpensTheDialogOnTheSwatchColour_data();
    void releaseOpensTheDialogOnTheSwatchColour();
    void okPaintsExactlyItsElements_data();
    void okPaintsExactlyItsElements();
    void cancelChangesNothing();
    void defaultRestoresTheDefaults();
    void swatchesReactOnlyWhileTheNotebookIsEnabled();
    void customColoursLiveForOneRun();
    void realDialogAnsweredWhileARunGoesOn();
    void noFileOutsideSettings();
};

// Which colour paints what, with no window: each colour its swatch first, then its further
// elements in the order they are painted.
void TestColorPickers::schemeElements_data() {
    using E = Element;
    QTest::addColumn<SchemeColor>("color");
    QTest::addColumn<platform::TColor>("defaultColor");
    QTest::addColumn<QList<Element>>("elements");
    QTest::newRow("panel") << SchemeColor::Panel << 0x000000
                           << QList<E>{E::PanelShapeBrush, E::ChartBackColor, E::Panel1Color,
                                       E::Label12Color,    E::ChartColor,     E::LeftAxisLine,
                                       E::TopAxisLine,     E::BottomAxisLine};
    QTest::newRow("graph") << SchemeColor::Graph << 0x00FF00
                           << QList<E>{E::GraphShapeBrush, E::SeriesColor};
    QTest::newRow("grid") << SchemeColor::Grid << 0xC0C0C0
                          << QList<E>{E::GridShapeBrush, E::LeftAxisGrid, E::BottomAxisGrid};
    QTest::newRow("values") << SchemeColor::Values << 0xFFFFFF
                            << QList<E>{E::ValuesShapeBrush, E::LeftAxisLabels,
                                        E::BottomAxisLabels};
    QTest::newRow("OSD") << SchemeColor::OSD << 0x00FF00
                         << QList<E>{E::OSDShapeBrush, E::RXShapeBrush, E::maxLabelFont,
                                     E::avgLabelFont,  E::minLabelFont, E::PLabelFont};
}

void TestColorPickers::schemeElements() {
    QFETCH(SchemeColor, color);
    QFETCH(platform::TColor, defaultColor);
    QFETCH(QList<Element>, elements);
    const std::span<const Element> painted = elementsPainted(color);
    QCOMPARE(QList<Element>(painted.begin(), painted.end()), elements);

    // A colour set in the state is the one its elements get; Default brings its default back.
    PlotState state;
    setSchemeColor(state, color, 0x123456);
    QCOMPARE(schemeColor(state, color), 0x123456);
    QList<Element> paintedWithIt;
    for (const Paint& p : schemePaints(state))
        if (p.color == 0x123456)
            paintedWithIt << p.element;
    std::sort(elements.begin(), elements.end());
    std::sort(paintedWithIt.begin(), paintedWithIt.end());
    QCOMPARE(paintedWithIt, elements);
    setDefaultScheme(state);
    QCOMPARE(schemeColor(state, color), defaultColor);
}

// Start-up and Default paint every element exactly once: the five swatches first, then colour
// by colour.
void TestColorPickers::schemePaintsEveryElementOnce() {
    PlotState state;
    for (SchemeColor c : SchemeColors)
        setSchemeColor(state, c, int(c) + 1);
    const std::vector<Paint> paints = schemePaints(state);
    QList<Element> seen;
    int lastColor = 0;
    for (std::size_t i = 0; i < paints.size(); ++i) {
        const Paint& p = paints[i];
        QVERIFY(!seen.contains(p.element));
        seen << p.element;
        const SchemeColor c = SchemeColor(p.color - 1);
        if (i < SchemeColors.size()) {
            QCOMPARE(p.element, elementsPainted(c).front());
        } else {
            QVERIFY(p.color >= lastColor);
            lastColor = p.color;
        }
    }
    QCOMPARE(seen.size(), qsizetype(Element::PLabelFont) + 1);
}

void TestColorPickers::initTestCase() {
    ColorDialog::isolateFromUserSettings();
    platform::installFontSubstitutes();
}

void TestColorPickers::startUpPaintsEachElement_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("distinct");
    QTest::newRow("defaults") << QByteArray() << false;
    QTest::newRow("from settings.ini") << settingsWith(Distinct) << true;
}

void TestColorPickers::startUpPaintsEachElement() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, distinct);
    FormFixture fx;
    TForm1& f = prepare(fx, settings);
    checkPainted(f, distinct ? Distinct : Defaults, "after start-up");
    QVERIFY(fx.errors.isEmpty());
}

void TestColorPickers::releaseOpensTheDialogOnTheSwatchColour_data() {
    QTest::addColumn<Swatch>("which");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::newRow("Panel, left") << Swatch::Panel << Qt::LeftButton << Qt::KeyboardModifiers();
    QTest::newRow("Graph, right") << Swatch::Graph << Qt::RightButton << Qt::KeyboardModifiers();
    QTest::newRow("Grid, middle") << Swatch::Grid << Qt::MiddleButton << Qt::KeyboardModifiers();
    QTest::newRow("Values, shift-left")
        << Swatch::Values << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("OSD, ctrl-right")
        << Swatch::Osd << Qt::RightButton << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void TestColorPickers::releaseOpensTheDialogOnTheSwatchColour() {
    QFETCH(Swatch, which);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, mods);
    FormFixture fx;
    TForm1& f = prepare(fx, settingsWith(Distinct));
    Scheme start = Distinct;
    QColor openedOn;
    bool ownDialog = false, alpha = true;
    QWidget* over = nullptr;
    DialogScript script([&](QColorDialog& d) {
        openedOn = d.currentColor();
        ownDialog = d.testOption(QColorDialog::DontUseNativeDialog);
        alpha = d.testOption(QColorDialog::ShowAlphaChannel);
        over = d.parentWidget();
        d.setCurrentColor(Qt::red); // changed in the dialog, then cancelled
        return false;
    });
    releaseOn(swatch(f, which), button, mods);
    QCOMPARE(script.opened, 1);
    QCOMPARE(openedOn, colourOf(start, which));
    QVERIFY(ownDialog);
    QVERIFY(!alpha);
    QCOMPARE(over, &f);
    checkPainted(f, Distinct, "after cancel");

    // A release after the pointer has left the swatch opens nothing.
    platform::Shape* s = swatch(f, which);
    QTest::mousePress(s, button, mods, QPoint(2, 2));
    QTest::mouseRelease(s, button, mods, QPoint(s->width() + 5, 2));
    QCOMPARE(script.opened, 1);
}

void TestColorPickers::okPaintsExactlyItsElements_data() {
    QTest::addColumn<Swatch>("which");
    QTest::addColumn<QColor>("chosen");
    QTest::newRow("Panel") << Swatch::Panel << QColor(0x50, 0x00, 0x20);
    QTest::newRow("Graph") << Swatch::Graph << QColor(0xFF, 0x00, 0xC0);
    QTest::newRow("Grid") << Swatch::Grid << QColor(0x90, 0x30, 0x10);
    QTest::newRow("Values") << Swatch::Values << QColor(0xA0, 0xFF, 0xA0);
    QTest::newRow("OSD") << Swatch::Osd << QColor(0xFF, 0x80, 0xFF);
    QTest::newRow("Graph, the same colour again") << Swatch::Graph << Distinct.graph;
}

void TestColorPickers::okPaintsExactlyItsElements() {
    QFETCH(Swatch, which);
    QFETCH(QColor, chosen);
    FormFixture fx;
    TForm1& f = prepare(fx, settingsWith(Distinct));
    DialogScript script(choose(chosen));
    releaseOn(swatch(f, which));
    QCOMPARE(script.opened, 1);
    Scheme want = Distinct;
    colourOf(want, which) = chosen;
    checkPainted(f, want, "after OK");
    if (QTest::currentTestFailed())
        return;
    // The run goes on in the new colours.
    for (int i = 0; i < 3; ++i)
        f.PTimerTimer(&f);
    checkPainted(f, want, "after more readings");
}

void TestColorPickers::cancelChangesNothing() {
    FormFixture fx;
    TForm1& f = prepare(fx, settingsWith(Distinct));
    const auto customBefore = f.ColorDialog1->customColors();
    DialogScript script([](QColorDialog& d) {
        d.setCurrentColor(QColor(0x12, 0x34, 0x56));
        QColorDialog::setCustomColor(0, QColor(0x12, 0x34, 0x56));
        return false;
    });
    for (Swatch s : {Swatch::Panel, Swatch::Graph, Swatch::Grid, Swatch::Values, Swatch::Osd})
        releaseOn(swatch(f, s));
    QCOMPARE(script.opened, 5);
    checkPainted(f, Distinct, "after five cancelled dialogs");
    QVERIFY(f.ColorDialog1->customColors() == customBefore);
}

void TestColorPickers::defaultRestoresTheDefaults() {
    FormFixture fx;
    TForm1& f = prepare(fx, settingsWith(Distinct));
    {
        DialogScript script(choose(QColor(0x11, 0x22, 0x33)));
        releaseOn(f.GridShape);
    }
    QTest::mouseClick(f.DefSetButton, Qt::LeftButton);
    checkPainted(f, Defaults, "after Default");
    if (QTest::currentTestFailed())
        return;
    // Closing writes the defaults.
    QVERIFY(f.queryClose());
    const QByteArray ini = test::readFile(fx.path("settings.ini"));
    for (const char* line :
         {"panel=0", "graph=65280", "grid=12632256", "values=16777215", "OSD=65280"})
        QVERIFY2(ini.contains(line), line);
}

void TestColorPickers::swatchesReactOnlyWhileTheNotebookIsEnabled() {
    FormFixture fx;
    TForm1& f = prepare(fx, settingsWith(Distinct));
    DialogScript script(choose(QColor(0x44, 0x44, 0x44)));
    QTest::mouseClick(f.CheckBoxSet, Qt::LeftButton);
    QVERIFY(!f.TabbedNotebook1->isEnabled());
    for (Swatch s : {Swatch::Panel, Swatch::Graph, Swatch::Grid, Swatch::Values, Swatch::Osd})
        releaseOn(swatch(f, s));
    QTest::mouseClick(f.DefSetButton, Qt::LeftButton);
    QCOMPARE(script.opened, 0);
    checkPainted(f, Distinct, "with the notebook disabled");
    if (QTest::currentTestFailed())
        return;

    QTest::mouseClick(f.CheckBoxSet, Qt::LeftButton);
    releaseOn(f.GridShape);
    QCOMPARE(script.opened, 1);
    QCOMPARE(f.GridShape->brushColor(), QColor(0x44, 0x44, 0x44));
}

void TestColorPickers::customColoursLiveForOneRun() {
    const QColor white(Qt::white);
    const QColor kept(0x10, 0x80, 0x40), dropped(0x80, 0x10, 0x40);
    auto customs = [] {
        QList<QColor> c;
        for (int i = 0; i < ColorDialog::customCount; ++i)
            c << QColorDialog::customColor(i);
        return c;
    };
    const QList<QColor> empty(ColorDialog::customCount, white);
    {
        FormFixture fx;
        TForm1& f = prepare(fx);
        {
            // The first dialog of the run offers sixteen empty slots; one is defined there,
            // and the dialog is confirmed.
            QList<QColor> offered;
            DialogScript script([&](QColorDialog& d) {
                offered = customs();
                QColorDialog::setCustomColor(0, kept);
                d.setCurrentColor(kept);
                return true;
            });
            releaseOn(f.GridShape);
            QCOMPARE(script.opened, 1);
            QCOMPARE(offered, empty);
        }
        QCOMPARE(f.ColorDialog1->customColors()[0], kept);
        {
            // Another picker offers it again; a slot defined in a cancelled dialog is lost.
            QList<QColor> offered;
            DialogScript script([&](QColorDialog&) {
                offered = customs();
                QColorDialog::setCustomColor(1, dropped);
                return false;
            });
            releaseOn(f.ValuesShape);
            QCOMPARE(script.opened, 1);
            QCOMPARE(offered.value(0), kept);
        }
        {
            QList<QColor> offered;
            DialogScript script([&](QColorDialog&) {
                offered = customs();
                return false;
            });
            releaseOn(f.OSDShape);
            QCOMPARE(script.opened, 1);
            QCOMPARE(offered.value(0), kept);
            QCOMPARE(offered.value(1), white);
        }
        QCOMPARE(f.ColorDialog1->customColors()[1], white);
    }
    // The next start offers empty slots again.
    FormFixture fx;
    TForm1& f = prepare(fx);
    QList<QColor> offered;
    DialogScript script([&](QColorDialog&) {
        offered = customs();
        return false;
    });
    releaseOn(f.PanelShape);
    QCOMPARE(script.opened, 1);
    QCOMPARE(offered, empty);
}

void TestColorPickers::realDialogAnsweredWhileARunGoesOn() {
    FormFixture fx;
    TForm1& f = prepare(fx, settingsWith(Distinct));
    f.StartButtonClick(&f);
    const int before = f.State.SampleNo;
    QColor openedOn;
    bool shown = false;
    QElapsedTimer clock;
    clock.start();
    // The real dialog, modal over the window: ticks go on while it is open. It is answered
    // after two more readings (or after five seconds, and the check below then fails).
    answerRealDialog(
        [&](QColorDialog& d) {
            openedOn = d.currentColor();
            shown = d.isModal() && d.isVisible();
            d.setCurrentColor(QColor(0x77, 0x22, 0x99));
            d.accept();
        },
        [&] { return f.State.SampleNo >= before + 2 || clock.elapsed() > 5000; });
    releaseOn(f.OSDShape);
    QVERIFY(shown);
    QCOMPARE(openedOn, Distinct.osd);
    QVERIFY(f.State.SampleNo >= before + 2);
    f.StopButtonClick(&f);
    Scheme want = Distinct;
    want.osd = QColor(0x77, 0x22, 0x99);
    checkPainted(f, want, "after the real dialog's OK");
    if (QTest::currentTestFailed())
        return;

    // Closed by its cancel button's action: nothing changes.
    answerRealDialog([](QColorDialog& d) {
        d.setCurrentColor(Qt::red);
        d.reject();
    });
    releaseOn(f.PanelShape);
    checkPainted(f, want, "after the real dialog's cancel");
}

void TestColorPickers::noFileOutsideSettings() {
    QTemporaryDir home, cache;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    env.insert("XDG_STATE_HOME", home.path() + "/.local/state");
    env.insert("XDG_CACHE_HOME", cache.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--run-dialogs-and-exit"});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(filesUnder(home.path()), QStringList());
}

int main(int argc, char** argv) {
    if (argc == 2 && qstrcmp(argv[1], "--run-dialogs-and-exit") == 0)
        return runDialogsAndExit(argc, argv);

    // This process too keeps its hands off the user's folders: they point at an empty
    // temporary folder from before the application object exists, which must still be empty
    // once it is gone.
    QTemporaryDir home, cache;
    useUserFolders(home.path(), cache.path());
    int result = 0;
    {
        QApplication app(argc, argv);
        QTEST_SET_MAIN_SOURCE_PATH
        TestColorPickers tests;
        result = QTest::qExec(&tests, argc, argv);
    }
    const QStringList written = filesUnder(home.path());
    if (!written.isEmpty()) {
        std::fprintf(stderr, "FAIL: written in the user's folders: %s\n",
                     qPrintable(written.join(", ")));
        result = 1;
    }
    return result;
}

#include "tst_color_pickers.moc"
