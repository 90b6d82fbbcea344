#pragma once

// A serial port, opened at a bit rate with 8 data bits, no parity, one stop bit and no flow
// control, for this process alone. Failures throw Exception with the text the user sees.

#include "platform/io/error.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lumetra::platform {

namespace sys {
class SerialDevice;
}

// The bit rate in text: a positive whole number in decimal. Throws
// Exception("'<text>' is not a valid bit rate").
std::int64_t parseBitRate(const QString& text);

class SerialPort {
public:
    // Opens the port by its name as the user typed it: on POSIX a path, or a bare name under
    // /dev/; on Windows COM1..COM256 (or a device path). On POSIX the name must lead to a
    // serial line: a character device that is a terminal, not the program's own terminal nor
    // the master of a pseudo-terminal; that is checked before the port is opened for writing
    // or locked. What was waiting on the port is discarded. Throws, with the name as typed in
    // the message (a name too long to show cut short):
    //   "Cannot open port: no port name"
    //   "Cannot open port <name>: no such port"
    //   "Cannot open port <name>: the name is too long"
    //   "Cannot open port <name>: in use by another program", followed by " (<program>,
    //       process <n>)" where the system tells which
    //   "Cannot open port <name>: access denied", on POSIX followed by "; the user must be a
    //       member of the group <group>" when the process is not in the device's group
    //   "Cannot open port <name>: it does not take the bit rate <rate>"
    //   "Cannot open port <name>: not a serial port"
    //   "Cannot open port <name>: it is the terminal the program runs in"
    //   "Cannot open port <name>: system error <code>"
    static std::unique_ptr<SerialPort> openPort(const std::string& name, std::int64_t bitRate);
    // Closes the port, the line's settings as they were before the open; never waits for
    // output that has not left.
    ~SerialPort();

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& name() const { return name_; }

    // Writes all bytes within timeoutMs, and waits (within the same time) until they have
    // left. Throws "Cannot write to port <name>" when they could not all be written, "Port
    // <name> was lost" when the device went away.
    void writeAll(std::string_view bytes, int timeoutMs = 1000);
    enum class Written { All, TimedOut, Gone };
    // As writeAll(), saying how it went instead of throwing (Gone also after cancel()).
    Written tryWrite(std::string_view bytes, int timeoutMs = 1000);

    // For the reader thread: what has arrived, waiting for it until bytes come, wake() is
    // called or (where the system offers no wake-up) a short while has passed. Returns how
    // many bytes, 0 when none came; throws "Port <name> was lost" when the device went away.
    std::size_t read(char* to, std::size_t size);
    // From any thread: makes a read() or pause() that waits, or the next one, return soon.
    void wake();
    // From any thread: every wait of the port, now and later, ends at once, a write among
    // them; for the close.
    void cancel();

    // For the reader thread, after the device went away: closes the line; reopen() opens the
    // same name at the same bit rate again (Open once it is back; Absent while the name leads
    // nowhere; Refused when it leads to a device that does not open); pause() waits ms
    // milliseconds, or until wake() or cancel().
    void close();
    enum class Reopened { Open, Absent, Refused };
    Reopened reopen();
    void pause(int ms);

private:
    SerialPort(std::string name, std::unique_ptr<sys::SerialDevice> device);

    std::string name_;
    std::unique_ptr<sys::SerialDevice> device_;
};

// The message of a port that went away during a run: "Port <name> was lost".
Exception portLost(const std::string& name);

// The serial ports of this machine, as names open() takes: on Linux /dev/serial/by-id/*,
// /dev/ttyUSB*, /dev/ttyACM* and the /dev/ttyS* that answer; on Windows the COM names of the
// system's serial device map. Sorted, each once.
QStringList availablePorts();

} // namespace lumetra::platform
