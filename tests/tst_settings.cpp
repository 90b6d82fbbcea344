// Start-up from settings.ini (or the defaults), the colour scheme it applies, and the write at
// close.

#include "form_fixture.h"

#include "platform/chart/chart.h"
#include "platform/label.h"
#include "platform/memo.h"
#include "platform/shape.h"
#include "platform/spin_edit.h"
#include "platform/timer.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace lumetra;
using lumetra::test::FormFixture;

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void firstStartTakesDefaultsAndCloseWritesThem();
    void keysAreReadAndLimited_data();
    void keysAreReadAndLimited();
    void colourSchemeReachesEveryElement();
    void negativeYMaxIsReportedAndStartUpCarriesOn();
    void failedWriteAbandonsCloseAndRetries();
    void writeKeepsForeignLines();
};

void TestSettings::firstStartTakesDefaultsAndCloseWritesThem() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    QVERIFY(fx.errors.isEmpty());
    QCOMPARE(f.pos(), QPoint(0, 0));
    QCOMPARE(f.PortBox->currentText(), QStringLiteral("COM1"));
    QCOMPARE(f.BitRateBox->currentText(), QStringLiteral("115200"));
    QCOMPARE(f.SpinEdit1->value(), 1096000);
    QCOMPARE(f.TimerEdit->value(), 100);
    QCOMPARE(f.ShiftSpinEdit->value(), 0);
    QCOMPARE(f.Chart1->leftAxis().minimum(), 0.0);
    QCOMPARE(f.Chart1->leftAxis().maximum(), 300.0);
    QCOMPARE(f.Chart1->bottomAxis().minimum(), 0.0);
    QCOMPARE(f.Chart1->bottomAxis().maximum(), 600.0);
    QVERIFY(!f.RXShape->isVisible());
    QVERIFY(!f.PTimer->enabled());

    QVERIFY(f.queryClose());
    const QString text = QString::fromUtf8(test::readFile(fx.path("settings.ini")));
    const QStringList lines = text.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{"[FORM]", "top=0", "left=0", "[PORT]", "port=COM1",
                                 "baudrate=115200", "calibrate=1096000", "[COLOR]", "panel=0",
                                 "graph=65280", "grid=12632256", "values=16777215", "OSD=65280",
                                 "[GRAPH]", "YMax=300", "mS=100", "shift=0"}));
}

void TestSettings::keysAreReadAndLimited_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("what");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("mS below range") << QByteArray("[GRAPH]\nmS=50\n") << "mS" << qint64(100);
    QTest::newRow("mS above range")
        << QByteArray("[graph]\nMS = 20000 \n") << "mS" << qint64(10000);
    QTest::newRow("calibrate below range")
        << QByteArray("[PORT]\ncalibrate=1\n") << "calibrate" << qint64(500000);
    QTest::newRow("shift below range")
        << QByteArray("[GRAPH]\nshift=-20000\n") << "shift" << qint64(-10000);
    QTest::newRow("top of letters") << QByteArray("[FORM]\ntop=abc\n") << "top" << qint64(0);
    QTest::newRow("left far off screen")
        << QByteArray("[FORM]\nleft=-5000\n") << "left" << qint64(-5000);
    QTest::newRow("graph 0xFF") << QByteArray("[COLOR]\ngraph=0xFF\n") << "graph" << qint64(255);
    QTest::newRow("graph $FF") << QByteArray("[COLOR]\ngraph=$FF\n") << "graph" << qint64(255);
    QTest::newRow("graph 255") << QByteArray("[COLOR]\ngraph=255\n") << "graph" << qint64(255);
    QTest::newRow("graph invalid")
        << QByteArray("[COLOR]\ngraph=green\n") << "graph" << qint64(65280);
    QTest::newRow("YMax above 10000 kept")
        << QByteArray("[GRAPH]\nYMax=20000\n") << "YMax" << qint64(20000);
    QTest::newRow("YMax 0 accepted") << QByteArray("[GRAPH]\nYMax=0\n") << "YMax" << qint64(0);
}

void TestSettings::keysAreReadAndLimited() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, what);
    QFETCH(qint64, expected);
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    fx.write("settings.ini", ini);
    TForm1& f = fx.create();
    QVERIFY(fx.errors.isEmpty());
    const QHash<QString, std::function<qint64()>> read = {
        {"mS", [&] { return f.TimerEdit->value(); }},
        {"calibrate", [&] { return f.SpinEdit1->value(); }},
        {"shift", [&] { return f.ShiftSpinEdit->value(); }},
        {"top", [&] { return f.y(); }},
        {"left", [&] { return f.x(); }},
        {"graph", [&] { return f.State.GraphColor; }},
        {"YMax", [&] { return qint64(f.Chart1->leftAxis().maximum()); }},
    };
    QCOMPARE(read[what](), expected);
    if (what == "graph")
        QCOMPARE(f.Series1->seriesColor(), platform::toQColor(platform::TColor(expected)));
}

void TestSettings::colourSchemeReachesEveryElement() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    fx.write("settings.ini", "[COLOR]\npanel=$102030\ngraph=$405060\ngrid=$708090\n"
                             "values=$A0B0C0\nOSD=$D0E0F0\n");
    TForm1& f = fx.create();
    const QColor panel(0x30, 0x20, 0x10), graph(0x60, 0x50, 0x40), grid(0x90, 0x80, 0x70),
        values(0xC0, 0xB0, 0xA0), osd(0xF0, 0xE0, 0xD0);
    QCOMPARE(f.PanelShape->brushColor(), panel);
    QCOMPARE(f.GraphShape->brushColor(), graph);
    QCOMPARE(f.GridShape->brushColor(), grid);
    QCOMPARE(f.ValuesShape->brushColor(), values);
    QCOMPARE(f.OSDShape->brushColor(), osd);
    QCOMPARE(f.Chart1->backColor(), panel);
    QCOMPARE(f.Chart1->color(), panel);
    QCOMPARE(f.Panel1->palette().color(QPalette::Window), panel);
    QCOMPARE(f.Chart1->leftAxis().axisPenColor(), panel);
    QCOMPARE(f.Chart1->bottomAxis().axisPenColor(), panel);
    QCOMPARE(f.Chart1->topAxis().axisPenColor(), panel);
    QCOMPARE(f.Series1->seriesColor(), graph);
    QCOMPARE(f.Chart1->leftAxis().gridPenColor(), grid);
    QCOMPARE(f.Chart1->bottomAxis().gridPenColor(), grid);
    QCOMPARE(f.Chart1->leftAxis().labelsFontColor(), values);
    QCOMPARE(f.Chart1->bottomAxis().labelsFontColor(), values);
    QCOMPARE(f.RXShape->brushColor(), osd);
    for (auto* l : {f.PLabel, f.maxLabel, f.avgLabel, f.minLabel})
        QCOMPARE(l->palette().color(QPalette::WindowText), osd);
}

void TestSettings::negativeYMaxIsReportedAndStartUpCarriesOn() {
    FormFixture fx;
    fx.write("demo.csv", "3\n4\n");
    fx.write("settings.ini", "[GRAPH]\nYMax=-100\nshift=25\n");
    TForm1& f = fx.create();
    QCOMPARE(fx.errors, QStringList{QStringLiteral("Axis Maximum Value must be >= Minimum.")});
    QCOMPARE(f.Chart1->leftAxis().maximum(), 300.0); // the layout's range stays
    QCOMPARE(f.State.MinValue, 10000);
    QCOMPARE(f.State.ShiftValue, 25);
    QCOMPARE(f.Memo1->lines().count(), std::size_t(2));
}

void TestSettings::failedWriteAbandonsCloseAndRetries() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    // A folder where the settings file should be: nothing can be written there.
    QVERIFY(QDir(fx.path(QString())).mkdir("settings.ini"));
    QVERIFY(!f.close());
    QCOMPARE(fx.errors,
             QStringList{QStringLiteral("Unable to write to %1.").arg(fx.path("settings.ini"))});
    QVERIFY(!f.PTimer->enabled());
    QVERIFY(!f.StartButton->isEnabled()); // the controls stay as Start left them

    QVERIFY(QDir(fx.path("settings.ini")).removeRecursively());
    f.TimerEdit->setValue(700);
    QVERIFY(f.queryClose());
    const QByteArray written = test::readFile(fx.path("settings.ini"));
    QVERIFY(written.contains("mS=700"));
    QVERIFY(written.contains("top="));
}

void TestSettings::writeKeepsForeignLines() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    const QByteArray before = "; written by hand\r\n[Other]\r\nkeep = me\r\n\r\n[GRAPH]\r\n"
                              "mS=300\r\n";
    fx.write("settings.ini", before);
    TForm1& f = fx.create();
    QCOMPARE(f.TimerEdit->value(), 300);
    QVERIFY(f.queryClose());
    const QByteArray after = test::readFile(fx.path("settings.ini"));
    QVERIFY(after.startsWith("; written by hand\r\n[Other]\r\nkeep = me\r\n"));
    QVERIFY(after.contains("mS=300"));
    QCOMPARE(after.count("[GRAPH]"), 1);
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
