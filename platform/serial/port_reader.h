#pragma once

// Reads an open serial port on a thread of its own, so that the UI thread never waits for it.

#include "platform/serial/serial_decoder.h"
#include "platform/serial/serial_port.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumetra::platform {

// What the reader keeps of the values between two takes.
enum class Delivery {
    Totals,     // their count and sum (take())
    EveryValue, // each value in order as well (takeEveryValue())
};

class PortReader : public QObject {
    Q_OBJECT
public:
    // Starts reading port at once; the values go to the totals that take() hands out.
    PortReader(std::unique_ptr<SerialPort> port, Framing framing, QObject* parent = nullptr);
    PortReader(std::unique_ptr<SerialPort> port, Framing framing, Delivery delivery,
               QObject* parent = nullptr);
    // Stops the thread (without waiting for the device) and closes the port.
    ~PortReader() override;

    // The values that arrived since the last take(), in one step with the reader.
    ReceiveTotals take();
    // Delivery::EveryValue: as take(), and the values themselves appended to values in the
    // order they came.
    ReceiveTotals takeEveryValue(std::vector<std::int32_t>& values);
    // Lines skipped since the start (text framing).
    std::uint64_t bad() const;

    // Queues bytes for the port; the reader thread writes them (at most 1 s), so the caller
    // never waits. A failure to write ends reading as a lost port does, with its message.
    void send(std::string_view bytes);

    const std::string& portName() const { return name_; }
    // Whether the reader thread has ended (after lost()).
    bool finished() const { return finished_.load(); }

signals:
    // Once, on the thread that owns the reader (the UI thread), when the port went away or a
    // write failed: the message the user sees ("Port <name> was lost"). Reading has ended then;
    // the reader is still to be deleted.
    void lost(const QString& message);

private:
    void run();

    std::unique_ptr<SerialPort> port_;
    std::string name_;
    SerialDecoder decoder_;
    mutable std::mutex mutex_; // guards totals_, values_, outbox_ and bad_
    ReceiveTotals totals_;
    const bool everyValue_;
    std::vector<std::int32_t> values_;
    std::uint64_t bad_ = 0;
    std::string outbox_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace lumetra::platform
