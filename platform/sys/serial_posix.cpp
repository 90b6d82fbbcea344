// Serial devices on POSIX (Linux): termios, with poll() and a pipe for a read that another
// thread can end.
#include "platform/sys/serial.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

namespace lumetra::platform::sys {

// serial_posix_rate.cpp: a bit rate outside the termios table (Linux termios2); false with
// errno when the device does not take it.
bool setOtherBitRate(int fd, std::uint32_t bitRate);

namespace {

int descriptor(Handle handle) {
    return static_cast<int>(handle);
}

// The termios constant for a bit rate of the table, B0 for any other.
speed_t speedOf(std::int64_t bitRate) {
    struct Rate {
        std::int64_t bits;
        speed_t speed;
    };
    static constexpr Rate kRates[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},
#ifdef B460800
        {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
        {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
    };
    for (const Rate& rate : kRates)
        if (rate.bits == bitRate)
            return rate.speed;
    return B0;
}

// Whether the process has the group among its groups.
bool inGroup(gid_t group) {
    if (::getegid() == group)
        return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group)
            return true;
    return false;
}

// The group that may use the device at path when that is what the process lacks: the device
// lets its group read and write it and the process is not in that group. Empty otherwise.
std::string missingGroup(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    const mode_t groupReadWrite = S_IRGRP | S_IWGRP;
    if ((st.st_mode & groupReadWrite) != groupReadWrite || inGroup(st.st_gid))
        return {};
    std::vector<char> buffer(4096);
    group entry;
    group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::to_string(st.st_gid);
    return found->gr_name;
}

SerialFailure failureOfOpen(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return SerialFailure::Missing;
    case EACCES:
    case EPERM:
    case EROFS:
        return SerialFailure::Denied;
    case EBUSY:
    case EWOULDBLOCK:
        return SerialFailure::InUse;
    default:
        return SerialFailure::Other;
    }
}

// Raw bytes, 8N1, no flow control, the modem lines ignored, at the bit rate; false with why.
bool configure(int fd, std::int64_t bitRate, SerialFailure& failure) {
    termios settings;
    if (::tcgetattr(fd, &settings) != 0) {
        failure =
            errno == ENOTTY || errno == EINVAL ? SerialFailure::NotSerial : SerialFailure::Other;
        return false;
    }
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    const speed_t speed = speedOf(bitRate);
    if (speed != B0) {
        ::cfsetispeed(&settings, speed);
        ::cfsetospeed(&settings, speed);
    }
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        failure = errno == EINVAL ? SerialFailure::BitRate : SerialFailure::Other;
        return false;
    }
    if (speed == B0) {
        if (!setOtherBitRate(fd, static_cast<std::uint32_t>(bitRate))) {
            failure = SerialFailure::BitRate;
            return false;
        }
        return true;
    }
    // tcsetattr() succeeds when it made any of the changes: read the rate back.
    termios taken;
    if (::tcgetattr(fd, &taken) != 0 || ::cfgetospeed(&taken) != speed) {
        failure = SerialFailure::BitRate;
        return false;
    }
    return true;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool gone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE;
}

} // namespace

std::unique_ptr<SerialDevice> SerialDevice::openDevice(const std::string& name,
                                                       std::int64_t bitRate, SerialFailure& failure,
                                                       int& systemError, std::string& detail) {
    failure = SerialFailure::None;
    systemError = 0;
    detail.clear();
    const std::string path = name.find('/') == std::string::npos ? "/dev/" + name : name;
    const auto fail = [&](SerialFailure why, int error) {
        failure = why;
        systemError = error;
        return nullptr;
    };
    if (path.size() == 5) // "/dev/" alone
        return fail(SerialFailure::Missing, ENOENT);
    // O_NONBLOCK: the open must not wait for the carrier; reads and writes wait in poll().
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (failureOfOpen(error) == SerialFailure::Denied)
            detail = missingGroup(path);
        return fail(failureOfOpen(error), error);
    }
    std::unique_ptr<SerialDevice> device(new SerialDevice);
    device->handle_ = Handle{fd};
    // The advisory lock keeps out another instance even as root, whom TIOCEXCL lets through.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        return fail(error == EWOULDBLOCK ? SerialFailure::InUse : SerialFailure::Other, error);
    }
    SerialFailure why = SerialFailure::None;
    if (!configure(fd, bitRate, why))
        return fail(why, errno);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail(SerialFailure::Other, errno);
    ::tcflush(fd, TCIFLUSH);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(SerialFailure::Other, errno);
    device->wakeRead_ = Handle{wake[0]};
    device->wakeWrite_ = Handle{wake[1]};
    return device;
}

SerialDevice::~SerialDevice() {
    if (handle_ != kNoHandle) {
        // What has not left by now would keep close() waiting for the device. (Only then: on
        // a pseudo-terminal the flush also drops what the other end has not read yet.)
        int pending = 0;
        if (::ioctl(descriptor(handle_), TIOCOUTQ, &pending) == 0 && pending > 0)
            ::tcflush(descriptor(handle_), TCOFLUSH);
        // The mark stays with a terminal that outlives this descriptor (a pseudo-terminal
        // whose other end is open), keeping out everyone but root.
        ::ioctl(descriptor(handle_), TIOCNXCL);
        ::close(descriptor(handle_));
    }
    if (wakeRead_ != kNoHandle)
        ::close(descriptor(wakeRead_));
    if (wakeWrite_ != kNoHandle)
        ::close(descriptor(wakeWrite_));
}

std::int64_t SerialDevice::read(char* to, std::size_t size) {
    const int fd = descriptor(handle_);
    pollfd waits[2] = {{fd, POLLIN, 0}, {descriptor(wakeRead_), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0)
        return errno == EINTR ? 0 : -1;
    if (waits[1].revents != 0) {
        char drained[64];
        while (::read(descriptor(wakeRead_), drained, sizeof drained) > 0) {
        }
        if (waits[0].revents == 0)
            return 0;
    }
    const ssize_t got = ::read(fd, to, size);
    if (got > 0)
        return got;
    if (got == 0) // a hang-up
        return -1;
    if (errno == EAGAIN || errno == EINTR)
        return (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? -1 : 0;
    return -1;
}

void SerialDevice::wake() {
    const char byte = 0;
    // A full pipe already wakes the reader.
    [[maybe_unused]] const ssize_t sent = ::write(descriptor(wakeWrite_), &byte, 1);
}

std::int64_t SerialDevice::write(const char* from, std::size_t size, int timeoutMs) {
    const int fd = descriptor(handle_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t put = ::write(fd, from + written, size - written);
        if (put > 0) {
            written += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN)
            return gone(errno) ? -1 : static_cast<std::int64_t>(written);
        pollfd wait = {fd, POLLOUT, 0};
        const int left = remainingMs(deadline);
        if (left == 0 || ::poll(&wait, 1, left) == 0)
            return static_cast<std::int64_t>(written);
        if ((wait.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return -1;
    }
    // Until the bytes have left the device's buffer, within the same time.
    for (int pending = 0; ::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0;) {
        if (remainingMs(deadline) == 0)
            return static_cast<std::int64_t>(written) - pending;
        ::usleep(1000);
    }
    return static_cast<std::int64_t>(written);
}

std::vector<std::string> serialDeviceNames() {
    std::vector<std::string> names;
    const auto entries = [](const std::string& folder, const char* prefix) {
        std::vector<std::string> found;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return found;
        const std::size_t prefixSize = std::strlen(prefix);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name.compare(0, prefixSize, prefix) == 0)
                found.push_back(folder + "/" + name);
        }
        ::closedir(dir);
        return found;
    };
    for (const char* prefix : {"", "ttyUSB", "ttyACM"}) {
        const auto found = entries(*prefix ? "/dev" : "/dev/serial/by-id", prefix);
        names.insert(names.end(), found.begin(), found.end());
    }
    // Linux makes ttyS nodes for UARTs that may not be there: only those that answer.
    for (const std::string& path : entries("/dev", "ttyS")) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        bool answers = false;
#ifdef __linux__
        serial_struct info;
        if (::ioctl(fd, TIOCGSERIAL, &info) == 0)
            answers = info.type != PORT_UNKNOWN;
        else
#endif
        {
            termios settings;
            answers = ::tcgetattr(fd, &settings) == 0;
        }
        ::close(fd);
        if (answers)
            names.push_back(path);
    }
    return names;
}

} // namespace lumetra::platform::sys
