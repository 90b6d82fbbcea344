#include "platform/text_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra::platform {

namespace {

constexpr int kFileNotOpen = 103;
constexpr char kEndOfText = '\x1A';

int codeForErrno(int errnoValue) {
    switch (errnoValue) {
    case ENOENT:
        return 2;
    case ENAMETOOLONG:
    case ENOTDIR:
    case ELOOP:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: // a folder cannot be opened as a file: access to it as one is denied
        return 5;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return 101;
    default:
        return 0;
    }
}

// The folder part of a path, "." when it has none.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool isFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// POSIX says ENOENT both for a missing file and for a missing folder on its way; the second
// is a name that cannot be a file at all.
InOutError openError(int errnoValue, const std::string& path) {
    if (errnoValue == ENOENT && !isFolder(folderOf(path))) {
        return ioError(3);
    }
    return ioErrorFromErrno(errnoValue);
}

// A name beside the target that no one else is likely to pick; O_EXCL settles the rest.
std::string temporaryNameFor(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 40) ^
        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    char suffix[8];
    for (char& c : suffix) {
        c = "0123456789abcdefghijklmnopqrstuvwxyz"[seed % 36];
        seed /= 36;
    }
    const auto slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(0, nameStart);
    name += '.';
    name.append(target, nameStart);
    name += '.';
    name.append(suffix, sizeof suffix);
    name += ".tmp";
    return name;
}

} // namespace

std::string ioErrorMessage(int code) {
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

InOutError ioError(int code) {
    return InOutError(code, ioErrorMessage(code));
}

InOutError ioErrorFromErrno(int errnoValue) {
    if (const int code = codeForErrno(errnoValue); code != 0) {
        return ioError(code);
    }
    return InOutError(errnoValue, "I/O error " + std::to_string(errnoValue));
}

// --- TextFileWriter ---

TextFileWriter::TextFileWriter(const std::string& path)
    : target_(path), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
    if (target_.empty() || target_.back() == '/') {
        throw ioError(3);
    }
    struct stat info;
    if (::lstat(target_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // Replace the file the link points at, not the link.
        if (char* resolved = ::realpath(target_.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }

    bool exists = false;
    if (::stat(target_.c_str(), &info) == 0) {
        exists = true;
        if (S_ISDIR(info.st_mode)) {
            throw ioErrorFromErrno(EISDIR);
        }
        // A read-only file may not be replaced, although renaming over it would work.
        if (::access(target_.c_str(), W_OK) != 0) {
            throw openError(errno, target_);
        }
    } else if (errno != ENOENT) {
        throw openError(errno, target_);
    }

    if (exists && !S_ISREG(info.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) {
            throw openError(errno, target_);
        }
    } else {
        for (int attempt = 0; fd_ < 0; ++attempt) {
            temporary_ = temporaryNameFor(target_);
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
                const int error = errno;
                temporary_.clear();
                throw openError(error, target_);
            }
        }
        if (exists) {
            // Best effort: the new file takes the old one's place, owner and mode included.
            [[maybe_unused]] const int owned = ::fchown(fd_, info.st_uid, info.st_gid);
            [[maybe_unused]] const int moded = ::fchmod(fd_, info.st_mode & 07777);
        }
    }
}

TextFileWriter::~TextFileWriter() {
    discard();
}

void TextFileWriter::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    used_ = kBufferSize;
}

void TextFileWriter::fail(int errnoValue) {
    discard();
    throw ioErrorFromErrno(errnoValue);
}

void TextFileWriter::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
        }
        if (written == 0) {
            fail(ENOSPC);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void TextFileWriter::flush() {
    if (fd_ < 0) {
        throw ioError(kFileNotOpen);
    }
    writeAll(buffer_.get(), used_);
    used_ = 0;
}

void TextFileWriter::write(std::string_view bytes) {
    if (fd_ < 0) {
        throw ioError(kFileNotOpen);
    }
    if (kBufferSize - used_ < bytes.size()) {
        flush();
        if (bytes.size() >= kBufferSize) {
            writeAll(bytes.data(), bytes.size());
            return;
        }
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void TextFileWriter::close() {
    flush();
    // A device or FIFO written in place may not support fsync; that is no failure.
    if (::fsync(fd_) != 0 && !(temporary_.empty() && (errno == EINVAL || errno == EROFS))) {
        fail(errno);
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        fail(errno);
    }
    if (temporary_.empty()) {
        used_ = kBufferSize;
        return;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(errno);
    }
    temporary_.clear();
    used_ = kBufferSize;
    // The rename itself reaches the disk with the folder; the data is safe either way.
    const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// --- TextFileReader ---

TextFileReader::TextFileReader(const std::string& path, std::size_t bufferSize)
    : buffer_(std::make_unique_for_overwrite<char[]>(bufferSize > 0 ? bufferSize : 1)),
      capacity_(bufferSize > 0 ? bufferSize : 1) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw openError(errno, path);
    }
    struct stat info;
    int error = 0;
    if (::fstat(fd_, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR; // Linux opens a folder for reading; only its reads would fail
    }
    if (error != 0) {
        close();
        throw ioErrorFromErrno(error);
    }
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TextFileReader::~TextFileReader() {
    close();
}

void TextFileReader::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.reset();
    capacity_ = begin_ = end_ = 0;
}

void TextFileReader::fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        // One line fills the whole buffer: make room for the rest of it.
        const std::size_t grown = capacity_ * 2;
        auto bigger = std::make_unique_for_overwrite<char[]>(grown);
        std::memcpy(bigger.get(), buffer_.get(), end_);
        buffer_ = std::move(bigger);
        capacity_ = grown;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (got >= 0) {
            end_ += static_cast<std::size_t>(got);
            endOfFile_ = got == 0;
            return;
        }
        if (errno != EINTR) {
            const int error = errno;
            close();
            throw ioErrorFromErrno(error);
        }
    }
}

bool TextFileReader::nextLine(std::string_view& line) {
    if (finished_) {
        return false;
    }
    if (fd_ < 0) {
        throw ioError(kFileNotOpen);
    }
    while (begin_ == end_ && !endOfFile_) {
        fill();
    }
    if (begin_ == end_ || buffer_[begin_] == kEndOfText) {
        finished_ = true;
        return false;
    }

    // Look for the LF, scanning only the bytes not yet scanned when the buffer is refilled.
    std::size_t scanned = 0; // counted from begin_, which fill() may move
    std::size_t lineEnd;     // the LF, or the end of the file
    for (;;) {
        const char* const from = buffer_.get() + begin_ + scanned;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_ - scanned));
        if (lf != nullptr) {
            lineEnd = static_cast<std::size_t>(lf - buffer_.get());
            break;
        }
        scanned = end_ - begin_;
        if (endOfFile_) {
            lineEnd = end_;
            break;
        }
        fill();
    }

    char* const start = buffer_.get() + begin_;
    char* stop = buffer_.get() + lineEnd;
    begin_ = lineEnd < end_ ? lineEnd + 1 : end_;

    // Every CR left in the line is either the one before its LF or a lone one: neither is
    // part of the text.
    if (stop > start && stop[-1] == '\r') {
        --stop;
    }
    if (auto* cr = static_cast<char*>(std::memchr(start, '\r', stop - start))) {
        char* out = cr;
        for (const char* in = cr + 1; in < stop; ++in) {
            if (*in != '\r') {
                *out++ = *in;
            }
        }
        stop = out;
    }
    line = std::string_view(start, static_cast<std::size_t>(stop - start));
    return true;
}

} // namespace lumetra::platform
