/*
 * Puts a user-facing layer over one system serial device: failure codes become exceptions with
 * readable text, and the remaining calls pass through to device_. The constructor is private, so
 * outside code gets a port from openPort(), which builds one only around a device that did open.
 * Afterwards a negative count from the device means the line is gone: read() and writeAll() throw
 * portLost() for it, while tryWrite() and reopen() answer with an enum.
 */
#include "platform/serial/serial_port.h"

#include "platform/io/int_conv.h"
#include "platform/sys/serial.h"

#include <algorithm>
#include <chrono>

namespace lumetra::platform {

std::int64_t parseBitRate(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Digits only, so "+9600" or " 9600" is refused before the conversion sees it. The empty text
    // needs its own test, because all_of is true for an empty range.
    const bool digits = !bytes.isEmpty() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (digits) {
        const auto value = tryStrToInt(std::string_view(bytes.constData(), bytes.size()));
        // "0" passes the digit test and falls through to the throw here, as does text that yields
        // no value.
        if (value && *value > 0)
            return *value;
    }
    throw Exception("'" + bytes.toStdString() + "' is not a valid bit rate");
}

Exception portLost(const std::string& name) {
    return Exception("Port " + name + " was lost");
}

SerialPort::SerialPort(std::string name, std::unique_ptr<sys::SerialDevice> device)
    : name_(std::move(name)), device_(std::move(device)) {}

// Defined here, where sys::SerialDevice is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
SerialPort::~SerialPort() = default;

namespace {

// The name in a message: one that no system takes is cut short, so that the message stays
// readable.
std::string shown(const std::string& name) {
    // A name of 60 bytes is shown whole; one of 61 becomes its first 60 and three dots.
    constexpr std::size_t kMostShown = 60;
    return name.size() <= kMostShown ? name : name.substr(0, kMostShown) + "...";
}

} // namespace

std::unique_ptr<SerialPort> SerialPort::openPort(const std::string& name, std::int64_t bitRate) {
    sys::SerialOpen opened = sys::SerialDevice::openSerial(name, bitRate);
    // The device pointer alone decides success; the failure code is read only when it is null.
    // Plain new, because make_unique cannot reach the private constructor.
    if (opened.device)
        return std::unique_ptr<SerialPort>(new SerialPort(name, std::move(opened.device)));
    const std::string prefix = "Cannot open port " + shown(name) + ": ";
    // Its meaning depends on the failure: for InUse what holds the port, for Denied a group name.
    // Either may be empty, and the message then ends without it.
    const std::string& detail = opened.detail;
    switch (opened.failure) {
    case sys::SerialFailure::NoName:
        throw Exception("Cannot open port: no port name");
    case sys::SerialFailure::Missing:
        throw Exception(prefix + "no such port");
    case sys::SerialFailure::NameTooLong:
        throw Exception(prefix + "the name is too long");
    case sys::SerialFailure::InUse:
        throw Exception(prefix + "in use by another program" +
                        (detail.empty() ? std::string() : " (" + detail + ")"));
    case sys::SerialFailure::Denied:
        throw Exception(prefix + "access denied" +
                        (detail.empty() ? std::string()
                                        : "; the user must be a member of the group " + detail));
    case sys::SerialFailure::BitRate:
        throw Exception(prefix + "it does not take the bit rate " + std::to_string(bitRate));
    case sys::SerialFailure::NotSerial:
        throw Exception(prefix + "not a serial port");
    case sys::SerialFailure::OwnTerminal:
        throw Exception(prefix + "it is the terminal the program runs in");
    case sys::SerialFailure::None:
    case sys::SerialFailure::Other:
        break;
    }
    throw Exception(prefix + "system error " + std::to_string(opened.systemError));
}

SerialPort::Written SerialPort::tryWrite(std::string_view bytes, int timeoutMs) {
    const std::int64_t written = device_->write(bytes.data(), bytes.size(), timeoutMs);
    // Tested before the cast below, which would turn a negative count into a huge size. A short
    // count, say 3 of 5 bytes, is TimedOut.
    if (written < 0)
        return Written::Gone;
    return static_cast<std::size_t>(written) == bytes.size() ? Written::All : Written::TimedOut;
}

void SerialPort::writeAll(std::string_view bytes, int timeoutMs) {
    switch (tryWrite(bytes, timeoutMs)) {
    case Written::All:
        return;
    case Written::Gone:
        throw portLost(name_);
    case Written::TimedOut:
        break;
    }
    throw Exception("Cannot write to port " + name_);
}

std::size_t SerialPort::read(char* to, std::size_t size) {
    const std::int64_t got = device_->read(to, size);
    if (got < 0)
        throw portLost(name_);
    return static_cast<std::size_t>(got);
}

void SerialPort::wake() {
    device_->wake();
}

void SerialPort::cancel() {
    device_->cancel();
}

void SerialPort::close() {
    device_->close();
}

SerialPort::Reopened SerialPort::reopen() {
    switch (device_->reopen()) {
    case sys::SerialFailure::None:
        return Reopened::Open;
    case sys::SerialFailure::Missing:
        return Reopened::Absent;
    // Every other failure, such as InUse or Denied, counts as Refused; nothing is thrown, so a
    // caller can try again.
    default:
        return Reopened::Refused;
    }
}

void SerialPort::pause(int ms) {
    device_->pause(ms);
}

QStringList availablePorts() {
    QStringList names;
    for (const std::string& name : sys::serialDeviceNames())
        names.append(QString::fromStdString(name));
    names.sort();
    names.removeDuplicates();
    return names;
}

} // namespace lumetra::platform
