#pragma once

// A pseudo-terminal for the serial benchmarks: the master for the feeder, the slave's path for
// the reader. The benchmarks call the system themselves, as the tests do.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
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
