#pragma once

// Reads an open serial port on a thread of its own, so that the UI thread never waits for it.
// When the device goes away the reader keeps the port's name and bit rate and opens it again
// as soon as it is back; only the reader's deletion ends it.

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
    // Stops the thread and closes the port, without waiting for the device: a write in
    // progress is given up.
    ~PortReader() override;

    // The values that arrived since the last take(), in one step with the reader.
    ReceiveTotals take();
    // Delivery::EveryValue: as take(), and the values themselves appended to values in the
    // order they came.
    ReceiveTotals takeEveryValue(std::vector<std::int32_t>& values);
    // Lines skipped since the start (text framing).
    std::uint64_t bad() const;

    // Queues bytes for the port; the reader thread writes them (at most 1 s), so the caller
    // never waits. Bytes queued while the port is lost go out once it is back.
    void send(std::string_view bytes);

    const std::string& portName() const { return name_; }
    // Whether the device has gone away and is not back yet.
    bool isLost() const { return lost_.load(); }

    // How long the reader waits between two tries to open a lost port again: while its name
    // leads nowhere, and while it leads to a device that does not open (in use, say).
    static constexpr int kAbsentRetryMs = 100;
    static constexpr int kRefusedRetryMs = 1000;

signals:
    // On the thread that owns the reader (the UI thread), each time the device went away: the
    // message that says so ("Port <name> was lost"). The reader tries to open it again.
    void lost(const QString& message);
    // When a lost port is open again; values come again from then on.
    void back();
    // When bytes queued by send() could not all be written in time ("Cannot write to port
    // <name>"). Reading goes on.
    void writeFailed(const QString& message);

private:
    void run();
    // Reads until the device goes away (false) or the reader stops (true).
    bool readUntilLost(char* buffer);
    // Waits for the device to come back and opens it: false when the reader stops first.
    bool awaitReturn();
    void post(void (PortReader::*signal)(const QString&), const QString& message);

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
    std::atomic<bool> lost_{false};
    std::thread thread_;
};

} // namespace lumetra::platform
