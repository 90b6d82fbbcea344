// The playback run: Start, the tick, Stop and Clear with their statistics, the timer period,
// the "Settings" check box and the calibrate buttons. The statistics' rules are in
// statistics.h; these handlers read the controls, call them and show what they give. A run
// that reads a serial port opens it and takes its values through port_input.cpp.
#include "app/form1.h"

#include "platform/chart/chart.h"
#include "platform/io/error.h"
#include "platform/io/int_conv.h"
#include "platform/serial/port_reader.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/label.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/tabbed_notebook.h"
#include "platform/widgets/timer.h"
#include "plot/chart_view.h"
#include "plot/memory_guard.h"
#include "plot/statistics.h"
#include "plot/view_range.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <string>
#include <vector>

namespace lumetra {

namespace {
QString num(std::int64_t v) {
    return QString::number(v);
}

// The playback entry number SampleNo as a reading; nothing when the list is used up.
std::optional<std::int32_t> playbackEntry(TForm1& f) {
    const platform::LineList& list = f.Memo1->lines();
    const std::int32_t at = f.State.SampleNo;
    if (at < 0 || std::size_t(at) >= list.count())
        return std::nullopt;
    const std::string_view entry = list.line(std::size_t(at));
    if (const std::optional<std::int32_t> value = platform::tryStrToInt(entry))
        return value;
    // The same entry would fail on every later tick: the run ends, so that the message is shown
    // once, and the conversion that reports it fails.
    f.StopButtonClick(&f);
    return platform::strToInt(entry);
}
} // namespace

void TForm1::StartButtonClick(QObject*) {
    // A port that does not open starts nothing: the controls stay as they are.
    std::unique_ptr<platform::PortReader> port = openRunPort();
    const bool portFree = !PCheckBox->isChecked();
    PortBox->setEnabled(portFree);
    BitRateBox->setEnabled(portFree);
    SpinEdit1->setEnabled(portFree);
    CalButtonTX->setEnabled(portFree);
    CalButtonRX->setEnabled(portFree);
    InputBox->setEnabled(portFree);
    ClearButton->setEnabled(portFree);
    StartButton->setEnabled(false);
    SaveDataButton->setEnabled(false);
    LoadDataButton->setEnabled(false);
    PCheckBox->setEnabled(false);
    State.PortInput = port != nullptr;
    State.PortHasReading = false;
    ComPort1 = std::move(port);
    State.resetReceive();
    PTimer->setInterval(TimerEdit->value());
    PTimer->setEnabled(true);
}

void TForm1::PTimerTimer(QObject*) {
    PlotState& s = State;
    // The period's values, before anything shows them or a single step closes the port.
    ComPort1RxChar(this);
    Edit2->setText(receiveCounter() + QLatin1Char(' ') + num(s.SampleNo));
    s.RxBlink = !s.RxBlink;
    RXShape->setVisible(s.RxBlink);
    if (!PCheckBox->isChecked()) {
        RXShape->hide();
        StopButtonClick(this);
    }
    if (s.PortInput && s.EveryValue) {
        plotEveryValue();
        s.resetReceive();
        return;
    }
    std::optional<std::int32_t> entry;
    if (s.PortInput) {
        // The mean of what arrived in the period; with nothing, the last reading again. The
        // run's readings begin with the first value: until then a tick plots nothing.
        entry = periodReading(s.RxSum, s.RxCount, s.ShiftValue);
        if (!entry && !s.PortHasReading) {
            s.resetReceive();
            return;
        }
        s.PortHasReading = true;
    } else {
        entry = playbackEntry(*this);
        if (!entry)
            StopButtonClick(this); // the list is used up: the last reading once more
    }
    PLabel->setCaption(num(takeReading(s, entry)));
    Series1->add(s.CurValue);
    Chart1->bottomAxis().scroll(1, true);
    showStatistics();
    s.resetReceive();
}

void TForm1::plotEveryValue() {
    PlotState& s = State;
    if (s.RxValues.empty())
        return; // only what came is plotted
    const std::int32_t first = s.SampleNo;
    const auto n = static_cast<std::int64_t>(s.RxValues.size());
    takeReadings(s, s.RxValues.data(), s.RxValues.size(), s.ShiftValue);
    Series1->append(s.RxValues.data(), s.RxValues.size());
    platform::ChartAxis& bottom = Chart1->bottomAxis();
    if (const std::int64_t steps = scrollSteps(bottom.maximum(), first, n))
        bottom.scroll(double(steps), true);
    PLabel->setCaption(num(s.CurValue));
    showStatistics();
    // A burst leaves no lasting buffer: the series alone grows with the readings.
    if (s.RxValues.capacity() > 4 * s.RxValues.size() + 65536)
        std::vector<std::int32_t>().swap(s.RxValues);
    const std::int64_t left = memoryLeft();
    if (left >= 0 && left < MemoryReserveBytes) {
        // What was read stays, for Save data; the run ends before the machine swaps.
        StopButtonClick(this);
        platform::showError(QStringLiteral("Memory is running out: the run stopped with ") +
                            num(s.SampleNo) + QStringLiteral(" readings, which are kept"));
    }
}

void TForm1::showStatistics() {
    const QString maxText = maxCaption(State);
    maxLabel->setCaption(maxText);
    Label12->setCaption(maxText);
    minLabel->setCaption(minCaption(State));
    avgLabel->setCaption(avgCaption(State));
}

void TForm1::StopButtonClick(QObject*) {
    PCheckBox->setEnabled(true);
    PTimer->setEnabled(false);
    closeComPort1();
    RXShape->hide();
    for (QWidget* w :
         {static_cast<QWidget*>(PortBox), static_cast<QWidget*>(BitRateBox),
          static_cast<QWidget*>(SpinEdit1), static_cast<QWidget*>(CalButtonTX),
          static_cast<QWidget*>(CalButtonRX), static_cast<QWidget*>(InputBox),
          static_cast<QWidget*>(ClearButton), static_cast<QWidget*>(StartButton),
          static_cast<QWidget*>(SaveDataButton), static_cast<QWidget*>(LoadDataButton)})
        w->setEnabled(true);
}

void TForm1::ClearButtonClick(QObject*) {
    Series1->clear();
    resetStatistics(State);
    setFixedRange(Chart1->bottomAxis(), startWindow());
    const QString zeros = QStringLiteral("0000");
    minLabel->setCaption(zeros);
    maxLabel->setCaption(zeros);
    avgLabel->setCaption(zeros);
    PLabel->setCaption(zeros);
}

void TForm1::TimerEditChange(QObject*) {
    PTimer->setInterval(TimerEdit->value());
}

void TForm1::CheckBoxSetClick(QObject*) {
    TabbedNotebook1->setEnabled(CheckBoxSet->isChecked());
}

void TForm1::CalButtonTXClick(QObject*) {
    Edit1->clear();
    const auto v = static_cast<std::uint32_t>(SpinEdit1->value());
    std::string cmd = "!CAW;";
    cmd += char(0xBC);
    cmd += char((v >> 16) & 0xFF);
    cmd += char((v >> 8) & 0xFF);
    cmd += char(v & 0xFF);
    cmd += ";#";
    State.Command = std::move(cmd);
    sendCommand(State.Command);
}

void TForm1::CalButtonRXClick(QObject*) {
    Edit1->clear();
    State.Command = "!CAR;#";
    sendCommand(State.Command);
}

void TForm1::ShiftSpinEditChange(QObject*) {
    State.ShiftValue = ShiftSpinEdit->value();
}

} // namespace lumetra
