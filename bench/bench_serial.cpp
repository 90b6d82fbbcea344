// The serial input against its references, one job per process; bench/compare.py runs the
// sides in turns. Each job checks its values and prints its figures on one line.
//
//   bench_serial text MEGABYTES
//       A stream of MEGABYTES million bytes of text lines (an ADC's 0 to 4095, ended by CR LF)
//       made in memory, then decoded in reads of 64 KB as the reader gets them: prints the
//       CPU milliseconds of the decoding.
//   bench_serial port|cat VALUES
//       A pseudo-terminal, with a child process writing VALUES 16-bit frames into it as fast as
//       it takes them. port: the port layer reads them and a tick every 10 ms takes the totals;
//       cat: `cat` reads the same bytes from the same terminal. Prints the milliseconds from
//       the first byte written to the last value in the tick's sum (the end of cat).
//   bench_serial paced RATE SECONDS
//       The child writes RATE values a second, a millisecond's worth at a time, for SECONDS;
//       the port layer reads them and a tick every 100 ms takes the totals. Prints the
//       program's CPU milliseconds (reader thread and tick), the reader thread's alone, and the
//       wall milliseconds.
// Every job exits 1, saying why, when a value is missing or wrong.

#include "bench/terminal.h"
#include "platform/serial/port_reader.h"
#include "platform/serial/serial_decoder.h"
#include "platform/serial/serial_port.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

using lumetra::platform::Framing;
using lumetra::platform::PortReader;
using lumetra::platform::ReceiveTotals;
using lumetra::platform::SerialDecoder;
using lumetra::platform::SerialPort;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_serial: %s\n", why.c_str());
    std::exit(1);
}

// The value of frame i: an ADC's, a 12-bit sawtooth of seven steps a value, whose high byte
// changes less than its low byte, as the decoder's step rule expects of a device.
std::uint16_t valueOf(std::uint64_t i) {
    return static_cast<std::uint16_t>((i * 7) % 4096);
}

std::int64_t sumOfValues(std::uint64_t n) {
    std::int64_t sum = 0;
    for (std::uint64_t i = 0; i < n; ++i)
        sum += valueOf(i);
    return sum;
}

void appendFrame(std::vector<char>& to, std::uint16_t value) {
    to.push_back(static_cast<char>(value >> 8));
    to.push_back(static_cast<char>(value & 0xFF));
}

constexpr std::size_t kRead = 64 * 1024;

double cpuMs(int who);

int decodeJob(std::size_t bytes) {
    std::vector<char> stream;
    stream.reserve(bytes + 16);
    ReceiveTotals expected;
    for (std::uint64_t i = 0; stream.size() + 8 <= bytes; ++i) {
        const std::uint16_t value = valueOf(i);
        char line[16];
        const int n = std::snprintf(line, sizeof line, "%u\r\n", unsigned{value});
        stream.insert(stream.end(), line, line + n);
        ++expected.count;
        expected.sum += value;
    }
    ReceiveTotals got;
    SerialDecoder decoder(Framing::TextLines);
    const double before = cpuMs(RUSAGE_THREAD);
    for (std::size_t at = 0; at < stream.size(); at += kRead) {
        const std::size_t n = std::min(kRead, stream.size() - at);
        decoder.feed(stream.data() + at, n, 0, got);
    }
    const double ms = cpuMs(RUSAGE_THREAD) - before;
    if (got != expected || decoder.bad() != 0)
        fail("decoded " + std::to_string(got.count) + " values, sum " + std::to_string(got.sum) +
             "; expected " + std::to_string(expected.count) + ", sum " +
             std::to_string(expected.sum));
    std::printf("%.3f\n", ms);
    return 0;
}

// A child that writes `values` frames into the master, all at once (perMs 0) or perMs frames
// each millisecond, and then waits for the reader to end before it closes the master.
pid_t startFeeder(const Terminal& t, std::uint64_t values, std::uint64_t perMs, int go[2]) {
    std::vector<char> frames;
    frames.reserve(values * 2);
    for (std::uint64_t i = 0; i < values; ++i)
        appendFrame(frames, valueOf(i));
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::close(go[1]);
    const int done = go[0];
    char start;
    if (::read(done, &start, 1) != 1) // the reader is ready
        _exit(2);
    if (perMs == 0) {
        writeAll(t.master, frames.data(), frames.size());
    } else {
        timespec next;
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        for (std::uint64_t at = 0; at < values; at += perMs) {
            writeAll(t.master, frames.data() + 2 * at, 2 * std::min(perMs, values - at));
            next.tv_nsec += 1000000;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }
    // Held open until the reader has all, so that it sees no hang-up before.
    [[maybe_unused]] const ssize_t end = ::read(done, &start, 1);
    _exit(0);
}

double cpuMs(int who) {
    rusage usage;
    ::getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

int portJob(const std::string& kind, std::uint64_t values, std::uint64_t perMs) {
    const Terminal t = makeTerminal();
    int go[2];
    if (::pipe(go) != 0)
        fail("no pipe");
    const pid_t feeder = startFeeder(t, values, perMs, go);
    ::close(go[0]);
    const std::int64_t expectedSum = sumOfValues(values);
    if (kind == "cat") {
        // The terminal raw, as the port layer sets it while it reads, held so by this descriptor
        // (the port layer's own close would put the cooked settings back).
        const int hold = ::open(t.slave.c_str(), O_RDWR | O_NOCTTY);
        makeRaw(hold);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, t.slave.c_str(), O_RDONLY | O_NOCTTY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"head", "-c", nullptr, nullptr};
        const std::string bytes = std::to_string(values * 2);
        argv[2] = bytes.c_str();
        pid_t cat = 0;
        // head -c: cat that stops at the last byte, since the terminal never ends by itself.
        if (::posix_spawnp(&cat, "head", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            fail("cannot start head");
        ::usleep(100000); // head has started and waits for bytes
        const auto start = Clock::now();
        [[maybe_unused]] const ssize_t sent = ::write(go[1], "g", 1);
        int status = 0;
        ::waitpid(cat, &status, 0);
        const double ms = msSince(start);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("head failed");
        ::close(go[1]);
        ::waitpid(feeder, nullptr, 0);
        ::close(hold);
        std::printf("%.3f\n", ms);
        return 0;
    }
    PortReader reader(SerialPort::openPort(t.slave, 2000000), Framing::Word16);
    ::close(t.master);
    const auto tick = std::chrono::milliseconds(perMs == 0 ? 10 : 100);
    // Give the feeder its start only now, so that nothing is discarded by the open.
    const double mainBefore = cpuMs(RUSAGE_THREAD);
    const double selfBefore = cpuMs(RUSAGE_SELF);
    const auto start = Clock::now();
    [[maybe_unused]] const ssize_t sent = ::write(go[1], "g", 1);
    ReceiveTotals totals;
    const auto limit = start + std::chrono::seconds(10 + values / (perMs ? perMs * 1000 : 100000));
    auto next = start;
    while (totals.count < static_cast<std::int64_t>(values) && Clock::now() < limit) {
        next += tick;
        std::this_thread::sleep_until(next);
        const ReceiveTotals taken = reader.take();
        totals.count += taken.count;
        totals.sum += taken.sum;
    }
    const double ms = msSince(start);
    const double self = cpuMs(RUSAGE_SELF) - selfBefore;
    const double main = cpuMs(RUSAGE_THREAD) - mainBefore;
    ::close(go[1]);
    ::waitpid(feeder, nullptr, 0);
    if (totals.count != static_cast<std::int64_t>(values) || totals.sum != expectedSum)
        fail("the tick's sum holds " + std::to_string(totals.count) + " values, sum " +
             std::to_string(totals.sum) + "; sent " + std::to_string(values) + ", sum " +
             std::to_string(expectedSum));
    if (perMs == 0)
        std::printf("%.3f\n", ms);
    else
        std::printf("%.3f %.3f %.3f %lld\n", self, self - main, ms,
                    static_cast<long long>(totals.count));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    const std::string job = argc > 1 ? argv[1] : "";
    if (argc == 3 && job == "text")
        return decodeJob(std::stoull(argv[2]) * 1000000);
    if (argc == 3 && (job == "port" || job == "cat"))
        return portJob(job, std::stoull(argv[2]), 0);
    if (argc == 4 && job == "paced") {
        const std::uint64_t rate = std::stoull(argv[2]);
        return portJob("port", rate * std::stoull(argv[3]), rate / 1000);
    }
    std::fprintf(stderr, "usage: bench_serial text MB | port|cat VALUES | paced RATE SECONDS\n");
    return 2;
}
