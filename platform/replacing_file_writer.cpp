#include "platform/replacing_file_writer.h"

#include "platform/io_error.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>

namespace lumetra::platform {

namespace {

// ".<name>.<8 random letters or digits>.tmp" beside the target: a name no one else is likely
// to pick; the exclusive create settles the rest.
std::string temporaryNameFor(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t processSeed = std::random_device{}();
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (processSeed << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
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

constexpr int kTemporaryNameAttempts = 100;

} // namespace

ReplacingFileWriter::ReplacingFileWriter(const std::string& path)
    : target_(path), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
    if (target_.empty() || target_.back() == '/')
        throw ioError(kIoInvalidFilename);
    // A link's file is replaced, not the link.
    target_ = sys::finalPath(target_);
    open();
}

ReplacingFileWriter::ReplacingFileWriter(FileLock& held)
    : lock_(&held), target_(held.target()),
      buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
    if (target_.empty() || target_.back() == '/')
        throw ioError(kIoInvalidFilename);
    open();
}

void ReplacingFileWriter::open() {

    sys::FileInfo info;
    if (sys::infoOf(target_, info)) {
        if (info.type == sys::FileType::Folder)
            throw ioError(kIoAccessDenied);
        // A read-only file may not be replaced, although renaming over it would work.
        if (!sys::mayWrite(target_))
            throw openError(sys::lastError(), target_);
    } else if (const int error = sys::lastError(); sys::ioCodeOf(error) != kIoFileNotFound) {
        throw openError(error, target_);
    }

    if (info.type == sys::FileType::Other)
        openInPlace();
    else
        openTemporary();
    if (info.type == sys::FileType::Regular && !temporary_.empty())
        sys::copyOwnerAndMode(file_, target_);
}

void ReplacingFileWriter::openInPlace() {
    file_ = sys::openForWriting(target_);
    if (file_ == sys::kNoHandle)
        throw openError(sys::lastError(), target_);
}

void ReplacingFileWriter::openTemporary() {
    for (int attempt = 0; file_ == sys::kNoHandle; ++attempt) {
        temporary_ = temporaryNameFor(target_);
        file_ = sys::createNew(temporary_);
        if (file_ != sys::kNoHandle)
            break;
        const int error = sys::lastError();
        sys::FileInfo taken;
        // Only a name that someone else took is worth another try.
        if (attempt == kTemporaryNameAttempts || !sys::infoOf(temporary_, taken)) {
            temporary_.clear();
            throw openError(error, target_);
        }
    }
}

ReplacingFileWriter::~ReplacingFileWriter() {
    discard();
}

void ReplacingFileWriter::discard() noexcept {
    if (file_ != sys::kNoHandle) {
        sys::close(file_);
        file_ = sys::kNoHandle;
    }
    if (!temporary_.empty()) {
        sys::remove(temporary_);
        temporary_.clear();
    }
    used_ = kBufferSize;
}

void ReplacingFileWriter::fail() {
    const int error = sys::lastError();
    discard();
    throw ioErrorFromSystem(error);
}

void ReplacingFileWriter::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const std::int64_t written = sys::write(file_, data, size);
        if (written < 0)
            fail();
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void ReplacingFileWriter::flush() {
    if (file_ == sys::kNoHandle)
        throw ioError(kIoFileNotOpen);
    writeAll(buffer_.get(), used_);
    used_ = 0;
}

std::span<char> ReplacingFileWriter::room(std::size_t least) {
    if (kBufferSize - used_ < least)
        flush();
    return {buffer_.get() + used_, kBufferSize - used_};
}

void ReplacingFileWriter::write(std::string_view bytes) {
    if (file_ == sys::kNoHandle)
        throw ioError(kIoFileNotOpen);
    if (bytes.empty())
        return; // its data may be null, which memcpy must not see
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

void ReplacingFileWriter::close() {
    flush();
    if (!sys::close(std::exchange(file_, sys::kNoHandle)))
        fail();
    if (!temporary_.empty()) {
        if (lock_ != nullptr)
            lock_->cover(temporary_);
        if (!sys::replace(temporary_, target_))
            fail();
    }
    temporary_.clear();
    used_ = kBufferSize;
}

} // namespace lumetra::platform
