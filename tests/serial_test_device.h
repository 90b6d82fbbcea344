#pragma once

// The device at the other end of a serial port, for the port's tests. On POSIX the test makes
// a pseudo-terminal and holds its master side: the port layer opens the slave as a serial
// port. On Windows a test cannot make one; tests/windows/serial_device.py, which runs the
// suite under Wine, makes them, maps COM ports to them, and does for the test what it asks
// through a folder named by LUMETRA_SERIAL_DEVICE (a request file, then a reply file).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

#ifdef Q_OS_WIN
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtGlobal>
#else
#include "test_support.h"

#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace lumetra::test {

// Waits are bounded: a device that does not answer fails the case.
inline constexpr int kDeviceWaitMs = 5000;

#ifndef Q_OS_WIN

// The termios settings that matter to a serial line, as text: the bit rate, then stty's
// names, "-" for a flag that is off.
inline QString describeSettings(const termios& settings) {
    struct Rate {
        speed_t speed;
        int bits;
    };
    static const Rate rates[] = {{B9600, 9600}, {B115200, 115200}, {B2000000, 2000000}};
    QString text = "?";
    for (const Rate& rate : rates)
        if (::cfgetospeed(&settings) == rate.speed)
            text = QString::number(rate.bits);
    const auto flag = [&](bool on, const char* name) {
        text += on ? QStringLiteral(" %1").arg(name) : QStringLiteral(" -%1").arg(name);
    };
    text += (settings.c_cflag & CSIZE) == CS8 ? " cs8" : " cs?";
    flag(settings.c_cflag & PARENB, "parenb");
    flag(settings.c_cflag & CSTOPB, "cstopb");
    flag(settings.c_cflag & CRTSCTS, "crtscts");
    flag(settings.c_iflag & IXON, "ixon");
    flag(settings.c_iflag & IXOFF, "ixoff");
    flag(settings.c_cflag & CLOCAL, "clocal");
    flag(settings.c_cflag & CREAD, "cread");
    flag(settings.c_lflag & ICANON, "icanon");
    flag(settings.c_lflag & ECHO, "echo");
    flag(settings.c_lflag & ISIG, "isig");
    flag(settings.c_oflag & OPOST, "opost");
    flag(settings.c_iflag & ICRNL, "icrnl");
    return text;
}

class TestDevice {
public:
    static std::unique_ptr<TestDevice> make(QString* skipReason) {
        std::unique_ptr<TestDevice> device(new TestDevice);
        if (!device->plugIn(skipReason))
            return nullptr;
        return device;
    }
    ~TestDevice() {
        unplug();
        if (slave_ >= 0)
            ::close(slave_);
        if (!link_.isEmpty())
            ::unlink(link_.toLocal8Bit().constData());
    }

    QString portName() const { return path_; }

    // A name that stays with the device across replug(), as /dev/serial/by-id/... does: a link
    // in folder to the pseudo-terminal. The port's name itself on Windows.
    QString stableName(const QString& folder) {
        link_ = folder + "/lumetra-port";
        relink();
        return link_;
    }
    // The device comes back as a new pseudo-terminal (under Wine at the same COM port), and the
    // stable name leads to it. False with the reason when no new one can be made.
    bool replug(QString* reason) {
        unplug();
        ::close(slave_);
        slave_ = -1;
        if (!plugIn(reason))
            return false;
        if (!link_.isEmpty())
            relink();
        return true;
    }
    // Whether the terminal is marked for one open alone (TIOCEXCL); always on Windows.
    bool isExclusive() const {
        int exclusive = 0;
        return ::ioctl(slave_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    }
    // All the terminal's settings, as stty prints them (settings() on Windows).
    QString allSettings() const {
        QProcess stty;
        stty.start("stty", {"-a", "-F", path_});
        if (!stty.waitForFinished(kDeviceWaitMs) || stty.exitCode() != 0)
            return "<stty failed: " + QString::fromLocal8Bit(stty.readAllStandardError()) + ">";
        return QString::fromLocal8Bit(stty.readAllStandardOutput());
    }

    // Names that lead to no port, and devices that are no serial port.
    static QStringList missingPorts() {
        return {"/dev/lumetra-no-such-port", "lumetra-no-such-port",
                "/dev/lumetra-no-folder/ttyUSB0"};
    }
    static QStringList otherDevices() { return {"/dev/null"}; }
    // A name the list of ports may give: a device file of a serial port's kind.
    static bool looksLikeAPort(const QString& name) {
        struct stat st;
        return QRegularExpression("^/dev/(serial/by-id/.+|tty(USB|ACM|S)[0-9]+)$")
                   .match(name)
                   .hasMatch() &&
               ::stat(name.toLocal8Bit().constData(), &st) == 0 && S_ISCHR(st.st_mode);
    }

    // Sends bytes to the port.
    void send(const QByteArray& bytes) {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t put =
                ::write(master_, bytes.constData() + sent, std::size_t(bytes.size() - sent));
            if (put < 0 && errno != EINTR)
                return;
            sent += put > 0 ? put : 0;
        }
    }
    // Waits until the port holds at least n bytes that it has not read yet.
    void settle(int n) {
        const QDeadlineTimer deadline(kDeviceWaitMs);
        for (int waiting = 0;
             ::ioctl(slave_, FIONREAD, &waiting) == 0 && waiting < n && !deadline.hasExpired();)
            ::usleep(1000);
    }
    // What the port sent, once n bytes have come or the wait is over.
    QByteArray received(qsizetype n) {
        QByteArray bytes;
        const QDeadlineTimer deadline(kDeviceWaitMs);
        while (bytes.size() < n && !deadline.hasExpired()) {
            pollfd wait = {master_, POLLIN, 0};
            if (::poll(&wait, 1, int(deadline.remainingTime())) <= 0)
                continue;
            char chunk[256];
            const ssize_t got = ::read(master_, chunk, sizeof chunk);
            if (got > 0)
                bytes.append(chunk, got);
            else if (got == 0 || errno != EINTR)
                break;
        }
        return bytes;
    }
    // The device goes away, as a USB adapter pulled out.
    void unplug() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    QString settings() const {
        termios settings;
        if (::tcgetattr(slave_, &settings) != 0)
            return QStringLiteral("<tcgetattr failed>");
        return describeSettings(settings);
    }

    // Gives the port's device file the mode, and the group dialout where the system has it.
    // False, with the reason, where no other user can be taken.
    bool restrictTo(mode_t mode, QString* group, QString* skipReason) {
        const auto user = secondUser(skipReason);
        if (!user)
            return false;
        const ::group* dialout = ::getgrnam("dialout");
        const QByteArray path = path_.toLocal8Bit();
        if (dialout && ::chown(path.constData(), 0, dialout->gr_gid) != 0)
            dialout = nullptr;
        struct stat st;
        ::stat(path.constData(), &st);
        const ::group* owner = ::getgrgid(st.st_gid);
        *group = owner ? QString::fromLocal8Bit(owner->gr_name) : QString::number(st.st_gid);
        ::chmod(path.constData(), mode);
        user_ = *user;
        return true;
    }
    // The failure of opening the port as that other user.
    template <class Open> QString failureOfAnotherUser(const Open& failureOf) {
        const QString name = path_;
        return QString::fromUtf8(inChild([&] {
            if (!becomeUser(user_))
                return QByteArray("<cannot become the second user>");
            return failureOf(name).toUtf8();
        }));
    }

private:
    TestDevice() = default;

    bool plugIn(QString* skipReason) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname(master_) == nullptr) {
            *skipReason = QStringLiteral("no pseudo-terminal: %1").arg(std::strerror(errno));
            return false;
        }
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        // Held open for its settings, and so that the terminal lives until the test ends.
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave_ < 0) {
            *skipReason = QStringLiteral("cannot open %1").arg(path_);
            return false;
        }
        return true;
    }
    // The link made anew beside, then renamed over the old one: it never leads nowhere.
    void relink() {
        const QByteArray link = link_.toLocal8Bit();
        const QByteArray fresh = link + ".new";
        ::unlink(fresh.constData());
        if (::symlink(path_.toLocal8Bit().constData(), fresh.constData()) == 0)
            ::rename(fresh.constData(), link.constData());
    }

    int master_ = -1;
    int slave_ = -1;
    QString path_;
    QString link_;
    User user_{};
};

#else

class TestDevice {
public:
    static std::unique_ptr<TestDevice> make(QString* skipReason) {
        const QString folder = qEnvironmentVariable("LUMETRA_SERIAL_DEVICE");
        if (folder.isEmpty()) {
            *skipReason = QStringLiteral(
                "no device: tests/windows/serial_device.py runs this suite with one");
            return nullptr;
        }
        std::unique_ptr<TestDevice> device(new TestDevice(folder));
        const QString port = device->ask("new");
        if (!port.startsWith("COM")) {
            *skipReason = "the device gave no port: " + port;
            return nullptr;
        }
        device->port_ = port;
        return device;
    }
    ~TestDevice() { unplug(); }

    QString portName() const { return port_; }

    static QStringList missingPorts() { return {"COM250", "\\\\.\\COM251"}; }
    static QStringList otherDevices() { return {}; }
    static bool looksLikeAPort(const QString& name) {
        return QRegularExpression("^COM[1-9][0-9]*$").match(name).hasMatch();
    }

    void send(const QByteArray& bytes) { ask("send " + port_ + " " + bytes.toHex()); }
    void settle(int n) { ask("settle " + port_ + " " + QString::number(n)); }
    QByteArray received(qsizetype n) {
        return QByteArray::fromHex(ask("received " + port_ + " " + QString::number(n)).toLatin1());
    }
    void unplug() {
        if (!unplugged_)
            ask("unplug " + port_);
        unplugged_ = true;
    }
    QString settings() { return ask("settings " + port_); }

    QString stableName(const QString&) { return port_; }
    bool replug(QString* reason) {
        const QString reply = ask("replug " + port_);
        unplugged_ = reply != "ok";
        *reason = reply;
        return !unplugged_;
    }
    bool isExclusive() const { return true; }
    QString allSettings() { return settings(); }

    bool restrictTo(int, QString*, QString* skipReason) {
        *skipReason = QStringLiteral("a COM port has no group of users; Wine runs as one user");
        return false;
    }
    template <class Open> QString failureOfAnotherUser(const Open&) { return {}; }

private:
    explicit TestDevice(const QString& folder) : folder_(folder) {}

    // One request, then its reply; the reply's wait is bounded.
    QString ask(const QString& request) {
        QDir folder(folder_);
        const QString replyPath = folder.filePath("reply");
        QFile::remove(replyPath);
        {
            QFile file(folder.filePath("request.new"));
            if (!file.open(QIODevice::WriteOnly))
                return QStringLiteral("<cannot write the request>");
            file.write(request.toUtf8());
        }
        QFile::remove(folder.filePath("request"));
        QFile::rename(folder.filePath("request.new"), folder.filePath("request"));
        const QDeadlineTimer deadline(3 * kDeviceWaitMs);
        while (!QFile::exists(replyPath) && !deadline.hasExpired())
            QThread::msleep(2);
        QFile reply(replyPath);
        if (!reply.open(QIODevice::ReadOnly))
            return QStringLiteral("<no reply to %1>").arg(request.section(' ', 0, 0));
        const QString text = QString::fromUtf8(reply.readAll()).trimmed();
        reply.close();
        QFile::remove(replyPath);
        return text;
    }

    QString folder_;
    QString port_;
    bool unplugged_ = false;
};

#endif

} // namespace lumetra::test
