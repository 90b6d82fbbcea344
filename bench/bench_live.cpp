// A run that plots every value of a device, against cat reading the same device; one job per
// process, bench/compare.py runs both.
//
//   bench_live program FOLDER RATE SECONDS FLOOD
//       A pseudo-terminal with a child process as the device: first FLOOD 16-bit values as fast
//       as the terminal takes them, then RATE values a second, a millisecond's worth at a time,
//       for SECONDS. The window (offscreen, shown, its timer at 100 ms) reads it in the mode
//       "port, 16-bit, every value". Prints the program's CPU milliseconds while the paced
//       values came, the wall milliseconds of that part, the values plotted, the values lost
//       (sent and not plotted), 1 when all came but their sum is not the sum sent (else 0),
//       and the growth of the resident memory per value from a second after the flood on.
//   bench_live cat RATE SECONDS
//       The same paced device read by `head -c` (cat that ends at the last byte) into
//       /dev/null: prints its CPU milliseconds.

#include "app/application.h"
#include "app/form1.h"
#include "bench/terminal.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/spin_edit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_live: %s\n", why.c_str());
    std::_Exit(1);
}

// An ADC's values: a 12-bit sawtooth, seven steps a value.
std::uint16_t valueOf(std::uint64_t i) {
    return static_cast<std::uint16_t>((i * 7) % 4096);
}

// The device: flood values at once, then paced values perMs a millisecond. Starts at a byte on
// go, holds the master open until go closes.
pid_t startDevice(const Terminal& t, std::uint64_t flood, std::uint64_t paced, std::uint64_t perMs,
                  int go[2]) {
    std::vector<char> frames;
    frames.reserve((flood + paced) * 2);
    for (std::uint64_t i = 0; i < flood + paced; ++i) {
        frames.push_back(static_cast<char>(valueOf(i) >> 8));
        frames.push_back(static_cast<char>(valueOf(i) & 0xFF));
    }
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::close(go[1]);
    char start;
    if (::read(go[0], &start, 1) != 1)
        _exit(2);
    writeAll(t.master, frames.data(), flood * 2);
    timespec next;
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (std::uint64_t at = 0; at < paced; at += perMs) {
        writeAll(t.master, frames.data() + 2 * (flood + at), 2 * std::min(perMs, paced - at));
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    [[maybe_unused]] const ssize_t end = ::read(go[0], &start, 1);
    _exit(0);
}

double cpuMs(int who) {
    rusage usage;
    ::getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double residentBytes() {
    long pages = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        fail("no /proc/self/statm");
    std::fclose(statm);
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

int catJob(std::uint64_t rate, std::uint64_t seconds) {
    const Terminal t = makeTerminal();
    int go[2];
    if (::pipe(go) != 0)
        fail("no pipe");
    const std::uint64_t values = rate * seconds;
    const pid_t device = startDevice(t, 0, values, rate / 1000, go);
    ::close(go[0]);
    // The terminal raw, as the port layer sets it while it reads, held so by this descriptor
    // (the port layer's own close would put the cooked settings back).
    const int hold = ::open(t.slave.c_str(), O_RDWR | O_NOCTTY);
    makeRaw(hold);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, t.slave.c_str(), O_RDONLY | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string bytes = std::to_string(values * 2);
    const char* argv[] = {"head", "-c", bytes.c_str(), nullptr};
    pid_t head = 0;
    if (::posix_spawnp(&head, "head", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        fail("cannot start head");
    ::usleep(100000); // head waits for bytes
    [[maybe_unused]] const ssize_t sent = ::write(go[1], "g", 1);
    int status = 0;
    rusage usage{};
    ::wait4(head, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("head failed");
    ::close(go[1]);
    ::waitpid(device, nullptr, 0);
    ::close(hold);
    std::printf("%.3f\n", (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    return 0;
}

int programJob(int argc, char** argv, const QString& folder, std::uint64_t rate,
               std::uint64_t seconds, std::uint64_t flood) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumetra::prepareApplication();
    if (!QDir::setCurrent(folder))
        fail("cannot enter " + folder.toStdString());
    lumetra::platform::setErrorSink([](const QString& text) { fail(text.toStdString()); });

    const Terminal t = makeTerminal();
    int go[2];
    if (::pipe(go) != 0)
        fail("no pipe");
    const std::uint64_t paced = rate * seconds;
    const std::uint64_t total = flood + paced;
    const pid_t device = startDevice(t, flood, paced, rate / 1000, go);
    ::close(go[0]);
    std::int64_t expectedSum = 0;
    for (std::uint64_t i = 0; i < total; ++i)
        expectedSum += valueOf(i);

    lumetra::TForm1 form(folder);
    form.show();
    form.InputBox->setCurrentIndex(3); // "port, 16-bit, every value"
    form.PortBox->setEditText(QString::fromStdString(t.slave));
    form.BitRateBox->setEditText(QStringLiteral("2000000"));
    form.TimerEdit->setValue(100);
    form.StartButton->click();
    if (!form.ComPort1)
        fail("the run did not start");
    ::usleep(50000); // past a pause: the first value is known to begin a value
    [[maybe_unused]] const ssize_t sent = ::write(go[1], "g", 1);

    double cpuAtFlood = 0;
    double residentAtMark = 0;
    std::int64_t valuesAtFlood = 0;
    std::int64_t valuesAtMark = 0;
    QElapsedTimer sinceFlood;
    QElapsedTimer wall;
    wall.start();
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::int64_t plotted = form.State.SampleNo;
        if (valuesAtFlood == 0 && plotted >= std::int64_t(flood)) {
            valuesAtFlood = plotted;
            cpuAtFlood = cpuMs(RUSAGE_SELF);
            sinceFlood.start();
        }
        // The memory from a second into the paced values on, when what the flood held for a
        // moment has gone.
        if (valuesAtMark == 0 && plotted >= std::int64_t(flood + rate)) {
            valuesAtMark = plotted;
            residentAtMark = residentBytes();
        }
        const bool timeUp = wall.elapsed() > qint64(seconds * 1000 + 30000);
        if (plotted >= std::int64_t(total) || timeUp)
            app.quit();
    });
    watch.start();
    app.exec();
    const double cpu = cpuMs(RUSAGE_SELF) - cpuAtFlood;
    const double ms = sinceFlood.isValid() ? double(sinceFlood.elapsed()) : 0;
    const std::int64_t plotted = form.State.SampleNo;
    const double perValue = (residentBytes() - residentAtMark) /
                            double(std::max<std::int64_t>(1, plotted - valuesAtMark));
    const std::int64_t lost = std::int64_t(total) - plotted;
    const bool wrong = lost == 0 && form.State.ValueSum != expectedSum;
    form.StopButton->click();
    ::close(go[1]);
    ::waitpid(device, nullptr, 0);
    std::printf("%.3f %.3f %lld %lld %d %.3f\n", cpu, ms, static_cast<long long>(plotted),
                static_cast<long long>(lost), wrong ? 1 : 0, perValue);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string job = argc > 1 ? argv[1] : "";
    if (argc == 4 && job == "cat")
        return catJob(std::stoull(argv[2]), std::stoull(argv[3]));
    if (argc == 6 && job == "program")
        return programJob(argc, argv, QString::fromLocal8Bit(argv[2]), std::stoull(argv[3]),
                          std::stoull(argv[4]), std::stoull(argv[5]));
    std::fprintf(stderr,
                 "usage: bench_live program FOLDER RATE SECONDS FLOOD | cat RATE SECONDS\n");
    return 2;
}
