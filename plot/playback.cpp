// The playback run: Start, the tick, Stop and Clear with their statistics, the timer period,
// the "Settings" check box and the calibrate buttons.
#include "app/form1.h"

#include "platform/chart/chart.h"
#include "platform/error.h"
#include "platform/int_conv.h"
#include "platform/label.h"
#include "platform/memo.h"
#include "platform/shape.h"
#include "platform/spin_edit.h"
#include "platform/tabbed_notebook.h"
#include "platform/timer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <string>

namespace lumetra {

namespace {
QString num(std::int64_t v) {
    return QString::number(v);
}
} // namespace

void TForm1::StartButtonClick(QObject*) {
    const bool portFree = !PCheckBox->isChecked();
    PortBox->setEnabled(portFree);
    BitRateBox->setEnabled(portFree);
    SpinEdit1->setEnabled(portFree);
    CalButtonTX->setEnabled(portFree);
    CalButtonRX->setEnabled(portFree);
    ClearButton->setEnabled(portFree);
    StartButton->setEnabled(false);
    SaveDataButton->setEnabled(false);
    LoadDataButton->setEnabled(false);
    PCheckBox->setEnabled(false);
    State.RxFlag = false;
    State.RxSum = 0;
    State.RxCount = 0;
    PTimer->setInterval(TimerEdit->value());
    PTimer->setEnabled(true);
}

void TForm1::PTimerTimer(QObject*) {
    PlotState& s = State;
    Edit2->setText(num(s.RxCount) + QLatin1Char(' ') + num(s.SampleNo));
    s.RxBlink = !s.RxBlink;
    RXShape->setVisible(s.RxBlink);
    if (!PCheckBox->isChecked()) {
        RXShape->hide();
        StopButtonClick(this);
    }

    const platform::LineList& list = Memo1->lines();
    if (s.SampleNo >= 0 && std::size_t(s.SampleNo) < list.count()) {
        const std::string_view entry = list.line(std::size_t(s.SampleNo));
        const std::optional<std::int32_t> value = platform::tryStrToInt(entry);
        if (!value) {
            // The same entry would fail on every later tick: end the run so that the message
            // is shown once.
            StopButtonClick(this);
            platform::strToInt(entry); // throws the conversion message
        }
        s.CurValue = *value;
    } else {
        StopButtonClick(this);
    }

    if (s.CurValue < 0)
        s.CurValue = 0;
    PLabel->setCaption(num(s.CurValue));
    ++s.SampleNo;
    Series1->add(s.CurValue);
    Chart1->bottomAxis().scroll(1, true);

    s.account(s.CurValue);
    const QString maxText = maxCaption(s);
    maxLabel->setCaption(maxText);
    Label12->setCaption(maxText);
    minLabel->setCaption(minCaption(s));
    avgLabel->setCaption(avgCaption(s));

    s.RxFlag = false;
    s.RxSum = 0;
    s.RxCount = 0;
}

void TForm1::StopButtonClick(QObject*) {
    PCheckBox->setEnabled(true);
    PTimer->setEnabled(false);
    RXShape->hide();
    for (QWidget* w : {static_cast<QWidget*>(PortBox), static_cast<QWidget*>(BitRateBox),
                       static_cast<QWidget*>(SpinEdit1), static_cast<QWidget*>(CalButtonTX),
                       static_cast<QWidget*>(CalButtonRX), static_cast<QWidget*>(ClearButton),
                       static_cast<QWidget*>(StartButton), static_cast<QWidget*>(SaveDataButton),
                       static_cast<QWidget*>(LoadDataButton)})
        w->setEnabled(true);
}

void TForm1::ClearButtonClick(QObject*) {
    Series1->clear();
    State.CurValue = 0;
    State.SampleNo = 0;
    State.MinValue = 10000;
    State.MaxValue = 0;
    State.ValueSum = 0;
    Chart1->bottomAxis().setMinimum(0);
    Chart1->bottomAxis().setMaximum(600);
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
}

void TForm1::CalButtonRXClick(QObject*) {
    Edit1->clear();
    State.Command = "!CAR;#";
}

void TForm1::ShiftSpinEditChange(QObject*) {
    State.ShiftValue = ShiftSpinEdit->value();
}

} // namespace lumetra
