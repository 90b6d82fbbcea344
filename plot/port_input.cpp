// A run's readings from a serial port: InputBox chooses the port, its framing and whether each
// value is plotted, Start opens the port named in PortBox at the bit rate in BitRateBox, a
// reader thread decodes what arrives (platform/serial/port_reader.h), and each tick takes the
// period's count and sum (and every value) through ComPort1RxChar. A port that goes away during
// a run is shown as lost in the counters box while the reader waits for it to come back; the
// run goes on. Stop, the end of a single step and the close close it.
#include "app/form1.h"

#include "platform/serial/port_reader.h"
#include "platform/serial/serial_port.h"
#include "platform/sys/memory.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/spin_edit.h"
#include "plot/memory_guard.h"

#include <QComboBox>
#include <QLineEdit>

#include <optional>

namespace lumetra {

namespace {

struct PortChoice {
    platform::Framing framing;
    platform::Delivery delivery;
};

// InputBox's items after "demo.csv", in order.
std::optional<PortChoice> chosenInput(const TForm1& f) {
    using platform::Delivery;
    using platform::Framing;
    switch (f.InputBox->currentIndex()) {
    case 1:
        return PortChoice{Framing::Word16, Delivery::Totals};
    case 2:
        return PortChoice{Framing::TextLines, Delivery::Totals};
    case 3:
        return PortChoice{Framing::Word16, Delivery::EveryValue};
    case 4:
        return PortChoice{Framing::TextLines, Delivery::EveryValue};
    default:
        return std::nullopt;
    }
}

MemoryProbe currentProbe = &platform::sys::availableMemoryBytes;

// The port named in PortBox, as typed, at the bit rate in BitRateBox. Throws with the user's
// message.
std::unique_ptr<platform::SerialPort> openNamedPort(const TForm1& f) {
    const std::int64_t bitRate = platform::parseBitRate(f.BitRateBox->currentText());
    return platform::SerialPort::openPort(f.PortBox->currentText().toStdString(), bitRate);
}

// How many of PortBox's items are its own, as the layout gives them.
constexpr int PortBoxOwnItems = 8;

} // namespace

MemoryProbe setMemoryProbe(MemoryProbe probe) {
    const MemoryProbe before = currentProbe;
    currentProbe = probe ? probe : &platform::sys::availableMemoryBytes;
    return before;
}

std::int64_t memoryLeft() {
    return currentProbe();
}

std::unique_ptr<platform::PortReader> TForm1::openRunPort() {
    const std::optional<PortChoice> choice = chosenInput(*this);
    if (!choice)
        return nullptr;
    auto reader = std::make_unique<platform::PortReader>(openNamedPort(*this), choice->framing,
                                                         choice->delivery);
    State.EveryValue = choice->delivery == platform::Delivery::EveryValue;
    // The counters box says at once that the port is lost, and that it is back; the ticks go
    // on as for periods in which nothing came. A write that failed is the one box.
    const auto showCounter = [this] {
        Edit2->setText(receiveCounter() + QLatin1Char(' ') + QString::number(State.SampleNo));
    };
    connect(reader.get(), &platform::PortReader::lost, this, showCounter, Qt::QueuedConnection);
    connect(reader.get(), &platform::PortReader::back, this, showCounter, Qt::QueuedConnection);
    connect(
        reader.get(), &platform::PortReader::writeFailed, this,
        [](const QString& message) { platform::showError(message); }, Qt::QueuedConnection);
    return reader;
}

void TForm1::closeComPort1() {
    ComPort1.reset();
}

QString TForm1::receiveCounter() const {
    if (ComPort1 && ComPort1->isLost())
        return QStringLiteral("lost");
    return QString::number(State.RxCount);
}

void TForm1::ComPort1RxChar(QObject*) {
    if (!ComPort1)
        return;
    const platform::ReceiveTotals arrived =
        State.EveryValue ? ComPort1->takeEveryValue(State.RxValues) : ComPort1->take();
    if (arrived.count == 0)
        return;
    State.RxFlag = true;
    State.RxCount += arrived.count;
    State.RxSum += arrived.sum;
}

void TForm1::sendCommand(const std::string& command) {
    if (ComPort1) {
        ComPort1->send(command); // the reader thread writes it
        return;
    }
    // With no run the port named on the Port page, whatever InputBox shows.
    openNamedPort(*this)->writeAll(command, 1000);
}

void TForm1::PortBoxDropDown(QObject*) {
    // The list changes under the edit field: its text stays as typed.
    const QString text = PortBox->currentText();
    while (PortBox->count() > PortBoxOwnItems)
        PortBox->removeItem(PortBox->count() - 1);
    QStringList own;
    for (int i = 0; i < PortBox->count(); ++i)
        own << PortBox->itemText(i);
    const int itemHeight = PortBox->itemData(0, Qt::SizeHintRole).toSize().height();
    for (const QString& port : platform::availablePorts()) {
        if (own.contains(port))
            continue;
        PortBox->addItem(port);
        PortBox->setItemData(PortBox->count() - 1, QSize(0, itemHeight), Qt::SizeHintRole);
    }
    PortBox->setEditText(text);
}

} // namespace lumetra
