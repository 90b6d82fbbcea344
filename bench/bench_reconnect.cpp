// A run that reads a port through the window ("port, 16-bit", a tick every 100 ms) while the
// device goes away and comes back: a pseudo-terminal behind a link that stays, as
// /dev/serial/by-id/... does, replaced by a new one at each return. One line per cycle:
//   <ms from the return to the first of its values plotted> <CPU ms of the program while the
//   device was gone> <wall ms it was gone>
// The device is back when the link leads to the new pseudo-terminal, which sends a value
// every millisecond from then on. Run in a folder holding demo.csv.
//
// Usage: bench_reconnect <cycles> <ms gone> (each cycle up to 99 ms more, so that the returns
// fall at every phase of the retries and the ticks)

#include "app/application.h"
#include "app/form1.h"
#include "platform/chart/chart.h"
#include "platform/chart/series.h"
#include "platform/widgets/spin_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A device: the master of a new pseudo-terminal, sending one value every millisecond on a
// thread of its own until it goes away.
class Device {
public:
    explicit Device(int value) : value_(value) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            std::perror("pseudo-terminal");
            std::exit(1);
        }
        path_ = ::ptsname(master_);
    }
    ~Device() { unplug(); }
    const std::string& path() const { return path_; }
    void start() {
        feeder_ = std::thread([this] {
            const unsigned char bytes[2] = {static_cast<unsigned char>(value_ >> 8),
                                            static_cast<unsigned char>(value_ & 0xFF)};
            while (!stop_.load()) {
                [[maybe_unused]] const ssize_t put = ::write(master_, bytes, 2);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void unplug() {
        stop_.store(true);
        if (feeder_.joinable())
            feeder_.join();
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int value_;
    int master_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread feeder_;
};

// The link renamed over the old one, so that it never leads nowhere.
void link(const std::string& target, const std::string& at) {
    const std::string fresh = at + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), at.c_str()) != 0) {
        std::perror("link");
        std::exit(1);
    }
}

double cpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_reconnect <cycles> <ms gone>\n");
        return 2;
    }
    const int cycles = std::atoi(argv[1]);
    const int goneMs = std::atoi(argv[2]);
    QApplication app(argc, argv);
    lumetra::prepareApplication();

    const std::string stable = QDir::current().absoluteFilePath("lumetra-port").toStdString();
    auto device = std::make_unique<Device>(1000);
    link(device->path(), stable);
    device->start();

    lumetra::TForm1 form;
    form.InputBox->setCurrentIndex(1); // "port, 16-bit"
    form.PortBox->setEditText(QString::fromStdString(stable));
    form.BitRateBox->setEditText(QStringLiteral("115200"));
    form.TimerEdit->setValue(100);
    form.PCheckBox->setChecked(true);
    form.StartButtonClick(&form);
    runEventsFor(500);

    for (int cycle = 0; cycle < cycles; ++cycle) {
        device->unplug();
        const double cpuBefore = cpuMs();
        QElapsedTimer gone;
        gone.start();
        // Each return at another phase of the reader's retries and of the window's tick.
        runEventsFor(goneMs + (cycle * 37) % 100);
        const double cpuGone = cpuMs() - cpuBefore;
        const double wallGone = static_cast<double>(gone.nsecsElapsed()) / 1e6;

        // Back with other values, so that the first plotted one is known as the new device's.
        const int value = 2000 + cycle;
        device = std::make_unique<Device>(value);
        device->start();
        QElapsedTimer back;
        back.start();
        link(device->path(), stable);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const lumetra::platform::LineSeries& series = *form.Series1;
            if (series.count() > 0 && series.yValue(series.count() - 1) == value)
                loop.quit();
            else if (back.elapsed() > 10000) {
                std::fprintf(stderr, "no value 10 s after the return\n");
                std::exit(1);
            }
        });
        poll.start(1);
        loop.exec();
        std::printf("%.1f %.1f %.1f\n", static_cast<double>(back.nsecsElapsed()) / 1e6, cpuGone,
                    wallGone);
        std::fflush(stdout);
        runEventsFor(300);
    }
    form.StopButtonClick(&form);
    device->unplug();
    ::unlink(stable.c_str());
    return 0;
}
