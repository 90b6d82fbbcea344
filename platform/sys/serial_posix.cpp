// Serial devices on POSIX (Linux): termios, with poll() and a pipe for a wait that another
// thread can end. The calls that open, lock, set up, wait on, read, write and close a line go
// through the table of calls (system_calls_posix.h); the questions about the process's own
// identity (its groups, its process number), realpath() and the pure termios helpers do not.
#include "platform/sys/serial.h"
#include "platform/sys/system_calls_posix.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <grp.h>
#include <sys/sysmacros.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

namespace lumetra::platform::sys {

using posix::call;
using posix::now;

// serial_posix_rate.cpp: a bit rate outside the termios table (Linux termios2), set with the
// ioctl given; false with errno when the device does not take it.
bool setOtherBitRate(int fd, std::uint32_t bitRate, int (*ioctl)(int, unsigned long, void*));

struct SerialDevice::State {
    std::string name; // as given
    std::string path; // the name, a bare one under /dev/
    std::int64_t bitRate = 0;
    int fd = -1;
    // What this open did to the line, and so what its close undoes: its settings before
    // (restored), the exclusive mark (lifted), the lock file (removed). The advisory lock goes
    // with the descriptor.
    bool saved = false;
    termios before{};
    bool exclusive = false;
    std::string lockFile; // the UUCP lock file this open made, removed at the close
    // The pipe that wake() and cancel() write, for as long as the device lives.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> cancelled{false};
    // A write or a pause took a wake-up meant for read(): the next read() returns at once.
    bool wokenBefore = false;
};

namespace {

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

// The group that may use the device when that is what the process lacks: the device lets its
// group read and write it and the process is not in that group. Empty otherwise.
std::string missingGroup(const struct stat& st) {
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
    case ENAMETOOLONG:
        return SerialFailure::NameTooLong;
    case EACCES:
    case EPERM:
    case EROFS:
        return SerialFailure::Denied;
    case EBUSY:
    case EWOULDBLOCK:
        return SerialFailure::InUse;
    case ELOOP:
        return SerialFailure::NotSerial;
    default:
        return SerialFailure::Other;
    }
}

// The call made again for as long as a signal interrupts it.
template <class Once> int again(Once once) {
    for (;;) {
        const int result = once();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

int openPath(const std::string& path, int flags, mode_t mode = 0) {
    return again([&] { return call(now.openat)(AT_FDCWD, path.c_str(), flags | O_CLOEXEC, mode); });
}

void closeFd(int fd) {
    if (fd >= 0)
        call(now.close)(fd);
}

// A descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int opened) : fd(opened) {}
    ~Descriptor() { closeFd(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The small text file at path within dir (a file of /proc, a lock file): at most size bytes,
// only from a regular file or a file of /proc, never waiting. Empty when there is none.
std::string smallFile(int dir, const std::string& path, std::size_t size = 128) {
    const Descriptor file(again([&] {
        return call(now.openat)(dir, path.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    }));
    struct stat st;
    if (file.fd < 0 || call(now.fstat)(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::string text(size, '\0');
    const ssize_t got = call(now.read)(file.fd, text.data(), size);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

// "name, process 812" for a process, "process 812" where its name cannot be read.
std::string processNamed(long pid) {
    std::string name = smallFile(AT_FDCWD, "/proc/" + std::to_string(pid) + "/comm", 64);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    const std::string number = "process " + std::to_string(pid);
    return name.empty() ? number : name + ", " + number;
}

bool processLives(long pid) {
    struct stat st;
    return call(now.fstatat)(AT_FDCWD, ("/proc/" + std::to_string(pid)).c_str(), &st, 0) == 0;
}

// The process of a UUCP lock file's text: ten ASCII digits (with spaces) or, in the older
// form, the number as four bytes. 0 when there is none.
long lockHolder(const std::string& text) {
    if (text.size() == 4 && text.find_first_not_of(" 0123456789\n") != std::string::npos) {
        std::int32_t binary = 0;
        std::memcpy(&binary, text.data(), 4);
        return binary;
    }
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && pid > 0 ? pid : 0;
}

// The names of the device's UUCP lock files, for the device at path (a path without links):
// its name under /dev/ with the slashes as underscores ("ttyUSB0", "pts_3"), then its last part.
std::vector<std::string> lockNames(const std::string& path) {
    std::string underDev = path.compare(0, 5, "/dev/") == 0 ? path.substr(5) : path;
    for (char& c : underDev)
        c = c == '/' ? '_' : c;
    return {"LCK.." + underDev, "LCK.." + path.substr(path.rfind('/') + 1)};
}

constexpr const char* kLockFolder = "/run/lock/";

// Takes the device's UUCP lock file for this process, so that the serial programs that keep
// the convention leave the port alone: created new, never through a link, with this process's
// number; a lock file whose process has ended is removed first. The path, or empty where there
// is none to take (no such folder, one the user may not write, another live process's file):
// the port's own lock and mark are what keep others out, the file is a courtesy to them.
std::string takeLockFile(const std::string& path) {
    const std::string file = kLockFolder + lockNames(path).front();
    const std::string text = [] {
        std::string number = std::to_string(::getpid());
        return std::string(number.size() < 10 ? 10 - number.size() : 0, ' ') + number + "\n";
    }();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Readable by all, as the convention has it: the other programs read the number.
        const int fd = openPath(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd >= 0) {
            const bool written =
                call(now.write)(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            closeFd(fd);
            if (written)
                return file;
            call(now.unlinkat)(AT_FDCWD, file.c_str(), 0);
            return {};
        }
        if (errno != EEXIST)
            return {};
        const long pid = lockHolder(smallFile(AT_FDCWD, file, 64));
        if (pid > 0 && processLives(pid))
            return {};
        call(now.unlinkat)(AT_FDCWD, file.c_str(), 0);
    }
    return {};
}

// Removes the lock file this open took, if it is still this process's.
void dropLockFile(std::string& file) {
    if (file.empty())
        return;
    if (lockHolder(smallFile(AT_FDCWD, file, 64)) == ::getpid())
        call(now.unlinkat)(AT_FDCWD, file.c_str(), 0);
    file.clear();
}

// The program other than this process that has the device at path (a path without links, as
// /proc names it), where the system tells: a live process named by the UUCP lock file of the
// device that serial programs leave in /run/lock ("LCK..ttyUSB0"), or a process of the user
// (any process, for root) that has the device open. Empty when none is known.
std::string holderOf(const std::string& path) {
    const long self = ::getpid();
    for (const char* folder : {kLockFolder, "/var/lock/"})
        for (const std::string& name : lockNames(path)) {
            const long pid = lockHolder(smallFile(AT_FDCWD, folder + name, 64));
            if (pid > 0 && pid != self && processLives(pid))
                return processNamed(pid);
        }

    const Descriptor procFd(openPath("/proc", O_RDONLY | O_DIRECTORY));
    if (procFd.fd < 0)
        return {};
    const int listed = call(now.fcntl)(procFd.fd, F_DUPFD_CLOEXEC, 0);
    DIR* const processes = listed < 0 ? nullptr : call(now.fdopendir)(listed);
    if (processes == nullptr) {
        closeFd(listed);
        return {};
    }
    std::string found;
    std::vector<char> target(path.size() + 2);
    while (found.empty()) {
        const dirent* const entry = call(now.readdir)(processes);
        if (entry == nullptr)
            break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        // Another user's open files cannot be listed: those processes are passed over.
        const int fdsFd = again([&] {
            return call(now.openat)(procFd.fd, (std::string(entry->d_name) + "/fd").c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        });
        DIR* const fds = fdsFd < 0 ? nullptr : call(now.fdopendir)(fdsFd);
        if (fds == nullptr) {
            closeFd(fdsFd);
            continue;
        }
        while (const dirent* const fd = call(now.readdir)(fds)) {
            const ssize_t size =
                call(now.readlinkat)(fdsFd, fd->d_name, target.data(), target.size());
            if (size == static_cast<ssize_t>(path.size()) &&
                path.compare(0, path.size(), target.data(), path.size()) == 0) {
                found = processNamed(pid);
                break;
            }
        }
        call(now.closedir)(fds);
    }
    call(now.closedir)(processes);
    return found;
}

// The Linux device number of the process's controlling terminal (/proc/self/stat), 0 with none.
dev_t controllingTerminal() {
    const std::string stat = smallFile(AT_FDCWD, "/proc/self/stat", 1024);
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return 0;
    // After the name: state, parent, group, session, then the terminal.
    const char* p = stat.c_str() + name + 1;
    for (int field = 0; field < 4 && *p; ++field) {
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
    }
    const unsigned long encoded = std::strtoul(p, nullptr, 10);
    if (encoded == 0)
        return 0;
    return makedev((encoded >> 8) & 0xFFF, (encoded & 0xFF) | ((encoded >> 12) & 0xFFF00));
}

// The terminal the program runs in: /dev/tty, the controlling terminal, or the terminal of a
// standard stream.
bool isOwnTerminal(dev_t device) {
    if (major(device) == 5 && minor(device) == 0) // /dev/tty
        return true;
    if (device == controllingTerminal())
        return true;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st;
        termios settings;
        if (call(now.fstat)(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device &&
            call(now.tcgetattr)(fd, &settings) == 0)
            return true;
    }
    return false;
}

// The master side of a pseudo-terminal: /dev/ptmx (a new one at each open) or an old BSD one.
bool isPtyMaster(dev_t device) {
    return (major(device) == 5 && minor(device) == 2) || major(device) == 2;
}

// Raw bytes, 8N1, no flow control, the modem lines ignored, at the bit rate, from the line's
// settings as they were; false with why.
bool configure(int fd, termios settings, std::int64_t bitRate, SerialFailure& failure) {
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
    if (again([&] { return call(now.tcsetattr)(fd, TCSANOW, &settings); }) != 0) {
        failure = errno == EINVAL ? SerialFailure::BitRate : SerialFailure::Other;
        return false;
    }
    if (speed == B0) {
        if (!setOtherBitRate(fd, static_cast<std::uint32_t>(bitRate), call(now.ioctl))) {
            failure = SerialFailure::BitRate;
            return false;
        }
        return true;
    }
    // tcsetattr() succeeds when it made any of the changes: read the rate back.
    termios taken;
    if (call(now.tcgetattr)(fd, &taken) != 0 || ::cfgetospeed(&taken) != speed) {
        failure = SerialFailure::BitRate;
        return false;
    }
    return true;
}

// Closes the line, undoing what its open did and no more: output that has not left is
// dropped (a close would wait for it), the settings of before put back, the exclusive mark
// lifted (it stays with a terminal that outlives this descriptor), the descriptor and with it
// the advisory lock closed.
void closeLine(SerialDevice::State& s) {
    if (s.fd < 0)
        return;
    // (Only when output waits: on a pseudo-terminal the flush also drops what the other end
    // has not read yet.)
    int pending = 0;
    if (call(now.ioctl)(s.fd, TIOCOUTQ, &pending) == 0 && pending > 0)
        call(now.tcflush)(s.fd, TCOFLUSH);
    if (s.saved)
        call(now.tcsetattr)(s.fd, TCSANOW, &s.before);
    if (s.exclusive)
        call(now.ioctl)(s.fd, TIOCNXCL, nullptr);
    call(now.close)(s.fd);
    dropLockFile(s.lockFile);
    s.fd = -1;
    s.saved = false;
    s.exclusive = false;
}

// Opens the line of s: checks what the name leads to before anything is opened for writing or
// locked, then opens, locks, saves the settings and sets the line up. A failure closes what
// this open did.
SerialFailure openLine(SerialDevice::State& s, int& error, std::string& detail) {
    error = 0;
    detail.clear();
    if (s.name.empty())
        return SerialFailure::NoName;
    if (s.path.size() >= PATH_MAX) {
        error = ENAMETOOLONG;
        return SerialFailure::NameTooLong;
    }
    struct stat named;
    if (call(now.fstatat)(AT_FDCWD, s.path.c_str(), &named, 0) != 0) {
        error = errno;
        return failureOfOpen(error);
    }
    if (!S_ISCHR(named.st_mode) || isPtyMaster(named.st_rdev))
        return SerialFailure::NotSerial;
    if (isOwnTerminal(named.st_rdev))
        return SerialFailure::OwnTerminal;
    char* const real = ::realpath(s.path.c_str(), nullptr);
    const std::string resolved = real ? real : s.path;
    std::free(real);
    // Read-only and without waiting, to ask whether it is a terminal line. Held until the line
    // is open, so that the device is not closed in between (a board resets when DTR drops).
    const Descriptor probe(openPath(s.path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (probe.fd < 0) {
        error = errno;
        const SerialFailure failure = failureOfOpen(error);
        if (failure == SerialFailure::Denied)
            detail = missingGroup(named);
        else if (failure == SerialFailure::InUse) // another's exclusive mark
            detail = holderOf(resolved);
        return failure;
    }
    struct stat opened;
    termios line;
    int ptyNumber = 0;
    if (call(now.fstat)(probe.fd, &opened) != 0 || !S_ISCHR(opened.st_mode) ||
        opened.st_rdev != named.st_rdev || call(now.tcgetattr)(probe.fd, &line) != 0 ||
        call(now.ioctl)(probe.fd, TIOCGPTN, &ptyNumber) == 0)
        return SerialFailure::NotSerial;
    detail = holderOf(resolved);
    if (!detail.empty())
        return SerialFailure::InUse;

    const auto fail = [&](SerialFailure why, int code) {
        error = code;
        closeLine(s);
        return why;
    };
    // O_NONBLOCK: the open must not wait for the carrier; reads and writes wait in poll().
    s.fd = openPath(s.path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (s.fd < 0)
        return fail(failureOfOpen(errno), errno);
    if (call(now.fstat)(s.fd, &opened) != 0 || opened.st_rdev != named.st_rdev)
        return fail(SerialFailure::NotSerial, 0);
    // The advisory lock keeps out another instance even as root, whom TIOCEXCL lets through.
    if (again([&] { return call(now.flock)(s.fd, LOCK_EX | LOCK_NB); }) != 0)
        return fail(errno == EWOULDBLOCK ? SerialFailure::InUse : SerialFailure::Other, errno);
    s.lockFile = takeLockFile(resolved);
    if (call(now.tcgetattr)(s.fd, &s.before) != 0)
        return fail(SerialFailure::NotSerial, errno);
    s.saved = true;
    SerialFailure why = SerialFailure::None;
    if (!configure(s.fd, s.before, s.bitRate, why))
        return fail(why, errno);
    if (call(now.ioctl)(s.fd, TIOCEXCL, nullptr) != 0)
        return fail(SerialFailure::Other, errno);
    s.exclusive = true;
    call(now.tcflush)(s.fd, TCIFLUSH);
    return SerialFailure::None;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool gone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE;
}

// Empties the wake-up pipe.
void drain(int wakeRead) {
    char drained[64];
    while (call(now.read)(wakeRead, drained, sizeof drained) > 0) {
    }
}

// After a wait that the wake-up pipe ended: false when the device is being closed; else the
// wake-up is kept for the next read().
bool wokenToGoOn(SerialDevice::State& s) {
    if (s.cancelled.load())
        return false;
    drain(s.wakeRead);
    s.wokenBefore = true;
    return true;
}

} // namespace

SerialDevice::SerialDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}

SerialOpen SerialDevice::openSerial(const std::string& name, std::int64_t bitRate) {
    auto state = std::make_unique<State>();
    state->name = name;
    state->path = name.find('/') == std::string::npos ? "/dev/" + name : name;
    state->bitRate = bitRate;
    SerialOpen result;
    int wake[2];
    if (call(now.pipe2)(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        result.failure = SerialFailure::Other;
        result.systemError = errno;
        return result;
    }
    state->wakeRead = wake[0];
    state->wakeWrite = wake[1];
    result.failure = openLine(*state, result.systemError, result.detail);
    if (result.failure == SerialFailure::None)
        result.device.reset(new SerialDevice(std::move(state)));
    else {
        closeFd(state->wakeRead);
        closeFd(state->wakeWrite);
    }
    return result;
}

SerialDevice::~SerialDevice() {
    closeLine(*state_);
    closeFd(state_->wakeRead);
    closeFd(state_->wakeWrite);
}

void SerialDevice::close() {
    closeLine(*state_);
}

SerialFailure SerialDevice::reopen() {
    closeLine(*state_);
    int error = 0;
    std::string detail;
    return openLine(*state_, error, detail);
}

void SerialDevice::pause(int ms) {
    State& s = *state_;
    pollfd wait = {s.wakeRead, POLLIN, 0};
    if (!s.cancelled.load() && call(now.poll)(&wait, 1, ms) > 0)
        wokenToGoOn(s);
}

std::int64_t SerialDevice::read(char* to, std::size_t size) {
    State& s = *state_;
    if (s.fd < 0 || s.cancelled.load())
        return -1;
    if (s.wokenBefore) {
        s.wokenBefore = false;
        return 0;
    }
    pollfd waits[2] = {{s.fd, POLLIN, 0}, {s.wakeRead, POLLIN, 0}};
    if (call(now.poll)(waits, 2, -1) < 0)
        return errno == EINTR ? 0 : -1;
    if (waits[1].revents != 0) {
        if (s.cancelled.load())
            return -1;
        drain(s.wakeRead);
        if (waits[0].revents == 0)
            return 0;
    }
    const ssize_t got = call(now.read)(s.fd, to, size);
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
    [[maybe_unused]] const ssize_t sent = call(now.write)(state_->wakeWrite, &byte, 1);
}

void SerialDevice::cancel() {
    state_->cancelled.store(true);
    wake();
}

std::int64_t SerialDevice::write(const char* from, std::size_t size, int timeoutMs) {
    State& s = *state_;
    if (s.fd < 0 || s.cancelled.load())
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t put = call(now.write)(s.fd, from + written, size - written);
        if (put > 0) {
            written += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN)
            return gone(errno) ? -1 : static_cast<std::int64_t>(written);
        pollfd waits[2] = {{s.fd, POLLOUT, 0}, {s.wakeRead, POLLIN, 0}};
        const int left = remainingMs(deadline);
        if (left == 0 || call(now.poll)(waits, 2, left) == 0)
            return static_cast<std::int64_t>(written);
        if (waits[1].revents != 0 && !wokenToGoOn(s))
            return -1;
        if ((waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return -1;
    }
    // Until the bytes have left the device's buffer, within the same time.
    for (int pending = 0; call(now.ioctl)(s.fd, TIOCOUTQ, &pending) == 0 && pending > 0;) {
        if (remainingMs(deadline) == 0)
            return static_cast<std::int64_t>(written) - pending;
        pollfd wait = {s.wakeRead, POLLIN, 0};
        if (call(now.poll)(&wait, 1, 1) > 0 && !wokenToGoOn(s))
            return -1;
    }
    return static_cast<std::int64_t>(written);
}

std::vector<std::string> serialDeviceNames() {
    std::vector<std::string> names;
    const auto entries = [](const std::string& folder, const char* prefix) {
        std::vector<std::string> found;
        const int fd = openPath(folder, O_RDONLY | O_DIRECTORY);
        DIR* const dir = fd < 0 ? nullptr : call(now.fdopendir)(fd);
        if (!dir) {
            closeFd(fd);
            return found;
        }
        const std::size_t prefixSize = std::strlen(prefix);
        while (const dirent* entry = call(now.readdir)(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name.compare(0, prefixSize, prefix) == 0)
                found.push_back(folder + "/" + name);
        }
        call(now.closedir)(dir);
        return found;
    };
    for (const char* prefix : {"", "ttyUSB", "ttyACM"}) {
        const auto found = entries(*prefix ? "/dev" : "/dev/serial/by-id", prefix);
        names.insert(names.end(), found.begin(), found.end());
    }
    // Linux makes ttyS nodes for UARTs that may not be there: only those that answer.
    for (const std::string& path : entries("/dev", "ttyS")) {
        const Descriptor device(openPath(path, O_RDWR | O_NOCTTY | O_NONBLOCK));
        if (device.fd < 0)
            continue;
        bool answers = false;
#ifdef __linux__
        serial_struct info;
        if (call(now.ioctl)(device.fd, TIOCGSERIAL, &info) == 0)
            answers = info.type != PORT_UNKNOWN;
        else
#endif
        {
            termios settings;
            answers = call(now.tcgetattr)(device.fd, &settings) == 0;
        }
        if (answers)
            names.push_back(path);
    }
    return names;
}

} // namespace lumetra::platform::sys
