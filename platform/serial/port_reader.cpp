#include "platform/serial/port_reader.h"

#include <QMetaObject>

#include <chrono>

namespace lumetra::platform {

namespace {

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes per read: more than a fast device sends between two wake-ups of the thread.
constexpr std::size_t kReadBytes = 64 * 1024;

} // namespace

PortReader::PortReader(std::unique_ptr<SerialPort> port, Framing framing, QObject* parent)
    : QObject(parent), port_(std::move(port)), name_(port_->name()), decoder_(framing) {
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
        decoder_ = SerialDecoder(decoder_.framing());
        lost_.store(false);
        QMetaObject::invokeMethod(
            this, [this] { emit back(); }, Qt::QueuedConnection);
    }
}

bool PortReader::readUntilLost(char* buffer) {
    std::string sending;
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
            const std::size_t got = port_->read(buffer, kReadBytes);
            if (got == 0)
                continue;
            // Decoded outside the lock, so that take() never waits for more than an addition.
            ReceiveTotals arrived;
            decoder_.feed(buffer, got, steadyMs(), arrived);
            {
                std::lock_guard lock(mutex_);
                totals_.count += arrived.count;
                totals_.sum += arrived.sum;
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
