// The playback run: Start, the tick, Stop and Clear, their statistics and enabled states.

#include "form_fixture.h"

#include "platform/chart/chart.h"
#include "platform/io/error.h"
#include "platform/widgets/label.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/speed_button.h"
#include "platform/widgets/spin_button.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/tabbed_notebook.h"
#include "platform/widgets/timer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace lumetra;
using lumetra::test::FormFixture;
using lumetra::test::labels;
using lumetra::test::seriesValues;

namespace {

// The captions and the reading count as they stand at one moment, copied so that a later tick
// cannot change the texts a test still has to compare.
struct Snapshot {
    QString plabel, maxText, minText, avgText, label12, edit2;
    int sampleNo;
};

Snapshot snap(const TForm1& f) {
    // The values go to the members by position. Six of them are QStrings, so a swapped pair would
    // still compile and show up just as a wrong caption; a member added above needs its value at
    // the same place here.
    return {f.PLabel->text(),  f.maxLabel->text(), f.minLabel->text(), f.avgLabel->text(),
            f.Label12->text(), f.Edit2->text(),    f.State.SampleNo};
}

} // namespace

// Each test builds its own FormFixture and form, so no run carries over into the next. Most tests
// call PTimerTimer themselves, which lets the test and not the clock decide how many ticks there
// are. Where a message has to arrive in fx.errors, the timer's timeout() is emitted instead.
class TestPlayback : public QObject {
    Q_OBJECT

private slots:
    void ticksPlotAndCount();
    void tickAfterListEndCopiesLastReading();
    void emptyListPlotsOneZero();
    void sumPassesThe32BitRange();
    void averageOfFiftyMillionReadings();
    void averageRoundsHalfToEven_data();
    void averageRoundsHalfToEven();
    void viewMovesFromThe602ndReading();
    void enabledStates_data();
    void enabledStates();
    void singleStepPlotsOneReading();
    void failingEntryStopsAndReportsOnce();
    void failingEntryQuotesItsBytes_data();
    void failingEntryQuotesItsBytes();
    void missingDemoFile();
    void clearResets();
    void realTimerRunsAndPeriodZeroPauses();
    void calibrateCommands();
};

// Follows one run through its statistics. The readings 5, -3 and 12 are plotted as 5, 0 and 12, so
// the sum goes 5, 5, 17 and the third average is 17 / 3 = 5.67, shown as 6.
void TestPlayback::ticksPlotAndCount() {
    FormFixture fx;
    fx.write("demo.csv", "5\r\n-3\r\n12\r\n");
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    QVERIFY(f.PTimer->enabled());

    f.PTimerTimer(&f);
    f.PTimerTimer(&f);
    QCOMPARE(f.avgLabel->text(), QStringLiteral("avg: 2")); // 5 / 2 = 2.5 goes to even
    QCOMPARE(f.Edit2->text(), QStringLiteral("0 1"));
    f.PTimerTimer(&f);
    Snapshot s = snap(f);
    QCOMPARE(s.plabel, QStringLiteral("12"));
    QCOMPARE(s.maxText, QStringLiteral("max: 12"));
    QCOMPARE(s.label12, QStringLiteral("max: 12"));
    // The entry -3 counts as 0, so the minimum is 0 and not -3.
    QCOMPARE(s.minText, QStringLiteral("min: 0"));
    QCOMPARE(s.avgText, QStringLiteral("avg: 6"));
    QCOMPARE(seriesValues(f), (QList<int>{5, 0, 12}));
    // Reading the last entry does not end the run. A tick notices the end when it finds nothing
    // left to read, so the timer is still on here.
    QVERIFY(f.PTimer->enabled());

    // The fourth tick finds the list used up: it stops the run and plots 12 once more.
    f.PTimerTimer(&f);
    QVERIFY(!f.PTimer->enabled());
    QVERIFY(f.StartButton->isEnabled());
    QCOMPARE(f.State.SampleNo, 4);
    // 5 + 0 + 12 + 12 = 29: the repeated 12 is a full reading, counted in the sum and in SampleNo.
    // The average is then 29 / 4 = 7.25, shown as 7.
    QCOMPARE(f.State.ValueSum, 29);
    QCOMPARE(f.avgLabel->text(), QStringLiteral("avg: 7"));
    QCOMPARE(seriesValues(f), (QList<int>{5, 0, 12, 12}));
    // Reaching the end of the list is a normal stop and must not raise a message.
    QVERIFY(fx.errors.isEmpty());
}

void TestPlayback::tickAfterListEndCopiesLastReading() {
    FormFixture fx;
    // Bare line feeds and no line end after the 9: the last line must still count as an entry.
    fx.write("demo.csv", "7\n9");
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    for (int i = 0; i < 3; ++i)
        f.PTimerTimer(&f);
    QCOMPARE(seriesValues(f), (QList<int>{7, 9, 9}));
    QVERIFY(!f.PTimer->enabled());
    // Every later Start adds one more copy and stops again.
    f.StartButtonClick(&f);
    // Start does not rewind the list, so this tick finds it used up once more and repeats the 9.
    f.PTimerTimer(&f);
    QCOMPARE(seriesValues(f), (QList<int>{7, 9, 9, 9}));
    QVERIFY(!f.PTimer->enabled());
    // Clear, then the list plays again from its first entry.
    f.ClearButtonClick(&f);
    f.StartButtonClick(&f);
    f.PTimerTimer(&f);
    // A single 7 shows two things at once: the four earlier points are gone, and reading began
    // again at the first entry.
    QCOMPARE(seriesValues(f), (QList<int>{7}));
}

void TestPlayback::emptyListPlotsOneZero() {
    FormFixture fx;
    fx.write("demo.csv", "");
    TForm1& f = fx.create();
    // A file of no bytes gives no lines at all. One empty line would be an entry, and it would
    // fail as in the "empty line" row of failingEntryQuotesItsBytes.
    QCOMPARE(f.Memo1->lines().count(), std::size_t(0));
    f.StartButtonClick(&f);
    f.PTimerTimer(&f);
    QVERIFY(!f.PTimer->enabled());
    // With nothing to read, the tick repeats the current value, which is 0 before any reading.
    // That 0 also brings the minimum down from its start value of 10000.
    QCOMPARE(seriesValues(f), (QList<int>{0}));
    const Snapshot s = snap(f);
    QCOMPARE(s.maxText, QStringLiteral("max: 0"));
    QCOMPARE(s.minText, QStringLiteral("min: 0"));
    QCOMPARE(s.avgText, QStringLiteral("avg: 0"));
}

void TestPlayback::sumPassesThe32BitRange() {
    FormFixture fx;
    fx.write("demo.csv", "2147483647\r\n1\r\n");
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    f.PTimerTimer(&f);
    f.PTimerTimer(&f);
    // 2147483647 + 1 is one more than a signed 32-bit integer holds, so the sum has to be kept in
    // 64 bits. Half of it, 1073741824, is exact and needs no rounding.
    QCOMPARE(f.State.ValueSum, std::int64_t(2147483648));
    QCOMPARE(f.avgLabel->text(), QStringLiteral("avg: 1073741824"));
    QCOMPARE(f.maxLabel->text(), QStringLiteral("max: 2147483647"));
    QCOMPARE(f.minLabel->text(), QStringLiteral("min: 1"));
}

// A run at its 50,000,000th reading of (i * 7) % 1000: the readings before it are preset, and
// the used-up list plays the last one, 993, once more. The true average 499.5 goes to 500.
void TestPlayback::averageOfFiftyMillionReadings() {
    FormFixture fx;
    fx.write("demo.csv", "");
    TForm1& f = fx.create();
    // One below the target, since the single tick adds the last reading itself.
    f.State.SampleNo = 49999999;
    f.State.CurValue = 993;
    // Steps of 7 modulo 1000 visit each value from 0 to 999 once per 1000 readings, which gives
    // 499500 for a block and 24975000000 for 50000 blocks. The final 993 is taken off because the
    // tick adds it back.
    f.State.ValueSum = std::int64_t(24975000000) - 993;
    // Start must leave the preset statistics alone; if it reset them, the count would end at 1
    // instead of 50000000.
    f.StartButtonClick(&f);
    f.PTimerTimer(&f);
    QCOMPARE(f.State.SampleNo, 50000000);
    QCOMPARE(f.State.ValueSum, std::int64_t(24975000000));
    QCOMPARE(f.avgLabel->text(), QStringLiteral("avg: 500"));
}

// The ties tell the rounding rules apart: rounding halves up would turn 2.5 into 3, rounding them
// down would turn 1.5 into 1. The exact 2 shows that a whole average is left as it is.
void TestPlayback::averageRoundsHalfToEven_data() {
    QTest::addColumn<QByteArray>("demo");
    QTest::addColumn<QString>("avg");
    QTest::newRow("1 and 2: 1.5 -> 2") << QByteArray("1\n2\n") << "avg: 2";
    QTest::newRow("1 and 4: 2.5 -> 2") << QByteArray("1\n4\n") << "avg: 2";
    QTest::newRow("2 and 5: 3.5 -> 4") << QByteArray("2\n5\n") << "avg: 4";
    QTest::newRow("1 and 3: 2 exactly") << QByteArray("1\n3\n") << "avg: 2";
    QTest::newRow("2 and 3: 2.5 -> 2") << QByteArray("2\n3\n") << "avg: 2";
    QTest::newRow("3 and 4: 3.5 -> 4") << QByteArray("3\n4\n") << "avg: 4";
}

void TestPlayback::averageRoundsHalfToEven() {
    QFETCH(QByteArray, demo);
    QFETCH(QString, avg);
    FormFixture fx;
    fx.write("demo.csv", demo);
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    // Exactly two ticks, one for each entry. A third would repeat the last reading and change the
    // average.
    f.PTimerTimer(&f);
    f.PTimerTimer(&f);
    QCOMPARE(f.avgLabel->text(), avg);
}

void TestPlayback::viewMovesFromThe602ndReading() {
    FormFixture fx;
    QByteArray demo;
    // More entries than the 603 ticks below, so the list does not run out and stop the run
    // halfway.
    for (int i = 0; i < 700; ++i)
        demo += QByteArray::number(i % 50) + "\r\n";
    fx.write("demo.csv", demo);
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    for (int i = 0; i < 601; ++i)
        f.PTimerTimer(&f);
    // 601 readings sit at positions 0 to 600 and just fill the start window. The 602nd lands at
    // 601, and from there the window moves by one for each reading.
    QCOMPARE(f.Chart1->bottomAxis().minimum(), 0.0);
    QCOMPARE(f.Chart1->bottomAxis().maximum(), 600.0);
    f.PTimerTimer(&f);
    QCOMPARE(f.Chart1->bottomAxis().minimum(), 1.0);
    QCOMPARE(f.Chart1->bottomAxis().maximum(), 601.0);
    f.PTimerTimer(&f);
    QCOMPARE(f.Chart1->bottomAxis().minimum(), 2.0);
    QCOMPARE(f.Chart1->bottomAxis().maximum(), 602.0);
}

void TestPlayback::enabledStates_data() {
    QTest::addColumn<bool>("timerChecked");
    QTest::newRow("Timer,mS checked") << true;
    QTest::newRow("Timer,mS unchecked") << false;
}

// The check box decides whether a run locks the port controls; the run's own controls are locked
// in both modes.
void TestPlayback::enabledStates() {
    QFETCH(bool, timerChecked);
    FormFixture fx;
    fx.write("demo.csv", "1\n2\n3\n");
    TForm1& f = fx.create();
    f.PCheckBox->setChecked(timerChecked);
    f.StartButtonClick(&f);

    const QList<QWidget*> portGroup = {f.PortBox,     f.BitRateBox, f.SpinEdit1,  f.CalButtonTX,
                                       f.CalButtonRX, f.InputBox,   f.ClearButton};
    const QList<QWidget*> runGroup = {f.StartButton, f.SaveDataButton, f.LoadDataButton,
                                      f.PCheckBox};
    // StopButton belongs here because it has to stay usable to end a run. isEnabled() is also
    // false under a disabled parent, so disabling a container around one of these would fail the
    // test too.
    const QList<QWidget*> untouched = {f.StopButton,    f.ImgButton,   f.TimerEdit,
                                       f.ShiftSpinEdit, f.CheckBoxSet, f.TabbedNotebook1,
                                       f.ZeroButton,    f.EndButton,   f.SpinButton1};
    for (QWidget* w : portGroup)
        QCOMPARE(w->isEnabled(), !timerChecked);
    for (QWidget* w : runGroup)
        QVERIFY(!w->isEnabled());
    for (QWidget* w : untouched)
        QVERIFY(w->isEnabled());

    f.StopButtonClick(&f);
    QVERIFY(!f.PTimer->enabled());
    // Stop has to bring back whatever Start disabled, in both modes. The class name in the message
    // tells which kind of widget stayed disabled.
    for (QWidget* w : portGroup + runGroup + untouched)
        QVERIFY2(w->isEnabled(), qPrintable(w->metaObject()->className()));
}

// With PCheckBox unchecked, a tick plots one reading and ends the run. The second Start goes on
// with the next entry, so two rounds give 4 and 5.
void TestPlayback::singleStepPlotsOneReading() {
    FormFixture fx;
    fx.write("demo.csv", "4\n5\n6\n");
    TForm1& f = fx.create();
    f.PCheckBox->setChecked(false);
    for (int run = 0; run < 2; ++run) {
        f.StartButtonClick(&f);
        QVERIFY(f.ClearButton->isEnabled());
        f.PTimerTimer(&f);
        QVERIFY(!f.PTimer->enabled());
        QVERIFY(!f.RXShape->isVisible());
        QVERIFY(f.StartButton->isEnabled());
    }
    QCOMPARE(seriesValues(f), (QList<int>{4, 5}));
}

void TestPlayback::failingEntryStopsAndReportsOnce() {
    FormFixture fx;
    fx.write("demo.csv", "8\r\n 9x\r\n10\r\n");
    TForm1& f = fx.create();
    // isVisible() is false for a widget whose window is hidden, so the form must be shown for the
    // comparison of RXShape with RxBlink at the end.
    f.show();
    f.StartButtonClick(&f);
    f.PTimerTimer(&f);
    QVERIFY(fx.errors.isEmpty());

    // The tick runs through the real timer connection, so its message reaches the error box.
    emit f.PTimer->timeout();
    QCOMPARE(fx.errors, QStringList{QStringLiteral("' 9x' is not a valid integer value.")});
    QVERIFY(!f.PTimer->enabled());
    QVERIFY(f.StartButton->isEnabled());
    // The failing entry leaves no trace in the statistics: the count, the series and PLabel still
    // hold the first reading, 8.
    QCOMPARE(f.State.SampleNo, 1);
    QCOMPARE(f.Series1->count(), std::size_t(1));
    QCOMPARE(f.PLabel->text(), QStringLiteral("8"));
    QCOMPARE(f.Edit2->text(), QStringLiteral("0 1")); // steps before the reading took effect
    QVERIFY(f.RXShape->isVisible() == f.State.RxBlink);
}

void TestPlayback::failingEntryQuotesItsBytes_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("message");
    QTest::newRow("UTF-8") << QByteArray("5\xC2\xB5")
                           << QString::fromUtf8("'5\u00B5' is not a valid integer value.");
    // The byte B5 alone is not valid UTF-8, so it has to be taken as an 8-bit character. That
    // gives the same U+00B5 as the two bytes C2 B5 in the row above.
    QTest::newRow("8-bit") << QByteArray("5\xB5")
                           << QString::fromUtf8("'5\u00B5' is not a valid integer value.");
    // The length 3 is passed because a plain C string would end at the NUL. The literal is split
    // because "\06" would be read as one octal escape, not as a NUL followed by the digit 6.
    QTest::newRow("NUL inside") << QByteArray("5\0"
                                              "6",
                                              3)
                                << QStringLiteral("'5") + QChar(0) +
                                       QStringLiteral("6' is not a valid integer value.");
    QTest::newRow("empty line") << QByteArray("")
                                << QStringLiteral("'' is not a valid integer value.");
}

void TestPlayback::failingEntryQuotesItsBytes() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, message);
    FormFixture fx;
    // The second line keeps an empty entry a line of its own; the test stops at the first one and
    // never reads the 1.
    fx.write("demo.csv", entry + "\r\n1\r\n");
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    emit f.PTimer->timeout();
    QCOMPARE(fx.errors, QStringList{message});
}

void TestPlayback::missingDemoFile() {
    FormFixture fx;
    // No demo.csv is written, so the failure is reported while the form is being created, and the
    // memo keeps the one line it had.
    TForm1& f = fx.create();
    QCOMPARE(fx.errors, QStringList{QStringLiteral("Cannot open file demo.csv.")});
    QCOMPARE(f.Memo1->lines().count(), std::size_t(1));
    QCOMPARE(f.Memo1->lines().line(0), std::string_view("Memo1"));
    // Everything before the playback list is in place.
    QCOMPARE(f.State.MinValue, 10000);
    QCOMPARE(f.Chart1->bottomAxis().maximum(), 600.0);

    f.StartButtonClick(&f);
    emit f.PTimer->timeout();
    // The leftover line "Memo1" is played like any entry and fails as a number. last() is used
    // because the message about the file is still the first in the list.
    QCOMPARE(fx.errors.last(), QStringLiteral("'Memo1' is not a valid integer value."));
    QCOMPARE(f.Series1->count(), std::size_t(0));
}

void TestPlayback::clearResets() {
    FormFixture fx;
    fx.write("demo.csv", "20\n30\n");
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    f.PTimerTimer(&f);
    f.PTimerTimer(&f);
    f.StopButtonClick(&f);
    // Two readings leave the axis at 0 to 600, so the view is moved first; otherwise the range
    // check below would pass without Clear doing anything.
    f.Chart1->bottomAxis().setMinMax(50, 70);
    f.ClearButtonClick(&f);

    QCOMPARE(f.Series1->count(), std::size_t(0));
    QCOMPARE(f.State.SampleNo, 0);
    QCOMPARE(f.State.CurValue, 0);
    QCOMPARE(f.State.MinValue, 10000);
    QCOMPARE(f.State.MaxValue, 0);
    QCOMPARE(f.State.ValueSum, 0);
    QCOMPARE(f.Chart1->bottomAxis().minimum(), 0.0);
    QCOMPARE(f.Chart1->bottomAxis().maximum(), 600.0);
    for (auto* l : {f.minLabel, f.maxLabel, f.avgLabel, f.PLabel})
        QCOMPARE(l->text(), QStringLiteral("0000"));
    // Label12 and Edit2 are not among the captions Clear resets; they keep the texts of the last
    // run.
    QCOMPARE(f.Label12->text(), QStringLiteral("max: 30"));
    QCOMPARE(f.Edit2->text(), QStringLiteral("0 1"));
}

void TestPlayback::realTimerRunsAndPeriodZeroPauses() {
    FormFixture fx;
    QByteArray demo;
    // At 100 ms a tick, 1000 entries last far longer than this test, so the run cannot end because
    // the list is used up.
    for (int i = 0; i < 1000; ++i)
        demo += "1\n";
    fx.write("demo.csv", demo);
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    QCOMPARE(f.PTimer->interval(), 100);
    QTRY_VERIFY_WITH_TIMEOUT(f.State.SampleNo >= 2, 5000);

    // A period of 0 (typed; the box holds it until focus leaves) gives no ticks while the run
    // stays active.
    f.TimerEdit->setText(QStringLiteral("0"));
    QCOMPARE(f.PTimer->interval(), 0);
    QVERIFY(f.PTimer->enabled());
    QVERIFY(!f.PTimer->isTicking());
    const int before = f.State.SampleNo;
    // More than three periods of 100 ms, long enough for a timer that still ran to add a reading.
    QTest::qWait(350);
    QCOMPARE(f.State.SampleNo, before);

    f.TimerEdit->setText(QStringLiteral("100"));
    QTRY_VERIFY_WITH_TIMEOUT(f.State.SampleNo > before, 5000);
    f.StopButtonClick(&f);
}

void TestPlayback::calibrateCommands() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    f.Edit1->setText(QStringLiteral("something"));
    f.SpinEdit1->setValue(1096000); // 0x10B940
    // The port of the Port page does not open:
    // the handler ends there, the command built.
    f.PortBox->setEditText(QStringLiteral("lumetra-no-such-port"));
    QVERIFY_THROWS_EXCEPTION(lumetra::platform::Exception, f.CalButtonTXClick(&f));
    QVERIFY(f.Edit1->text().isEmpty());
    QCOMPARE(QByteArray::fromStdString(f.State.Command), QByteArray("!CAW;\xBC\x10\xB9\x40;#", 11));
    f.Edit1->setText(QStringLiteral("x"));
    QVERIFY_THROWS_EXCEPTION(lumetra::platform::Exception, f.CalButtonRXClick(&f));
    QVERIFY(f.Edit1->text().isEmpty());
    QCOMPARE(f.State.Command, std::string("!CAR;#"));
}

// The form consists of widgets, which need a QApplication; this macro creates one. The moc output
// is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPlayback)
#include "tst_playback.moc"
