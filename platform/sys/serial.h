#pragma once

// Serial devices as the platform's serial port needs them; one implementation per system
// (serial_posix.cpp: termios; serial_win32.cpp: the Win32 communications API). Only these two
// files call the system for a serial device.

#include "platform/sys/system.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumetra::platform::sys {

// Why an open failed.
enum class SerialFailure {
    None,
    Missing,   // no such device
    InUse,     // another process has it
    Denied,    // no permission
    BitRate,   // the device does not take the bit rate
    NotSerial, // the name leads to something that is no serial device
    Other,     // any other error, by the system's code
};

// An open serial device: raw bytes, 8N1, no flow control, exclusive.
class SerialDevice {
public:
    // Opens name (POSIX: a path, a bare name is looked up under /dev/; Windows: COMn or a
    // device path) at bitRate and discards the input waiting. Nothing when it fails, with why
    // in failure (and the system's code, and on POSIX for Denied the group of the device when
    // the process is not in it, in detail).
    static std::unique_ptr<SerialDevice> openDevice(const std::string& name, std::int64_t bitRate,
                                                    SerialFailure& failure, int& systemError,
                                                    std::string& detail);
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Waits until bytes arrive, wake() is called or (Windows) about 20 ms pass, and reads what
    // is there: the number of bytes (0 when none), -1 when the device went away.
    std::int64_t read(char* to, std::size_t size);
    // From any thread: ends the wait of read() soon.
    void wake();
    // Writes all bytes within timeoutMs and waits, within it, until they have left: how many
    // were written; -1 when the device went away.
    std::int64_t write(const char* from, std::size_t size, int timeoutMs);

private:
    SerialDevice() = default;
    Handle handle_ = kNoHandle;
    Handle wakeRead_ = kNoHandle; // POSIX: the pipe that wake() writes
    Handle wakeWrite_ = kNoHandle;
    Handle claim_ = kNoHandle; // Windows: the mutex that marks the port as this program's
};

// The serial devices of this machine (see availablePorts()).
std::vector<std::string> serialDeviceNames();

} // namespace lumetra::platform::sys
