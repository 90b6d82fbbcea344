#include "platform/serial/port_reader.h"

#include <QMetaObject>

#include <chrono>

namespace lumetra::platform {

namespace {

std::int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A read that returns within this time found its bytes waiting: when they came is not known.
constexpr std::int64_t kAtOnceUs = 200;

// Bytes per read: more than a fast device sends between two wake-ups of the thread.
constexpr std::size_t kReadBytes = 64 * 1024;

// Moves the values of from to the end of to, leaving from empty: by a swap of the buffers
// when to is empty, so that the two sides hand one buffer back and forth.
void moveToEnd(std::vector<std::int32_t>& to, std::vector<std::int32_t>& from) {
    if (to.empty())
        to.swap(from);
    else
        to.insert(to.end(), from.begin(), from.end());
    from.clear();
}

} // namespace

PortReader::PortReader(std::unique_ptr<SerialPort> port, Framing framing, QObject* parent)
    : PortReader(std::move(port), framing, Delivery::Totals, parent) {}

PortReader::PortReader(std::unique_ptr<SerialPort> port, Framing framing, Delivery delivery,
                       QObject* parent)
    : QObject(parent), port_(std::move(port)), name_(port_->name()),
      decoder_(framing, /*afterOpen=*/true), everyValue_(delivery == Delivery::EveryValue) {
    thread_ = std::thread([this] { run(); });
}

PortReader::~PortReader() {
    stop_.store(true);
    port_->cancel();
    thread_.join();
}

ReceiveTotals PortReader::take() {
    std::lock_guard lock(mutex_);
    const ReceiveTotals taken = totals_;
    totals_ = {};
    return taken;
}

ReceiveTotals PortReader::takeEveryValue(std::vector<std::int32_t>& values) {
    std::lock_guard lock(mutex_);
    const ReceiveTotals taken = totals_;
    totals_ = {};
    moveToEnd(values, values_); // the reader goes on in the caller's emptied buffer
    return taken;
}

std::uint64_t PortReader::bad() const {
    std::lock_guard lock(mutex_);
    return bad_;
}

void PortReader::send(std::string_view bytes) {
    {
        std::lock_guard lock(mutex_);
        outbox_.append(bytes);
    }
    port_->wake();
}

void PortReader::post(void (PortReader::*signal)(const QString&), const QString& message) {
    // Queued with this reader as the context: dropped if the reader is deleted first.
    QMetaObject::invokeMethod(
        this, [this, signal, message] { emit(this->*signal)(message); }, Qt::QueuedConnection);
}

void PortReader::run() {
    const auto buffer = std::make_unique<char[]>(kReadBytes);
    while (!readUntilLost(buffer.get())) {
        lost_.store(true);
        post(&PortReader::lost, QString::fromStdString(portLost(name_).message()));
        if (!awaitReturn())
            return;
        // A new start: nothing of a half value or a partial line from before the loss.
        decoder_ = SerialDecoder(decoder_.framing(), /*afterOpen=*/true);
        lost_.store(false);
        QMetaObject::invokeMethod(
            this, [this] { emit back(); }, Qt::QueuedConnection);
    }
}

bool PortReader::readUntilLost(char* buffer) {
    std::string sending;
    std::vector<std::int32_t> arrivedValues;
    // The time spent waiting in reads since the last bytes came: the line was silent then.
    std::int64_t waitedUs = 0;
    try {
        while (!stop_.load()) {
            {
                std::lock_guard lock(mutex_);
                sending.swap(outbox_);
            }
            if (!sending.empty()) {
                const SerialPort::Written written = port_->tryWrite(sending);
                sending.clear();
                if (written == SerialPort::Written::Gone)
                    return stop_.load();
                if (written == SerialPort::Written::TimedOut)
                    post(&PortReader::writeFailed,
                         QString::fromStdString("Cannot write to port " + name_));
            }
            const std::int64_t before = steadyUs();
            const std::size_t got = port_->read(buffer, kReadBytes);
            const std::int64_t waited = steadyUs() - before;
            if (got == 0) {
                waitedUs += waited;
                continue;
            }
            // When the read found the bytes there, they may have come at any time since the
            // last read (the program may have stalled): no silence is known before them.
            const std::int64_t quietMs = waited < kAtOnceUs ? 0 : (waitedUs + waited) / 1000;
            waitedUs = 0;
            // Decoded outside the lock, so that take() never waits for more than an addition.
            ReceiveTotals arrived;
            decoder_.feed(buffer, got, quietMs, arrived, everyValue_ ? &arrivedValues : nullptr);
            {
                std::lock_guard lock(mutex_);
                totals_.count += arrived.count;
                totals_.sum += arrived.sum;
                if (everyValue_)
                    moveToEnd(values_, arrivedValues);
                bad_ = decoder_.bad();
            }
        }
    } catch (const Exception&) {
        return stop_.load(); // the device went away
    }
    return true;
}

bool PortReader::awaitReturn() {
    port_->close();
    while (!stop_.load()) {
        const SerialPort::Reopened reopened = port_->reopen();
        if (reopened == SerialPort::Reopened::Open)
            return !stop_.load();
        port_->pause(reopened == SerialPort::Reopened::Absent ? kAbsentRetryMs : kRefusedRetryMs);
    }
    return false;
}

} // namespace lumetra::platform
