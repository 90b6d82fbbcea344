// The main window as the user sees it: its frame, what shows of each control, the notebook and
// its pages, the keyboard order, the enabled states, the value labels and the fonts.

#include "form_fixture.h"
#include "window_pixels.h"

#include "app/layout.h"

#include "platform/chart/chart.h"
#include "platform/widgets/check_box.h"
#include "platform/widgets/color_dialog.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/label.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/speed_button.h"
#include "platform/widgets/spin_button.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/tabbed_notebook.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegion>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <optional>

using namespace lumetra;
using lumetra::test::FormFixture;
using lumetra::test::hasColour;
using lumetra::test::pixelAt;
using lumetra::test::plain;
using lumetra::test::render;
using lumetra::test::shownRect;
using lumetra::test::shownRectInside;

namespace {

using Named = QList<QPair<QString, QWidget*>>;

// Every control of the window that the user can see or reach, by name, as the layout table
// lists them.
Named namedControls(TForm1& f) {
    Named all;
    for (const layout::Control& c : layout::windowLayout())
        if (c.store != nullptr)
            if (auto* w = f.findChild<QWidget*>(QString::fromLatin1(c.name)))
                all.append({QString::fromLatin1(c.name), w});
    return all;
}

QWidget* control(TForm1& f, const QString& name) {
    for (const auto& [n, w] : namedControls(f))
        if (n == name)
            return w;
    qFatal("no control %s", qPrintable(name));
}

// The named control that w is, or is part of (an editor inside a spin edit, the notebook's
// tab row).
QString nameOf(TForm1& f, const QWidget* w) {
    const Named all = namedControls(f);
    for (; w != nullptr; w = w->parentWidget())
        for (const auto& [n, c] : all)
            if (c == w)
                return n;
    return QStringLiteral("(none)");
}

platform::Label* valueLabel(TForm1& f, const QString& name) {
    return qobject_cast<platform::Label*>(control(f, name));
}

// The object that a row of the layout table made.
QObject* made(TForm1& f, const layout::Control& c) {
    if (c.parent == nullptr)
        return &f;
    return f.findChild<QObject*>(QString::fromLatin1(c.name));
}

// The notebook page that w lies on, or -1.
int pageOf(TForm1& f, const QWidget* w) {
    for (int i = 0; i < f.TabbedNotebook1->pageCount(); ++i)
        if (f.TabbedNotebook1->page(i)->isAncestorOf(w))
            return i;
    return -1;
}

// Whether a lies above b where they overlap: at the first parent they share, the child holding
// a comes after the one holding b.
bool liesAbove(const QWidget* a, const QWidget* b) {
    if (a == b || a->isAncestorOf(b) || b->isAncestorOf(a))
        return false;
    for (const QWidget* pa = a; pa->parentWidget() != nullptr; pa = pa->parentWidget())
        for (const QWidget* pb = b; pb->parentWidget() != nullptr; pb = pb->parentWidget())
            if (pa->parentWidget() == pb->parentWidget()) {
                const QObjectList& z = pa->parentWidget()->children();
                return z.indexOf(pa) > z.indexOf(pb);
            }
    return false;
}

// The part of w that shows in the window: what its parents leave in view, less every control
// of the table that lies above it.
QRegion uncovered(TForm1& f, QWidget* w) {
    QRegion region(shownRect(w));
    for (const auto& [name, other] : namedControls(f))
        if (other->isVisible() && liesAbove(other, w))
            region -= shownRect(other);
    return region;
}

// The text that a row's kind shows, as the window holds it.
QString shownText(QObject* o, layout::Kind kind) {
    switch (kind) {
    case layout::Kind::Form:
        return static_cast<QWidget*>(o)->windowTitle();
    case layout::Kind::ComboBox:
        return static_cast<QComboBox*>(o)->currentText();
    case layout::Kind::Memo:
        return QString::fromStdString(
            std::string(static_cast<platform::Memo*>(o)->lines().line(0)));
    case layout::Kind::Page: {
        auto* nb = static_cast<platform::TabbedNotebook*>(o->parent());
        for (int i = 0; i < nb->pageCount(); ++i)
            if (nb->page(i) == o)
                return nb->pageTitle(i);
        return {};
    }
    default:
        return o->property("text").toString();
    }
}

} // namespace

// Where a row of the fonts table finds its font.
using FontOf = QFont (*)(TForm1&);
Q_DECLARE_METATYPE(FontOf)

class TestLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windowHasAFixedSize();
    void scaleThatFitsTheScreen_data();
    void scaleThatFitsTheScreen();
    void notebookPages();
    void whatShowsOfTheChartControls();
    void checkBoxSetLiesOverTheTabRow();
    void tabOrder_data();
    void tabOrder();
    void uncheckedSettingsDisableTheNotebookOnly();
    void valueLabelsGrowToTheLeft_data();
    void valueLabelsGrowToTheLeft();
    void captionsFitTheirPlaces();
    void fontsAtTheirPixelHeights_data();
    void fontsAtTheirPixelHeights();
    void glyphsShowOnlyTheirTriangles();
    void chartAsBuilt();
    void tableMatchesTheWindow_data();
    void tableMatchesTheWindow();
    void siblingsStackInTableOrder();
    void windowShowsTheProgramIcon();
    void comboBoxesDropDownTheirItems_data();
    void comboBoxesDropDownTheirItems();
    void boxesShowTheDesktopFont_data();
    void boxesShowTheDesktopFont();
    void inputBoxInTheFreeAreaOfItsPage();
};

void TestLayout::initTestCase() {
    platform::installFontSubstitutes();
}

void TestLayout::windowHasAFixedSize() {
    FormFixture fx;
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.size(), QSize(1016, 712));
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.windowTitle(), QStringLiteral("Lumetra"));
    const Qt::WindowFlags flags = f.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::MSWindowsFixedSizeDialogHint);

    // A resize leaves the size as it is; minimising works.
    f.resize(1200, 800);
    QCOMPARE(f.size(), QSize(1016, 712));
    f.showMinimized();
    QCoreApplication::processEvents();
    QVERIFY(f.isMinimized());
}

void TestLayout::scaleThatFitsTheScreen_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("available"); // device pixels
    QTest::addColumn<double>("fitting");
    QTest::newRow("1 on 1920 x 1080") << 1.0 << QSize(1920, 1080) << 1.0;
    QTest::newRow("1.25 fits 1920 x 1080") << 1.25 << QSize(1920, 1080) << 1.25;
    QTest::newRow("1.5 on 1920 x 1080") << 1.5 << QSize(1920, 1080) << 1.375;
    QTest::newRow("2 on 2560 x 1440") << 2.0 << QSize(2560, 1440) << 1.875;
    QTest::newRow("2 on a narrow screen") << 2.0 << QSize(1600, 2400) << 1.5;
    QTest::newRow("2 on 3840 x 2160") << 2.0 << QSize(3840, 2160) << 2.0;
    QTest::newRow("never below 1") << 1.5 << QSize(800, 600) << 1.0;
    QTest::newRow("1 on a small screen stays") << 1.0 << QSize(800, 600) << 1.0;
}

void TestLayout::scaleThatFitsTheScreen() {
    QFETCH(double, scale);
    QFETCH(QSize, available);
    QFETCH(double, fitting);
    QCOMPARE(fittingScale(scale, available), fitting);
}

void TestLayout::notebookPages() {
    FormFixture fx;
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    platform::TabbedNotebook& nb = *f.TabbedNotebook1;
    QCOMPARE(nb.pageCount(), 3);
    QCOMPARE((QStringList{nb.pageTitle(0), nb.pageTitle(1), nb.pageTitle(2)}),
             (QStringList{"Color", "Port", "Other"}));

    // It opens on "Other": its controls show, those of the other pages do not.
    QCOMPARE(nb.pageIndex(), 2);
    QCOMPARE(nb.tabBar()->currentIndex(), 2);
    for (QWidget* w : {static_cast<QWidget*>(f.TimerEdit), static_cast<QWidget*>(f.PCheckBox),
                       static_cast<QWidget*>(f.ShiftSpinEdit), static_cast<QWidget*>(f.Label11)})
        QVERIFY(w->isVisible());
    QVERIFY(!f.PanelShape->isVisible());
    QVERIFY(!f.PortBox->isVisible());

    // The tabs read from left to right, none of them under the "Settings" check box.
    QTabBar* tabs = nb.tabBar();
    for (int i = 0; i < 3; ++i) {
        const QRect tab = test::inWindow(tabs, tabs->tabRect(i));
        QVERIFY2(!tab.intersects(f.CheckBoxSet->geometry()), qPrintable(tabs->tabText(i)));
        QVERIFY(tab.right() < f.CheckBoxSet->x());
        if (i > 0)
            QVERIFY(tabs->tabRect(i - 1).right() < tabs->tabRect(i).left());
    }

    // A click on a tab shows its page.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QCOMPARE(nb.pageIndex(), 0);
    QVERIFY(f.PanelShape->isVisible());
    QVERIFY(!f.TimerEdit->isVisible());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(nb.pageIndex(), 1);
    QVERIFY(f.PortBox->isVisible());

    // Every page fills the area below the tab row.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(nb.page(i)->geometry(), QRect(4, 24, 305, 61));
}

void TestLayout::whatShowsOfTheChartControls() {
    FormFixture fx;
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QImage img = render(f);

    // The chart is one column wider than the window.
    QCOMPARE(f.Chart1->width(), 1017);
    QCOMPARE(shownRect(f.Chart1), QRect(0, 0, 1016, 610));

    // Of the value strip only a strip across the top of the chart shows, with its left and
    // bottom bevel: a light left column, a dark bottom row, then the chart.
    QCOMPARE(shownRect(f.Panel1), QRect(QPoint(62, 0), QPoint(1015, 18)));
    const QColor panel = pixelAt(img, {300, 8});
    QCOMPARE(panel, QColor(Qt::black));
    const QColor light = plain(f.Panel1->palette().color(QPalette::Light));
    const QColor dark = plain(f.Panel1->palette().color(QPalette::Dark));
    QVERIFY(light != panel && dark != panel);
    QCOMPARE(pixelAt(img, {62, 8}), light);
    QCOMPARE(pixelAt(img, {300, 18}), dark);
    QCOMPARE(pixelAt(img, {300, 19}), panel); // the chart's own black, below the strip
    QVERIFY(pixelAt(img, {300, 17}) == panel);

    // The value labels show their rows 3 to 21 only, so the digits stand in the strip.
    for (platform::Label* l : {f.PLabel, f.maxLabel, f.avgLabel, f.minLabel}) {
        const QRect shown = shownRectInside(l);
        QCOMPARE(shown.top(), 3);
        QCOMPARE(shown.bottom(), 21);
        QCOMPARE(shown.width(), l->width());
        QVERIFY2(test::hasInk(img, shownRect(l), QColor(0x00, 0xFF, 0x00), Qt::black),
                 qPrintable(l->text()));
    }
    // Label12 keeps one row in view, the strip's bottom row.
    QCOMPARE(shownRectInside(f.Label12), QRect(0, 0, 952, 1));
    QCOMPARE(shownRect(f.Label12).top(), 18);

    // SpinButton1 and the strip overlap by two columns, the strip lying above.
    const QRect spin = shownRect(f.SpinButton1);
    QCOMPARE(spin & shownRect(f.Panel1), QRect(62, 0, 2, 19));
    QCOMPARE(pixelAt(img, {62, 3}), light);
    QCOMPARE(pixelAt(img, {63, 3}), panel);
    QVERIFY(pixelAt(img, {61, 3}) != panel);

    // The blinker and the current value sit at the strip's right end.
    QCOMPARE(shownRect(f.RXShape), QRect(QPoint(958, 4), QPoint(967, 13)));
    QCOMPARE(shownRect(f.PLabel).right(), 1009);
    // The navigation buttons sit in the chart's bottom corners.
    QCOMPARE(shownRect(f.ZeroButton), QRect(6, 587, 15, 15));
    QCOMPARE(shownRect(f.EndButton), QRect(995, 587, 15, 15));
}

void TestLayout::checkBoxSetLiesOverTheTabRow() {
    FormFixture fx;
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QRect box = f.CheckBoxSet->geometry();
    const QRect nb = f.TabbedNotebook1->geometry();
    // A control of the window, not of the notebook, lying over the notebook's top-right
    // corner, within the height of the tab row.
    QCOMPARE(f.CheckBoxSet->parentWidget(), &f);
    QVERIFY(box.contains(nb.topRight()));
    QCOMPARE(box.top(), nb.top());
    QVERIFY(box.bottom() < nb.top() + platform::TabbedNotebook::tabRowHeight);
    const QObjectList& z = f.children();
    QVERIFY(z.indexOf(f.CheckBoxSet) > z.indexOf(f.TabbedNotebook1));
    QVERIFY(f.CheckBoxSet->isChecked());
    // It is drawn whole: the notebook draws nothing over it.
    QCOMPARE(shownRect(f.CheckBoxSet), box);
}

void TestLayout::tabOrder_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("order");
    const QStringList head = {"StartButton", "Chart1", "ClearButton", "StopButton",
                              "ImgButton",   "Edit2",  "Edit3",       "TabbedNotebook1"};
    const QStringList tail = {"CheckBoxSet", "SaveDataButton", "LoadDataButton", "StartButton"};
    QTest::newRow("Color") << 0
                           << head + QStringList{"DefSetButton", "PanelShape", "ValuesShape",
                                                 "GraphShape",   "GridShape",  "OSDShape"} +
                                  tail;
    QTest::newRow("Port") << 1
                          << head + QStringList{"PortBox", "BitRateBox",  "SpinEdit1",
                                                "Edit1",   "CalButtonTX", "CalButtonRX"} +
                                 tail;
    QTest::newRow("Other")
        << 2 << head + QStringList{"TimerEdit", "PCheckBox", "ShiftSpinEdit", "InputBox"} + tail;
}

void TestLayout::tabOrder() {
    QFETCH(int, page);
    QFETCH(QStringList, order);
    FormFixture fx;
    TForm1& f = fx.create();
    f.TabbedNotebook1->setPageIndex(page);
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.StartButton->setFocus(Qt::TabFocusReason);
    QStringList seen{nameOf(f, QApplication::focusWidget())};
    while (seen.size() < order.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << nameOf(f, QApplication::focusWidget());
    }
    QCOMPARE(seen, order);
}

void TestLayout::uncheckedSettingsDisableTheNotebookOnly() {
    FormFixture fx;
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    for (int page : {2, 0}) {
        f.TabbedNotebook1->setPageIndex(page);
        QTest::mouseClick(f.CheckBoxSet, Qt::LeftButton);
        QVERIFY(!f.CheckBoxSet->isChecked());
        for (const auto& [name, w] : namedControls(f)) {
            const bool inNotebook = w == f.TabbedNotebook1 || f.TabbedNotebook1->isAncestorOf(w);
            QVERIFY2(w->isEnabled() == !inNotebook, qPrintable(name));
        }
        QVERIFY(!f.TabbedNotebook1->tabBar()->isEnabled());

        QTest::mouseClick(f.CheckBoxSet, Qt::LeftButton);
        QVERIFY(f.CheckBoxSet->isChecked());
        for (const auto& [name, w] : namedControls(f))
            QVERIFY2(w->isEnabled(), qPrintable(name));
    }
}

void TestLayout::valueLabelsGrowToTheLeft_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rightEdge");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("grown");
    QTest::newRow("PLabel") << "PLabel" << 948 << "0"
                            << "123456789";
    QTest::newRow("maxLabel") << "maxLabel" << 790 << "max: 0"
                              << "max: 123456789";
    QTest::newRow("avgLabel") << "avgLabel" << 626 << "avg: 0"
                              << "avg: 123456789";
    QTest::newRow("minLabel") << "minLabel" << 462 << "min: 0"
                              << "min: 10000";
}

void TestLayout::valueLabelsGrowToTheLeft() {
    QFETCH(QString, name);
    QFETCH(int, rightEdge);
    QFETCH(QString, initial);
    QFETCH(QString, grown);
    FormFixture fx;
    fx.write("demo.csv", "123456789\r\n");
    TForm1& f = fx.create();
    platform::Label* l = valueLabel(f, name);

    // The text fits exactly, and the right edge stays put whatever the text.
    auto check = [&](const QString& text) {
        QCOMPARE(l->text(), text);
        QCOMPARE(l->x() + l->width(), rightEdge);
        QCOMPARE(l->width(), l->textWidth());
        QCOMPARE(l->y(), 11);
        QCOMPARE(l->height(), 24);
    };
    check(initial);
    if (QTest::currentTestFailed())
        return;
    const int initialWidth = l->width();

    f.StartButtonClick(&f);
    f.PTimerTimer(&f);
    check(grown);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(l->width() > initialWidth);

    const int grownWidth = l->width();

    // Clear puts short texts in: the labels shrink towards their right edges.
    f.ClearButtonClick(&f);
    check(QStringLiteral("0000"));
    QVERIFY(l->width() < grownWidth);
}

void TestLayout::captionsFitTheirPlaces() {
    FormFixture fx;
    TForm1& f = fx.create();
    // Each caption ends before the control it names, and shows its whole text.
    const QList<QPair<platform::Label*, QWidget*>> captions = {
        {f.Label6, f.PanelShape},  {f.Label7, f.GraphShape},    {f.Label8, f.GridShape},
        {f.Label9, f.ValuesShape}, {f.Label10, f.OSDShape},     {f.Label1, f.PortBox},
        {f.Label2, f.BitRateBox},  {f.Label11, f.ShiftSpinEdit}};
    for (const auto& [caption, named] : captions) {
        QVERIFY2(caption->geometry().right() < named->x(), qPrintable(caption->text()));
        QCOMPARE(caption->width(), caption->textWidth());
        QVERIFY(caption->fontMetrics().height() <= caption->height());
    }
    for (QCheckBox* box : {f.CheckBoxSet, f.PCheckBox})
        QVERIFY2(platform::CheckBox::boxSize + platform::CheckBox::textSpacing +
                         box->fontMetrics().horizontalAdvance(box->text()) <=
                     box->width(),
                 qPrintable(box->text()));
    // PCheckBox serves as TimerEdit's caption: it ends where the spin edit begins.
    QVERIFY(f.PCheckBox->geometry().right() < f.TimerEdit->x());
    for (QPushButton* b :
         {f.StartButton, f.ClearButton, f.StopButton, f.ImgButton, f.SaveDataButton,
          f.LoadDataButton, f.DefSetButton, f.CalButtonTX, f.CalButtonRX})
        QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 8 <= b->width(),
                 qPrintable(b->text()));
}

void TestLayout::fontsAtTheirPixelHeights_data() {
    QTest::addColumn<FontOf>("fontOf");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::newRow("window") << FontOf([](TForm1& f) { return f.font(); }) << "MS Sans Serif" << 11;
    QTest::newRow("edit") << FontOf([](TForm1& f) { return f.Edit2->font(); }) << "MS Sans Serif"
                          << 11;
    QTest::newRow("tabs") << FontOf([](TForm1& f) { return f.TabbedNotebook1->tabBar()->font(); })
                          << "MS Sans Serif" << 11;
    QTest::newRow("page label") << FontOf([](TForm1& f) { return f.Label6->font(); })
                                << "MS Sans Serif" << 11;
    QTest::newRow("strip") << FontOf([](TForm1& f) { return f.Panel1->font(); }) << "MS Sans Serif"
                           << 11;
    QTest::newRow("value label") << FontOf([](TForm1& f) { return f.maxLabel->font(); })
                                 << "MS Sans Serif" << 19;
    QTest::newRow("Start") << FontOf([](TForm1& f) { return f.StartButton->font(); }) << "Arial"
                           << 16;
    QTest::newRow("Save image") << FontOf([](TForm1& f) { return f.ImgButton->font(); }) << "Arial"
                                << 16;
    QTest::newRow("Clear") << FontOf([](TForm1& f) { return f.ClearButton->font(); })
                           << "MS Sans Serif" << 16;
    QTest::newRow("Load data") << FontOf([](TForm1& f) { return f.LoadDataButton->font(); })
                               << "MS Sans Serif" << 16;
    QTest::newRow("axis labels") << FontOf([](TForm1& f) {
        return f.Chart1->leftAxis().labelsFont();
    }) << "Arial" << 11;
}

void TestLayout::fontsAtTheirPixelHeights() {
    QFETCH(FontOf, fontOf);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    FormFixture fx;
    TForm1& f = fx.create();
    const QFont font = fontOf(f);
    const QFontInfo shown(font);
    QCOMPARE(shown.pixelSize(), pixels);
    // Named and drawn in the family or an installed stand-in of about the same widths, not in
    // whatever the system falls back to.
    const auto familyOrStandIn = [&](const QString& name) {
        return name.compare(family, Qt::CaseInsensitive) == 0 ||
               QFont::substitutes(family).contains(name, Qt::CaseInsensitive);
    };
    QVERIFY2(familyOrStandIn(font.family()), qPrintable(font.family()));
    QVERIFY2(familyOrStandIn(shown.family()), qPrintable(shown.family()));
}

void TestLayout::glyphsShowOnlyTheirTriangles() {
    FormFixture fx;
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.ZeroButton->glyph().size(), QSize(14, 14));
    QCOMPARE(f.ZeroButton->glyph().depth(), 8);
    QCOMPARE(f.EndButton->glyph().size(), QSize(14, 14));
    QCOMPARE(f.SpinButton1->upGlyph().size(), QSize(9, 6));
    QCOMPARE(f.SpinButton1->upGlyph().depth(), 16);
    QCOMPARE(f.SpinButton1->downGlyph().size(), QSize(9, 6));

    // Drawn, each glyph leaves out every pixel of its bottom-left pixel's colour, so the
    // button face shows around a black triangle.
    struct Case {
        QWidget* button;
        QImage glyph;
    };
    for (const Case& c :
         {Case{f.ZeroButton, f.ZeroButton->glyph()}, Case{f.EndButton, f.EndButton->glyph()},
          Case{f.SpinButton1, f.SpinButton1->upGlyph()},
          Case{f.SpinButton1, f.SpinButton1->downGlyph()}}) {
        const QImage drawn = c.button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor key = c.glyph.pixelColor(0, c.glyph.height() - 1);
        QVERIFY(!hasColour(drawn, drawn.rect(), key));
        QVERIFY(test::countColour(drawn, drawn.rect(), Qt::black) >= 9);
    }
    // The triangles point the ways the buttons go: the left one's black is left of centre.
    const QImage zero = f.ZeroButton->glyph().convertToFormat(QImage::Format_RGB32);
    const QImage end = f.EndButton->glyph().convertToFormat(QImage::Format_RGB32);
    auto blackColumns = [](const QImage& g) {
        int first = g.width(), last = -1;
        for (int x = 0; x < g.width(); ++x)
            for (int y = 0; y < g.height(); ++y)
                if (QColor(g.pixel(x, y)) == Qt::black) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::pair{first, last};
    };
    // The apex column holds a single black pixel, the base column the most.
    auto blackIn = [](const QImage& g, int x) {
        int n = 0;
        for (int y = 0; y < g.height(); ++y)
            n += QColor(g.pixel(x, y)) == Qt::black ? 1 : 0;
        return n;
    };
    const auto [zFirst, zLast] = blackColumns(zero);
    QVERIFY(blackIn(zero, zFirst) < blackIn(zero, zLast));
    const auto [eFirst, eLast] = blackColumns(end);
    QVERIFY(blackIn(end, eFirst) > blackIn(end, eLast));
}

void TestLayout::chartAsBuilt() {
    FormFixture fx;
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    platform::Chart& c = *f.Chart1;
    QCOMPARE(c.bottomAxis().minimum(), 0.0);
    QCOMPARE(c.bottomAxis().maximum(), 600.0);
    QCOMPARE(c.leftAxis().minimum(), 0.0);
    QCOMPARE(c.leftAxis().maximum(), 300.0);
    QVERIFY(!c.rightAxis().isVisible());
    QVERIFY(!c.topAxis().isVisible());
    QVERIFY(!c.leftAxis().axisPenVisible());
    QVERIFY(!c.bottomAxis().axisPenVisible());
    QVERIFY(c.allowZoom());
    QCOMPARE(c.allowPanning(), platform::Chart::Panning::Both);

    // Margins: 3 % of the height above the plot (its top row lies under the strip's bottom
    // row), 1 % of the width left of the axis labels, none right of the plot.
    const QRect plot = c.plotRect();
    QCOMPARE(plot.top(), 18);
    QCOMPARE(plot.right(), c.width() - 1);
    QVERIFY(plot.left() > 10);

    // Grid lines at every 100 readings and every 10 values, in the grid colour.
    const QImage img = render(f);
    const QColor grid(0xC0, 0xC0, 0xC0);
    const int midY = plot.top() + plot.height() / 2 + 5;
    for (int k = 1; k <= 5; ++k) {
        const int x = int(std::lround(c.xToPixel(100.0 * k)));
        QVERIFY2(hasColour(img, QRect(x - 1, midY, 3, 1), grid), qPrintable(QString::number(k)));
        QVERIFY(!hasColour(img, QRect(x + 20, midY, 1, 1), grid));
    }
    const int midX = int(std::lround(c.xToPixel(150)));
    for (int v = 10; v < 300; v += 10) {
        const int y = int(std::lround(c.yToPixel(v)));
        QVERIFY2(hasColour(img, QRect(midX, y - 1, 1, 3), grid), qPrintable(QString::number(v)));
    }
    // Value labels on the left, position labels below, in white on black.
    QVERIFY(test::hasInk(img, QRect(0, plot.top() + 10, plot.left(), plot.height() - 40), Qt::white,
                         Qt::black));
    QVERIFY(test::hasInk(img, QRect(plot.left() + 50, plot.bottom() + 1, 500, 20), Qt::white,
                         Qt::black));
}

// Every row of the layout table against the window built from it: the parent, the place, the
// text, the font, the colours, the range, and in the drawn window, the pixels: where the row
// puts a control and nothing lies above it, the window shows what the control draws.
void TestLayout::tableMatchesTheWindow_data() {
    QTest::addColumn<QString>("name");
    for (const layout::Control& c : layout::windowLayout())
        QTest::newRow(c.name) << QString::fromLatin1(c.name);
}

void TestLayout::tableMatchesTheWindow() {
    QFETCH(QString, name);
    const layout::Control& c = *layout::findControl(name.toLatin1().constData());
    FormFixture fx;
    TForm1& f = fx.create();
    QObject* o = made(f, c);
    QVERIFY(o != nullptr);
    if (c.parent != nullptr)
        QCOMPARE(o->parent()->objectName(), QString::fromLatin1(c.parent));
    if (c.text != nullptr)
        QCOMPARE(shownText(o, c.kind), QString::fromLatin1(c.text));
    auto* w = qobject_cast<QWidget*>(o);
    if (w == nullptr)
        return; // the timer and the colour dialog have no place

    const QRect rect(c.rect.left, c.rect.top, c.rect.width, c.rect.height);
    auto* label = qobject_cast<platform::Label*>(w);
    if (c.kind == layout::Kind::Form) {
        QCOMPARE(w->size(), rect.size());
    } else if (label != nullptr && label->autoSize()) {
        // Sized to its text from the edge that stays.
        QCOMPARE(w->width(), label->textWidth());
        QCOMPARE(w->y(), rect.y());
        QCOMPARE(w->height(), rect.height());
        if (c.flags & layout::RightJustified)
            QCOMPARE(w->geometry().right(), rect.right());
        else
            QCOMPARE(w->x(), rect.x());
    } else {
        QCOMPARE(w->geometry(), rect);
    }
    if (c.font.family != nullptr && c.kind != layout::Kind::Notebook)
        QCOMPARE(QFontInfo(w->font()).pixelSize(), c.font.pixels);
    if (c.fontColor)
        QCOMPARE(w->palette().color(QPalette::WindowText), platform::toQColor(*c.fontColor));
    if (auto* shape = qobject_cast<platform::Shape*>(w); shape && c.color)
        QCOMPARE(shape->brushColor(), platform::toQColor(*c.color));
    if (auto* spin = qobject_cast<platform::SpinEdit*>(w)) {
        QCOMPARE((QList<int>{spin->minValue(), spin->maxValue(), spin->increment(), spin->value()}),
                 (QList<int>{c.range.min, c.range.max, c.range.step, c.range.value}));
    }
    if (auto* box = qobject_cast<QCheckBox*>(w))
        QCOMPARE(box->isChecked(), bool(c.flags & layout::Checked));
    if (c.flags & layout::Hidden) {
        QVERIFY(w->isHidden());
        return;
    }

    // Its pixels: the page it lies on shown (the blinker too, which start-up hides).
    if (const int page = pageOf(f, w); page >= 0)
        f.TabbedNotebook1->setPageIndex(page);
    f.RXShape->show();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY(w->isVisible());
    const QImage window = render(f);
    // What the control draws by itself: where it fills nothing (a transparent label, the
    // corners of a circle), it stays clear.
    QImage own(w->size(), QImage::Format_ARGB32);
    own.fill(Qt::transparent);
    w->render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
    const QPoint at = w->mapTo(&f, QPoint(0, 0));
    int compared = 0;
    for (const QRect& r : uncovered(f, w))
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb drawn = own.pixel(x - at.x(), y - at.y());
                if (qAlpha(drawn) != 255)
                    continue; // the parent shows through there
                ++compared;
                if ((window.pixel(x, y) | 0xFF000000) != drawn)
                    QFAIL(qPrintable(
                        QStringLiteral("window pixel %1,%2 is not the control's").arg(x).arg(y)));
            }
    QVERIFY2(compared > 0 || c.kind == layout::Kind::Label, "nothing of it shows");
}

// Where controls of one parent overlap, the later row of the table lies above.
void TestLayout::siblingsStackInTableOrder() {
    FormFixture fx;
    TForm1& f = fx.create();
    QHash<QObject*, QList<QWidget*>> byParent;
    for (const layout::Control& c : layout::windowLayout())
        if (auto* w = qobject_cast<QWidget*>(made(f, c)); w != nullptr && w != &f)
            byParent[w->parent()] << w;
    for (auto it = byParent.cbegin(); it != byParent.cend(); ++it)
        for (qsizetype i = 1; i < it.value().size(); ++i)
            QVERIFY2(liesAbove(it.value()[i], it.value()[i - 1]),
                     qPrintable(it.value()[i]->objectName()));
}

// One 32 x 32 picture in 16 colours, the same in the window, the PNG that is installed and the
// icon file that the Windows build puts into the program, which also holds it at four other
// sizes.
void TestLayout::windowShowsTheProgramIcon() {
    FormFixture fx;
    TForm1& f = fx.create();
    const QIcon icon = f.windowIcon();
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage shown = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32);

    const QString resources = QStringLiteral(LUMETRA_RESOURCES_DIR);
    const QImage png(resources + "/lumetra.png");
    QCOMPARE(png.size(), QSize(32, 32));
    QVERIFY(png.colorCount() > 0 && png.colorCount() <= 16);
    QCOMPARE(shown, png.convertToFormat(QImage::Format_RGB32));
    const QImage ico(resources + "/lumetra.ico", "ICO");
    QCOMPARE(ico.size(), QSize(32, 32));
    QCOMPARE(ico.convertToFormat(QImage::Format_RGB32), shown);
    // Beside it, the picture at the other sizes Windows shows it at (the Start menu, Explorer's
    // views, the taskbar at a raised scale), drawn as the launchers' PNGs are, opaque.
    QImageReader reader(resources + "/lumetra.ico", "ICO");
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QCOMPARE(image.width(), image.height());
        sizes << image.width();
        QVERIFY2(image.convertToFormat(QImage::Format_ARGB32).pixel(image.width() / 2, 0) >> 24 ==
                     0xFF,
                 qPrintable(QString::number(image.width())));
        const QImage drawn(resources + QStringLiteral("/icons/lumetra-%1.png").arg(image.width()));
        if (image.width() != 32 && !drawn.isNull())
            QCOMPARE(image.convertToFormat(QImage::Format_RGB32),
                     drawn.convertToFormat(QImage::Format_RGB32));
    }
    QCOMPARE(sizes, (QList<int>{32, 16, 24, 48, 256}));

    // Sixteen colours at the most, and a picture rather than a blank.
    QSet<QRgb> colours;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            colours.insert(shown.pixel(x, y));
    QVERIFY(colours.size() >= 4 && colours.size() <= 16);
}

void TestLayout::comboBoxesDropDownTheirItems_data() {
    QTest::addColumn<QString>("name");
    for (const layout::Control& c : layout::windowLayout())
        if (c.kind == layout::Kind::ComboBox)
            QTest::newRow(c.name) << QString::fromLatin1(c.name);
}

// The drop-down list, built when it first opens, lists the row's items 13 pixels a line below
// the box, and picking one puts it in the edit field.
void TestLayout::comboBoxesDropDownTheirItems() {
    QFETCH(QString, name);
    FormFixture fx;
    TForm1& f = fx.create();
    f.TabbedNotebook1->setPageIndex(1);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    auto* box = qobject_cast<QComboBox*>(control(f, name));
    const layout::Control& row = *layout::findControl(qPrintable(name));
    const bool editable = !(row.flags & layout::ListOnly);
    QCOMPARE(box->isEditable(), editable);
    QCOMPARE(box->lineEdit() != nullptr, editable);
    if (pageOf(f, box) >= 0)
        f.TabbedNotebook1->setPageIndex(pageOf(f, box));
    const QStringList items = QString::fromLatin1(row.items).split(u'|');

    box->showPopup();
    QAbstractItemView* list = box->view();
    QTRY_VERIFY(list->isVisible());
    // A list filled as it drops down holds the machine's ports after the row's items.
    const bool filledOnDropDown = row.handlers[0].event == layout::Event::DropDown;
    QVERIFY(filledOnDropDown ? box->count() >= items.size() : box->count() == items.size());
    for (int i = 0; i < box->count(); ++i) {
        const QModelIndex index = box->model()->index(i, 0);
        if (i < items.size())
            QCOMPARE(index.data().toString(), items[i]);
        QCOMPARE(list->visualRect(index).height(), 13);
    }
    const QRect boxRect(box->mapToGlobal(QPoint(0, 0)), box->size());
    const QRect popup = list->window()->geometry();
    QCOMPARE(popup.left(), boxRect.left());
    QVERIFY(popup.top() > boxRect.center().y());

    const int last = int(items.size()) - 1;
    list->setCurrentIndex(box->model()->index(last, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(box->currentText(), items[last]);
    if (editable)
        QCOMPARE(box->lineEdit()->text(), items[last]);
}

// The input chooser stands right of the Other page's spin edits, clear of every control, in the
// window font and drawn as PortBox is, showing each of its items whole.
void TestLayout::inputBoxInTheFreeAreaOfItsPage() {
    FormFixture fx;
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QComboBox* box = f.InputBox;
    QCOMPARE(pageOf(f, box), 2);
    QVERIFY(box->isVisible());
    QCOMPARE(box->currentText(), QStringLiteral("demo.csv"));
    const QRect place = box->geometry();
    QVERIFY(place.left() >= 145 && place.right() <= 300);
    QVERIFY(place.top() >= 0 && place.bottom() < box->parentWidget()->height());
    for (QWidget* other :
         {static_cast<QWidget*>(f.TimerEdit), static_cast<QWidget*>(f.PCheckBox),
          static_cast<QWidget*>(f.ShiftSpinEdit), static_cast<QWidget*>(f.Label11)})
        QVERIFY2(!place.intersects(other->geometry()), qPrintable(other->objectName()));
    QVERIFY(!shownRect(box).intersects(f.CheckBoxSet->geometry()));
    QCOMPARE(box->font(), f.PortBox->font());
    QCOMPARE(box->height(), f.PortBox->height());

    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    for (int i = 0; i < box->count(); ++i)
        QVERIFY2(box->fontMetrics().horizontalAdvance(box->itemText(i)) <= field.width(),
                 qPrintable(box->itemText(i)));

    // Framed as PortBox is, its field in the colour of PortBox's edit field.
    const auto shown = [&](QComboBox* b, QPoint inField) {
        const QImage img = render(f);
        return QList<QColor>{pixelAt(img, b->mapTo(&f, QPoint(0, 0))),
                             pixelAt(img, b->mapTo(&f, QPoint(1, 1))),
                             pixelAt(img, b->mapTo(&f, QPoint(b->width() - 1, b->height() - 1))),
                             pixelAt(img, b->mapTo(&f, inField))};
    };
    // Enabled, and disabled as a run leaves both.
    for (const bool enabled : {true, false}) {
        box->setEnabled(enabled);
        f.PortBox->setEnabled(enabled);
        f.TabbedNotebook1->setPageIndex(2);
        const QList<QColor> ours = shown(box, {field.right() - 1, field.top() + 1});
        f.TabbedNotebook1->setPageIndex(1);
        const QRect edit = f.PortBox->lineEdit()->geometry();
        QCOMPARE(ours, shown(f.PortBox, {edit.right() - 1, edit.top() + 1}));
        if (enabled)
            QCOMPARE(ours.last(), plain(f.PortBox->palette().color(QPalette::Base)));
    }
}

void TestLayout::boxesShowTheDesktopFont_data() {
    QTest::addColumn<bool>("errorBox"); // else the colour dialog
    QTest::newRow("error box") << true;
    QTest::newRow("colour dialog") << false;
}

// The boxes and dialogs have no font of their own: they show the desktop's interface face, the
// one that the system's fontconfig configuration gives for "sans-serif", while the window keeps
// its named faces.
void TestLayout::boxesShowTheDesktopFont() {
    QFETCH(bool, errorBox);
    QProcess match;
    match.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{family[0]}"),
                                             QStringLiteral("sans-serif")});
    if (!match.waitForFinished(30000) || match.exitCode() != 0)
        QSKIP("no fc-match: the fonts do not come from fontconfig here");
    const QString desktopFamily = QString::fromUtf8(match.readAllStandardOutput()).trimmed();
    QVERIFY(!desktopFamily.isEmpty());
    FormFixture fx;
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    std::optional<QFontInfo> shown;
    if (errorBox) {
        const platform::ErrorSink recorder = platform::setErrorSink({});
        const auto restore = qScopeGuard([&] { platform::setErrorSink(recorder); });
        // The real box, read and closed as soon as it is up.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            poll.stop();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                shown.emplace(label->fontInfo());
            box->done(QMessageBox::Ok);
        });
        poll.start(10);
        platform::showError(QStringLiteral("Disk full"));
    } else {
        const platform::ColorDialog::Runner old =
            platform::ColorDialog::setRunner([&](QColorDialog& dialog) {
                for (QLabel* label : dialog.findChildren<QLabel*>())
                    if (!label->text().isEmpty() && !shown)
                        shown.emplace(label->fontInfo());
                return false;
            });
        const auto restore = qScopeGuard([&] { platform::ColorDialog::setRunner(old); });
        f.PanelShapeMouseUp(f.PanelShape, Qt::LeftButton, {}, 1, 1);
    }
    QVERIFY(shown.has_value());
    QCOMPARE(shown->family(), desktopFamily);
    QVERIFY(!shown->fixedPitch());
    // The window's own faces stay as named.
    QCOMPARE(QFontInfo(f.StartButton->font()).family(), QStringLiteral("Liberation Sans"));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
