// The termination signals, on POSIX: the requests from outside to end the program.
#include "platform/sys/system.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace lumetra::platform::sys {

namespace {

// The pipe's writing end; the handler only writes a byte to it, which is safe in a handler.
volatile std::sig_atomic_t requestWriter = -1;

void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request: the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(requestWriter, &byte, 1);
    errno = saved;
}

} // namespace

namespace {
Handle& requestReader() {
    static Handle reader = kNoHandle;
    return reader;
}
} // namespace

bool terminationRequested() {
    const Handle reader = requestReader();
    if (reader == kNoHandle)
        return false;
    pollfd ready{static_cast<int>(reader), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

Handle catchTerminationSignals() {
    static const Handle reader = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return kNoHandle;
        requestWriter = ends[1];
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGHUP, SIGINT})
            ::sigaction(signal, &action, nullptr);
        return Handle{ends[0]};
    }();
    requestReader() = reader;
    return reader;
}

} // namespace lumetra::platform::sys
