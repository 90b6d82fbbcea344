#include "platform/replacing_file_writer.h"

#include "platform/file_name.h"
#include "platform/io_error.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace lumetra::platform {

namespace {

// A name that cannot be a file: empty, or ending with a separator.
bool noFileName(const std::string& path) {
    return path.empty() || fileNameStart(path) == path.size();
}

} // namespace

ReplacingFileWriter::ReplacingFileWriter(const std::string& path) : target_(path) {
    if (noFileName(target_))
        throw ioError(kIoInvalidFilename);
    lock_ = &ownLock_.emplace(target_);
    target_ = lock_->target(); // a link's file is written, not the link
    open();
}

ReplacingFileWriter::ReplacingFileWriter(FileLock& held) : lock_(&held), target_(held.target()) {
    if (noFileName(target_))
        throw ioError(kIoInvalidFilename);
    open();
}

void ReplacingFileWriter::open() {
    sys::FileInfo info;
    if (sys::infoOf(target_, info)) {
        if (info.type == sys::FileType::Folder)
            throw ioError(kIoAccessDenied);
        // A read-only file may not be written, although renaming over it would work.
        if (!sys::mayWrite(target_))
            throw openError(sys::lastError(), target_);
    } else if (const int error = sys::lastError(); sys::ioCodeOf(error) != kIoFileNotFound) {
        throw openError(error, target_);
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    const bool exists = info.type != sys::FileType::Missing;
    if (exists && !mayReplace(info)) {
        openInPlace(info);
    } else if (const int refused = openTemporary(); refused != 0) {
        // The folder refuses the temporary: the existing file is written as it is.
        if (!exists)
            throw openError(refused, target_);
        openInPlace(info);
    } else if (exists) {
        sys::copyOwnerAndMode(file_, target_);
    }
}

bool ReplacingFileWriter::mayReplace(const sys::FileInfo& info) const {
    return info.type == sys::FileType::Regular && info.links == 1 && info.ownedByUser &&
           sys::mayWrite(folderOf(target_));
}

void ReplacingFileWriter::openInPlace(const sys::FileInfo& info) {
    file_ = sys::openForWriting(target_);
    if (file_ == sys::kNoHandle)
        throw openError(sys::lastError(), target_);
    if (info.type == sys::FileType::Regular && !sys::truncate(file_, 0))
        fail();
}

int ReplacingFileWriter::openTemporary() {
    const std::string name = FileLock::temporaryFor(target_);
    file_ = sys::openOrCreate(name);
    if (file_ == sys::kNoHandle) {
        const int error = sys::lastError();
        if (sys::ioCodeOf(error) == kIoAccessDenied)
            return error;
        throw openError(error, target_);
    }
    temporary_ = name;
    // What a save cut off left there goes now. A new temporary is empty already and is left
    // alone: ext4 writes out a file emptied this way when it is closed, as for one rewritten
    // from its start, which would make close() take milliseconds (a rename over an old target
    // still writes it out, see the class comment).
    sys::FileInfo info;
    if ((!sys::infoOf(file_, info) || info.size != 0) && !sys::truncate(file_, 0))
        fail();
    return 0;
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
    releaseOwnLock();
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

void ReplacingFileWriter::writeThrough(std::string_view bytes) {
    flush();
    writeAll(bytes.data(), bytes.size());
}

void ReplacingFileWriter::close() {
    flush();
    if (!sys::close(std::exchange(file_, sys::kNoHandle)))
        fail();
    if (!temporary_.empty()) {
        lock_->cover(temporary_);
        if (!sys::replace(temporary_, target_))
            fail();
    }
    temporary_.clear();
    used_ = kBufferSize;
    releaseOwnLock();
}

void ReplacingFileWriter::releaseOwnLock() noexcept {
    if (ownLock_) {
        lock_ = nullptr;
        ownLock_.reset();
    }
}

} // namespace lumetra::platform
