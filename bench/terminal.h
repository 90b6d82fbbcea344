#pragma once

// A pseudo-terminal for the serial benchmarks: the master for the feeder, the slave's path for
// the reader. The benchmarks call the system themselves, as the tests do.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

struct Terminal {
    int master = -1;
    std::string slave;
};

inline Terminal makeTerminal() {
    Terminal t;
    t.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        std::_Exit(1);
    }
    t.slave = ::ptsname(t.master);
    return t;
}

// The terminal as a port open for reading has it: raw bytes, no echo, no line editing, no
// flow control (a cooked one echoes, edits lines and stops at ^S or ^D: head would not get the
// bytes as sent, and the device would wait for an echo nobody reads).
inline void makeRaw(int fd) {
    termios settings{};
    if (fd < 0 || ::tcgetattr(fd, &settings) != 0) {
        std::fprintf(stderr, "cannot read the terminal's settings\n");
        std::_Exit(1);
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        std::fprintf(stderr, "cannot make the terminal raw\n");
        std::_Exit(1);
    }
}

// Writes every byte, or ends the process (a feeder whose reader went away).
inline void writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0)
            _exit(2);
        p += put;
        n -= static_cast<std::size_t>(put);
    }
}
