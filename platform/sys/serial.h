#pragma once

// Serial devices as the platform's serial port needs them; one implementation per system
// (serial_posix.cpp: termios; serial_win32.cpp: the Win32 communications API). Only these two
// files call the system for a serial device, through the table of system_calls.h for the
// calls that open, lock, wait on, read, write and close it.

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
    NoName,      // the name is empty
    Missing,     // no such device
    NameTooLong, // the system takes no name that long
    InUse,       // another process has it
    Denied,      // no permission
    BitRate,     // the device does not take the bit rate
    NotSerial,   // the name leads to something that is no serial line
    OwnTerminal, // the terminal the program runs in (POSIX)
    Other,       // any other error, by the system's code
};

class SerialDevice;

// What an open gives: the device, or why there is none.
struct SerialOpen {
    std::unique_ptr<SerialDevice> device;
    SerialFailure failure = SerialFailure::None;
    int systemError = 0; // the system's code, where it gave one
    // POSIX: for Denied, the group of the device when the process is not in it; for InUse, the
    // program that has the port ("minicom, process 812") where the system tells. Else empty.
    std::string detail;
};

// An open serial line: raw bytes, 8N1, no flow control, exclusive. Its settings as they were
// before the open are put back when it closes.
class SerialDevice {
public:
    // Opens name (POSIX: a path, a bare name is looked up under /dev/; Windows: COMn or a
    // device path) at bitRate and discards the input waiting. A failed open undoes what it did
    // itself and nothing else (another instance's lock and mark on the port stay).
    static SerialOpen openSerial(const std::string& name, std::int64_t bitRate);
    ~SerialDevice(); // closes the line
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Waits until bytes arrive, wake() or cancel() is called or (Windows) about 20 ms pass,
    // and reads what is there: the number of bytes (0 when none), -1 when the device went away
    // or the line is closed.
    std::int64_t read(char* to, std::size_t size);
    // From any thread: ends the wait of read() soon.
    void wake();
    // From any thread: read(), write() and pause(), those waiting and all later ones, return at
    // once. For a close that must not wait for the device.
    void cancel();
    // Writes all bytes within timeoutMs and waits, within it, until they have left: how many
    // were written; -1 when the device went away or the line is closed.
    std::int64_t write(const char* from, std::size_t size, int timeoutMs);

    // After the device went away: closes the line, keeping what wake() and pause() need.
    void close();
    // Opens the line of the same name at the same bit rate again, after close(). None when it
    // is open again.
    SerialFailure reopen();
    // Waits ms milliseconds, or until wake() or cancel().
    void pause(int ms);

    // Each system file's own state of the device.
    struct State;

private:
    explicit SerialDevice(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The serial devices of this machine (see availablePorts()).
std::vector<std::string> serialDeviceNames();

} // namespace lumetra::platform::sys
