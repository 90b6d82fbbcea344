#pragma once

// Helpers for tests that provoke faults of the system: a file size limit, a forked child.

#include <QByteArray>

#include <cerrno>
#include <cstddef>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumetra::test {

// Lowers the file size limit for the guard's life (or until lift()), with SIGXFSZ ignored, so
// a write past it fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { lift(); }
    void lift() {
        if (lifted_)
            return;
        lifted_ = true;
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t oldHandler_;
    bool lifted_ = false;
};

// Runs body in a forked child, so that limits and identities it takes stay there, and returns
// what it reported (body returns a QByteArray or a std::string). The child never returns into
// the test framework. Only for code that does not paint: a forked child has lost Qt's painting
// threads and would wait for them for ever.
template <class Body> QByteArray inChild(const Body& body) {
    int channel[2];
    if (::pipe(channel) != 0)
        return "<no pipe>";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        const auto report = body();
        const bool sent = ::write(channel[1], report.data(), std::size_t(report.size())) ==
                          ssize_t(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray report;
    char chunk[256];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) != 0;) {
        if (got > 0)
            report.append(chunk, got);
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child failed: status " + QByteArray::number(status) + ">";
    return report;
}

} // namespace lumetra::test
