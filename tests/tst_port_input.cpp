// Runs that read a serial port, driven through the window: InputBox's choice, Start opening the
// port named in PortBox, each tick plotting the period's mean, Stop, a single step and the close
// closing it, the calibrate commands on the wire, the errors once each, and PortBox's list of
// the machine's ports. The device at the other end is a pseudo-terminal the test makes.

#include "form_fixture.h"
#include "serial_test_device.h"

#include "platform/serial/port_reader.h"
#include "platform/serial/serial_port.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/label.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/tabbed_notebook.h"
#include "platform/widgets/timer.h"
#include "plot/memory_guard.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace lumetra;
using lumetra::test::FormFixture;
using lumetra::test::seriesValues;
using lumetra::test::TestDevice;

namespace {

constexpr int Word16 = 1; // InputBox's items
constexpr int TextLines = 2;
constexpr int Word16EveryValue = 3;
constexpr int TextLinesEveryValue = 4;

QByteArray words(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes += char(v >> 8), bytes += char(v & 0xFF);
    return bytes;
}

// A window on a fresh folder whose run reads device with the framing of InputBox item input.
// The cases run the ticks themselves: the timer's own come 10 s apart.
TForm1& portForm(FormFixture& fx, const TestDevice& device, int input) {
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    f.InputBox->setCurrentIndex(input);
    f.PortBox->setEditText(device.portName());
    f.TimerEdit->setValue(10000);
    return f;
}

// Waits until the reader has handed over at least n values since the last tick.
bool valuesArrived(TForm1& f, std::int64_t n) {
    const QDeadlineTimer deadline(test::kDeviceWaitMs);
    for (;;) {
        f.ComPort1RxChar(&f);
        if (f.State.RxCount >= n || deadline.hasExpired())
            return f.State.RxCount >= n;
        QTest::qWait(2);
    }
}

// A device silent for a pause after the open: its first line is known whole.
void pauseAfterTheOpen() {
    QTest::qWait(int(2 * platform::SerialDecoder::kPauseMs));
}

// Whether another program could open the port now: false while the window holds it.
bool portIsFree(const QString& name) {
    try {
        platform::SerialPort::openPort(name.toStdString(), 115200);
        return true;
    } catch (const platform::Exception&) {
        return false;
    }
}

} // namespace

class TestPortInput : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eachTickPlotsThePeriodsMean_data();
    void eachTickPlotsThePeriodsMean();
    void aFailingOpenStartsNoRun_data();
    void aFailingOpenStartsNoRun();
    void theRunsEndCloseThePort_data();
    void theRunsEndCloseThePort();
    void aLostPortComesBackDuringTheRun();
    void calibrateSendsItsCommand_data();
    void calibrateSendsItsCommand();
    void anErrorBoxDuringARunKeepsItGoing();
    void portBoxListsThePortsOfThisMachine();
    void inputBoxIsNotASetting();
    void ticksBeforeTheFirstValuePlotNothing_data();
    void ticksBeforeTheFirstValuePlotNothing();
    void everyValueIsPlotted_data();
    void everyValueIsPlotted();
    void aRunStopsBeforeMemoryRunsOut();

private:
    std::unique_ptr<TestDevice> device_;
};

// One device serves the cases one after another (under Wine their number is limited): each
// open discards what the last case left waiting.
void TestPortInput::init() {
    if (device_)
        return;
    QString reason;
    device_ = TestDevice::make(&reason);
    if (!device_ && QByteArray(QTest::currentTestFunction()) != "inputBoxIsNotASetting")
        QSKIP(qPrintable(reason));
}

// A case that failed may leave its device unplugged or holding bytes: the next takes another.
void TestPortInput::cleanup() {
    if (QTest::currentTestFailed())
        device_.reset();
}

void TestPortInput::eachTickPlotsThePeriodsMean_data() {
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("shift");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("reading");
    QTest::newRow("16-bit") << Word16 << 0 << words({300, 400, 401}) << 3 << 367;
    QTest::newRow("16-bit, shifted down") << Word16 << -100 << words({300, 400}) << 2 << 250;
    // 40000 full-scale values: their sum lies past 2^31.
    QByteArray full;
    for (int i = 0; i < 40000; ++i)
        full += "\xFF\xFF";
    QTest::newRow("16-bit, sum past 2^31") << Word16 << 0 << full << 40000 << 65535;
    QTest::newRow("text, CR LF, LF, CR")
        << TextLines << 0 << QByteArray("12\r\n-7\n30\r") << 3 << 11;
    // -13 / 2 truncates toward zero to -6; the shift then lifts it to 4 (not 3).
    QTest::newRow("text, negative mean, shifted")
        << TextLines << 10 << QByteArray("-9\n-4\n") << 2 << 4;
    QTest::newRow("text, negative mean plots 0")
        << TextLines << 0 << QByteArray("-9\n-4\n") << 2 << 0;
    QTest::newRow("text, bad lines skipped, no box")
        << TextLines << 0 << QByteArray("5\nabc\n$7\n99999999999\n") << 2 << 6;
}

void TestPortInput::eachTickPlotsThePeriodsMean() {
    QFETCH(int, input);
    QFETCH(int, shift);
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(int, reading);
    FormFixture fx;
    TForm1& f = portForm(fx, *device_, input);
    f.ShiftSpinEdit->setValue(shift);
    f.StartButton->click();
    QVERIFY2(fx.errors.isEmpty(), qPrintable(fx.errors.join('\n')));
    QVERIFY(f.PTimer->enabled());
    QVERIFY(!f.InputBox->isEnabled());

    pauseAfterTheOpen();
    device_->send(bytes);
    QVERIFY(valuesArrived(f, count));
    f.PTimerTimer(&f);
    QCOMPARE(f.Edit2->text(), QStringLiteral("%1 0").arg(count));
    QCOMPARE(f.PLabel->text(), QString::number(reading));
    QCOMPARE(seriesValues(f), QList<int>{reading});
    QCOMPARE(f.State.RxCount, std::int64_t(0)); // taken by the tick

    // A period with nothing plots the last reading again; the playback list, one entry long,
    // is never read, so it is never used up.
    f.PTimerTimer(&f);
    f.PTimerTimer(&f);
    QCOMPARE(f.Edit2->text(), QStringLiteral("0 2"));
    QCOMPARE(seriesValues(f), (QList<int>{reading, reading, reading}));
    QVERIFY(f.PTimer->enabled());
    QVERIFY(fx.errors.isEmpty());
    f.StopButton->click();
}

void TestPortInput::aFailingOpenStartsNoRun_data() {
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("port"); // empty: the test's device
    QTest::addColumn<QString>("bitRate");
    QTest::addColumn<bool>("busy"); // another program holds the port
    QTest::addColumn<QString>("message");
    const QString missing = TestDevice::missingPorts().first();
    QTest::newRow("no such port") << Word16 << missing << "115200" << false
                                  << "Cannot open port " + missing + ": no such port.";
    QTest::newRow("bit rate not a number")
        << TextLines << QString() << "fast" << false << "'fast' is not a valid bit rate.";
    QTest::newRow("bit rate 0") << Word16 << QString() << "0" << false
                                << "'0' is not a valid bit rate.";
    QTest::newRow("in use") << Word16 << QString() << "115200" << true
                            << "Cannot open port %1: in use by another program.";
    QTest::newRow("no port name") << Word16 << "none"
                                  << "115200" << false << "Cannot open port: no port name.";
#ifndef Q_OS_WIN
    QTest::newRow("a folder") << TextLines << "/tmp"
                              << "115200" << false << "Cannot open port /tmp: not a serial port.";
#endif
}

void TestPortInput::aFailingOpenStartsNoRun() {
    QFETCH(int, input);
    QFETCH(QString, port);
    QFETCH(QString, bitRate);
    QFETCH(bool, busy);
    QFETCH(QString, message);
    FormFixture fx;
    TForm1& f = portForm(fx, *device_, input);
    if (!port.isEmpty())
        f.PortBox->setEditText(port == "none" ? QString() : port);
    f.BitRateBox->setEditText(bitRate);
    std::unique_ptr<platform::SerialPort> holder;
    if (busy)
        holder = platform::SerialPort::openPort(device_->portName().toStdString(), 115200);
    fx.errors.clear();

    f.StartButton->click();
    QCOMPARE(fx.errors,
             QStringList{message.contains("%1") ? message.arg(device_->portName()) : message});
    QVERIFY(!f.PTimer->enabled());
    QVERIFY(f.ComPort1 == nullptr);
    for (QWidget* w : {static_cast<QWidget*>(f.PortBox), static_cast<QWidget*>(f.BitRateBox),
                       static_cast<QWidget*>(f.InputBox), static_cast<QWidget*>(f.StartButton),
                       static_cast<QWidget*>(f.ClearButton), static_cast<QWidget*>(f.PCheckBox),
                       static_cast<QWidget*>(f.SaveDataButton)})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    QCOMPARE(f.State.SampleNo, 0);
}

void TestPortInput::theRunsEndCloseThePort_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("Stop") << "Stop";
    QTest::newRow("single step") << "single step";
    QTest::newRow("close") << "close";
}

void TestPortInput::theRunsEndCloseThePort() {
    QFETCH(QString, end);
    FormFixture fx;
    TForm1& f = portForm(fx, *device_, Word16);
    f.PCheckBox->setChecked(end != "single step");
    f.StartButton->click();
    QVERIFY(f.PTimer->enabled());
    QVERIFY(!portIsFree(device_->portName())); // the window holds it, alone
    device_->send(words({1000}));
    QVERIFY(valuesArrived(f, 1));

    if (end == "Stop")
        f.StopButton->click();
    else if (end == "single step")
        f.PTimerTimer(&f);
    else
        QVERIFY(f.queryClose());
    QVERIFY(!f.PTimer->enabled());
    QVERIFY(f.ComPort1 == nullptr);
    QVERIFY(portIsFree(device_->portName()));
    if (end == "single step")
        QCOMPARE(seriesValues(f), QList<int>{1000});

    // Start opens it again.
    if (end != "close") {
        f.StartButton->click();
        QVERIFY(f.ComPort1 != nullptr);
        f.StopButton->click();
    }
    QVERIFY(fx.errors.isEmpty());
}

// A port that goes away is shown as lost in the counters box, with no box; the ticks go on as
// for periods in which nothing came, and the run takes the device again when it is back.
void TestPortInput::aLostPortComesBackDuringTheRun() {
    FormFixture fx;
    TForm1& f = portForm(fx, *device_, Word16);
    QTemporaryDir folder;
    f.PortBox->setEditText(device_->stableName(folder.path()));
    f.show();
    f.StartButton->click();
    device_->send(words({120, 140}));
    QVERIFY(valuesArrived(f, 2));
    emit f.PTimer->timeout();
    QCOMPARE(seriesValues(f), QList<int>{130});

    device_->unplug();
    // Said at once, not at the next tick (10 s away).
    QTRY_COMPARE_WITH_TIMEOUT(f.Edit2->text(), QStringLiteral("lost 1"), test::kDeviceWaitMs);
    f.PTimerTimer(&f);
    f.PTimerTimer(&f);
    QCOMPARE(f.Edit2->text(), QStringLiteral("lost 2")); // shown before the tick plots
    QCOMPARE(seriesValues(f), (QList<int>{130, 130, 130}));
    QVERIFY(f.PTimer->enabled());
    QVERIFY(f.ComPort1 != nullptr);
    QVERIFY(!f.StartButton->isEnabled() && !f.InputBox->isEnabled());

    QString reason;
    QVERIFY2(device_->replug(&reason), qPrintable(reason));
    QTRY_COMPARE_WITH_TIMEOUT(f.Edit2->text(), QStringLiteral("0 3"), test::kDeviceWaitMs);
    device_->send(words({200}));
    QVERIFY(valuesArrived(f, 1));
    emit f.PTimer->timeout();
    QCOMPARE(seriesValues(f), (QList<int>{130, 130, 130, 200}));
    f.StopButton->click();
    QVERIFY(portIsFree(device_->portName()));
    QCOMPARE(fx.errors, QStringList());
}

void TestPortInput::calibrateSendsItsCommand_data() {
    QTest::addColumn<bool>("receive"); // RX calibr., else Calibrate
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("input");
    QTest::addColumn<QByteArray>("command");
    const QByteArray write("!CAW;\xBC\x10\xB9\x40;#", 11); // 1096000 is 0x10B940
    QTest::newRow("Calibrate, stopped") << false << false << TextLines << write;
    QTest::newRow("Calibrate, during a run") << false << true << TextLines << write;
    QTest::newRow("RX calibr., stopped") << true << false << TextLines << QByteArray("!CAR;#");
    QTest::newRow("RX calibr., during a run") << true << true << Word16 << QByteArray("!CAR;#");
    // The port of the Port page, whatever InputBox shows.
    QTest::newRow("Calibrate, stopped, InputBox on demo.csv") << false << false << 0 << write;
    QTest::newRow("RX calibr., stopped, InputBox on demo.csv")
        << true << false << 0 << QByteArray("!CAR;#");
}

void TestPortInput::calibrateSendsItsCommand() {
    QFETCH(bool, receive);
    QFETCH(bool, running);
    QFETCH(int, input);
    QFETCH(QByteArray, command);
    FormFixture fx;
    TForm1& f = portForm(fx, *device_, input);
    // The buttons take clicks during a single step's period.
    f.PCheckBox->setChecked(!running);
    if (running)
        f.StartButton->click();
    f.Edit1->setText(QStringLiteral("typed"));
    QPushButton* button = receive ? f.CalButtonRX : f.CalButtonTX;
    QVERIFY(button->isEnabled());
    button->click();
    QVERIFY(f.Edit1->text().isEmpty());
    QCOMPARE(device_->received(command.size()), command);
    QVERIFY(fx.errors.isEmpty());
    // Stopped, the port was opened for the command alone; during a run it stays open.
    QCOMPARE(f.ComPort1 != nullptr, running);
    QCOMPARE(portIsFree(device_->portName()), !running);
    f.StopButton->click();

    // A port that does not open: one box, and the command is still built.
    f.PortBox->setEditText(TestDevice::missingPorts().first());
    button->click();
    QCOMPARE(fx.errors.size(), 1);
    QVERIFY(fx.errors.first().startsWith("Cannot open port "));
}

// A modal box runs an event loop of its own: ticks go on, and so does the reading.
void TestPortInput::anErrorBoxDuringARunKeepsItGoing() {
    FormFixture fx;
    TForm1& f = portForm(fx, *device_, TextLines);
    f.TimerEdit->setValue(100);
    f.show();
    f.StartButton->click();
    int ticksInBox = 0;
    platform::setErrorSink([&](const QString& text) {
        fx.errors << text;
        const int before = f.State.SampleNo;
        QTimer::singleShot(50, [&] { device_->send(QByteArray("500\n").repeated(5)); });
        QEventLoop box;
        QTimer::singleShot(450, &box, &QEventLoop::quit);
        box.exec();
        ticksInBox = f.State.SampleNo - before;
    });
    platform::guarded([] { throw platform::Exception("Something failed"); })();
    QCOMPARE(fx.errors, QStringList{"Something failed."});
    QVERIFY2(ticksInBox >= 2, qPrintable(QString::number(ticksInBox)));
    QVERIFY(f.PTimer->enabled());
    QVERIFY(f.ComPort1 != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(seriesValues(f).last(), 500, test::kDeviceWaitMs);

    device_->send(QByteArray("700\n"));
    QTRY_COMPARE_WITH_TIMEOUT(seriesValues(f).last(), 700, test::kDeviceWaitMs);
    for (int v : seriesValues(f))
        QVERIFY2(v == 0 || v == 500 || v == 700, qPrintable(QString::number(v)));
    f.StopButton->click();
    QCOMPARE(fx.errors.size(), 1);
}

// When the list drops down it holds the eight names of the layout, then the ports present,
// each once; what was typed stays in the field.
void TestPortInput::portBoxListsThePortsOfThisMachine() {
    FormFixture fx;
    TForm1& f = portForm(fx, *device_, Word16);
    f.TabbedNotebook1->setPageIndex(1);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QStringList expected;
    for (int i = 1; i <= 8; ++i)
        expected << QStringLiteral("COM%1").arg(i);
    for (const QString& port : platform::availablePorts())
        if (!expected.contains(port))
            expected << port;
    for (int open = 0; open < 2; ++open) {
        f.PortBox->showPopup();
        QTRY_VERIFY(f.PortBox->view()->isVisible());
        QStringList items;
        for (int i = 0; i < f.PortBox->count(); ++i)
            items << f.PortBox->itemText(i);
        QCOMPARE(items, expected);
        QCOMPARE(f.PortBox->currentText(), device_->portName());
        f.PortBox->hidePopup();
        QTRY_VERIFY(!f.PortBox->view()->isVisible());
    }
}

// The input is chosen per start: it is not written to settings.ini, and a new window starts
// with "demo.csv" whatever was chosen before.
void TestPortInput::inputBoxIsNotASetting() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    QCOMPARE(f.InputBox->currentText(), QStringLiteral("demo.csv"));
    QCOMPARE(f.InputBox->count(), 5);
    f.InputBox->setCurrentIndex(TextLines);
    QVERIFY(f.queryClose());
    const QByteArray settings = test::readFile(fx.path("settings.ini"));
    const QRegularExpression key(QStringLiteral("^(\\w+)="), QRegularExpression::MultilineOption);
    QStringList keys;
    for (auto it = key.globalMatch(QString::fromLatin1(settings)); it.hasNext();)
        keys << it.next().captured(1);
    QCOMPARE(keys, (QStringList{"top", "left", "port", "baudrate", "calibrate", "panel", "graph",
                                "grid", "values", "OSD", "YMax", "mS", "shift"}));

    fx.form.reset();
    TForm1& again = fx.create();
    QCOMPARE(again.InputBox->currentText(), QStringLiteral("demo.csv"));
    QCOMPARE(again.InputBox->currentIndex(), 0);
}

void TestPortInput::ticksBeforeTheFirstValuePlotNothing_data() {
    QTest::addColumn<int>("input");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("16-bit") << Word16 << words({1234});
    QTest::newRow("text") << TextLines << QByteArray("1234\r\n");
    QTest::newRow("16-bit, every value") << Word16EveryValue << words({1234});
    QTest::newRow("text, every value") << TextLinesEveryValue << QByteArray("1234\r\n");
}

// The chart starts when the device does: before, no reading, no 0 in the minimum or average.
void TestPortInput::ticksBeforeTheFirstValuePlotNothing() {
    QFETCH(int, input);
    QFETCH(QByteArray, bytes);
    FormFixture fx;
    TForm1& f = portForm(fx, *device_, input);
    f.StartButton->click();
    pauseAfterTheOpen();
    f.PTimerTimer(&f);
    f.PTimerTimer(&f);
    QCOMPARE(f.State.SampleNo, 0);
    QCOMPARE(f.Series1->count(), std::size_t(0));
    QCOMPARE(f.Edit2->text(), QStringLiteral("0 0"));

    device_->send(bytes);
    QVERIFY(valuesArrived(f, 1));
    f.PTimerTimer(&f);
    f.PTimerTimer(&f);
    // The mean plots the last reading again in an empty period; every value plots only what came.
    const QList<int> plotted =
        input == Word16 || input == TextLines ? QList<int>{1234, 1234} : QList<int>{1234};
    QCOMPARE(seriesValues(f), plotted);
    QCOMPARE(f.minLabel->text(), QStringLiteral("min: 1234"));
    QCOMPARE(f.avgLabel->text(), QStringLiteral("avg: 1234"));
    QCOMPARE(f.PLabel->text(), QStringLiteral("1234"));
    f.StopButton->click();
    QVERIFY(fx.errors.isEmpty());
}

void TestPortInput::everyValueIsPlotted_data() {
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("periods");
    QTest::newRow("16-bit") << Word16EveryValue << 0 << 3;
    QTest::newRow("text") << TextLinesEveryValue << 0 << 3;
    QTest::newRow("text, shifted, negatives plot 0") << TextLinesEveryValue << -600 << 2;
}

// Each tick appends every value of its period, in order; the digits show the last one, the
// statistics cover all of them.
void TestPortInput::everyValueIsPlotted() {
    QFETCH(int, input);
    QFETCH(int, shift);
    QFETCH(int, periods);
    FormFixture fx;
    TForm1& f = portForm(fx, *device_, input);
    f.ShiftSpinEdit->setValue(shift);
    f.StartButton->click();
    pauseAfterTheOpen();
    QList<int> expected;
    std::int64_t sum = 0;
    int value = 0;
    for (int period = 0; period < periods; ++period) {
        const int n = 3000 + 1000 * period;
        QByteArray bytes;
        for (int i = 0; i < n; ++i, ++value) {
            const int sent = (value * 7) % 1024; // an ADC's values
            bytes += input == Word16EveryValue ? words({sent}) : QByteArray::number(sent) + "\n";
            expected << std::max(0, sent + shift);
            sum += expected.last();
        }
        device_->send(bytes);
        QVERIFY(valuesArrived(f, n));
        f.PTimerTimer(&f);
        QCOMPARE(f.Edit2->text(), QStringLiteral("%1 %2").arg(n).arg(expected.size() - n));
    }
    QCOMPARE(seriesValues(f), expected);
    QCOMPARE(f.State.SampleNo, expected.size());
    QCOMPARE(f.PLabel->text(), QString::number(expected.last()));
    QCOMPARE(f.maxLabel->text(),
             "max: " + QString::number(*std::max_element(expected.begin(), expected.end())));
    QCOMPARE(f.minLabel->text(),
             "min: " + QString::number(*std::min_element(expected.begin(), expected.end())));
    QCOMPARE(f.avgLabel->text(),
             "avg: " + QString::number(std::nearbyint(double(sum) / expected.size())));
    // The view follows the newest reading, as tick by tick.
    QCOMPARE(f.Chart1->bottomAxis().maximum(), double(expected.size() - 1));
    QCOMPARE(f.Chart1->bottomAxis().minimum(), double(expected.size() - 601));
    f.StopButton->click();
    QVERIFY(fx.errors.isEmpty());
}

std::int64_t nearlyNoMemory() {
    return MemoryReserveBytes - 1;
}

// The run ends with a box before the machine would swap; what was read stays and is saved.
void TestPortInput::aRunStopsBeforeMemoryRunsOut() {
    FormFixture fx;
    TForm1& f = portForm(fx, *device_, TextLinesEveryValue);
    f.StartButton->click();
    pauseAfterTheOpen();
    device_->send("5\n6\n7\n");
    QVERIFY(valuesArrived(f, 3));
    const MemoryProbe before = setMemoryProbe(&nearlyNoMemory);
    f.PTimerTimer(&f);
    setMemoryProbe(before);
    QVERIFY(!f.PTimer->enabled());
    QVERIFY(f.ComPort1 == nullptr);
    QCOMPARE(
        fx.errors,
        QStringList{"Memory is running out: the run stopped with 3 readings, which are kept."});
    QCOMPARE(seriesValues(f), (QList<int>{5, 6, 7}));
    f.SaveDataButton->click();
    QCOMPARE(test::readFile(fx.path("data.csv")), QByteArray("5\r\n6\r\n7\r\n"));
}

QTEST_MAIN(TestPortInput)
#include "tst_port_input.moc"
