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
    port_->wake();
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

void PortReader::run() {
    const auto buffer = std::make_unique<char[]>(kReadBytes);
    std::string sending;
    try {
        while (!stop_.load()) {
            {
                std::lock_guard lock(mutex_);
                sending.swap(outbox_);
            }
            if (!sending.empty()) {
                port_->writeAll(sending);
                sending.clear();
            }
            const std::size_t got = port_->read(buffer.get(), kReadBytes);
            if (got == 0)
                continue;
            // Decoded outside the lock, so that take() never waits for more than an addition.
            ReceiveTotals arrived;
            decoder_.feed(buffer.get(), got, steadyMs(), arrived);
            {
                std::lock_guard lock(mutex_);
                totals_.count += arrived.count;
                totals_.sum += arrived.sum;
                bad_ = decoder_.bad();
            }
        }
    } catch (const Exception& failure) {
        finished_.store(true);
        if (!stop_.load()) {
            const QString message = QString::fromStdString(failure.message());
            // Queued with this reader as the context: dropped if the reader is deleted first.
            QMetaObject::invokeMethod(
                this, [this, message] { emit lost(message); }, Qt::QueuedConnection);
        }
        return;
    }
    finished_.store(true);
}

} // namespace lumetra::platform
