#include "platform/io/replacing_file_writer.h"

#include "platform/io/file_name.h"
#include "platform/io/io_error.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra::platform {

namespace {

// A name that cannot be a file: empty, or ending with a separator.
bool noFileName(const std::string& path) {
    return path.empty() || fileNameStart(path) == path.size();
}

// The temporaries' names: "." + the target's name + "." + kRandomChars letters and digits +
// ".tmp". The target's name is cut (at a character's start) so that the temporary's name stays
// within the 255 bytes that file systems allow.
constexpr std::size_t kRandomChars = 8;
constexpr std::string_view kTemporaryEnd = ".tmp";
// The copy of the old bytes that a write in place keeps beside the file until the new ones are
// on the disk: a name that the sweep of temporaries leaves alone, since after a crash it may
// hold the only whole readings.
constexpr std::string_view kCopyEnd = ".old";
constexpr std::size_t kMaxNameInTemporary = 200;
constexpr std::string_view kNameChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names tried before a save gives up: each is taken only when another file has it already.
constexpr int kNameTries = 64;
// A large file goes out to the disk in steps of this many bytes while it is written, so that
// the sync at its end waits for the last step alone.
constexpr sys::Offset kWriteOutStep = sys::Offset{2} << 20;
// The folder's names that the sweep of leftovers looks at, the first the system lists, and of
// those by the temporaries' pattern the most it examines: a save costs the same however many
// other files the folder holds, and however many names another user planted there by that
// pattern. A cut-off save leaves one temporary; it is found in any folder of fewer names, and
// is harmless elsewhere.
constexpr std::size_t kSweptNames = 1024;
constexpr int kExaminedLeftovers = 16;

std::string temporaryStart(const std::string& target) {
    const std::size_t start = fileNameStart(target);
    std::size_t length = target.size() - start;
    if (length > kMaxNameInTemporary) {
        length = kMaxNameInTemporary;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If one starts at byte 199 and
        // goes on at 200, length drops to 199 and the whole character is left out.
        while (length > 0 && (static_cast<unsigned char>(target[start + length]) & 0xC0) == 0x80)
            --length;
    }
    return target.substr(0, start) + '.' + target.substr(start, length) + '.';
}

std::string randomChars() {
    static std::random_device source; // the system's unpredictable bytes
    std::string chars;
    // Eight characters out of 62 need just under 48 bits, so one 64-bit number supplies them all.
    std::uint64_t bits = (std::uint64_t{source()} << 32) | source();
    for (std::size_t i = 0; i < kRandomChars; ++i, bits /= kNameChars.size())
        chars += kNameChars[bits % kNameChars.size()];
    return chars;
}

bool isTemporaryName(std::string_view name, std::string_view start) {
    // The exact length keeps start and end from overlapping, and the substr() below in range.
    if (name.size() != start.size() + kRandomChars + kTemporaryEnd.size() ||
        !name.starts_with(start) || !name.ends_with(kTemporaryEnd))
        return false;
    const std::string_view chars = name.substr(start.size(), kRandomChars);
    return chars.find_first_not_of(kNameChars) == std::string_view::npos;
}

} // namespace

ReplacingFileWriter::ReplacingFileWriter(const std::string& path) : target_(path) {
    if (noFileName(target_))
        throw ioError(kIoInvalidFilename);
    lock_ = &ownLock_.emplace(target_);
    target_ = lock_->target(); // a link's file is written, not the link
    openTarget();
}

ReplacingFileWriter::ReplacingFileWriter(FileLock& held) : lock_(&held), target_(held.target()) {
    if (noFileName(target_))
        throw ioError(kIoInvalidFilename);
    openTarget();
}

void ReplacingFileWriter::openTarget() {
    sys::FileInfo info;
    if (sys::infoOf(target_, info)) {
        if (info.type == sys::FileType::Folder)
            throw ioError(kIoAccessDenied);
        // Refused before anything is opened: opening a device can have effects of its own.
        if (info.type != sys::FileType::Regular)
            throw notRegularRefused(target_, info);
        if (sys::othersNameInSharedFolder(target_))
            throw othersFileRefused(target_);
        // A read-only file may not be written, although renaming over it would work.
        if (!sys::mayWrite(target_))
            throw openError(sys::lastError(), target_);
    } else if (const int error = sys::lastError(); sys::ioCodeOf(error) != kIoFileNotFound) {
        throw openError(error, target_);
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    targetExisted_ = info.type != sys::FileType::Missing;
    if (targetExisted_ && !mayReplace(info)) {
        openInPlace(info);
    } else if (const int refused = openTemporary(); refused != 0) {
        // The folder refuses the temporary: the existing file is written as it is.
        if (!targetExisted_)
            throw openError(refused, target_);
        openInPlace(info);
    } else if (targetExisted_ && !sys::copyAccess(file_, target_)) {
        // A replacement without the old file's ACL or attributes could be read by others, or
        // no longer by those named: the file keeps them when written where it is.
        sys::close(std::exchange(file_, sys::kNoHandle));
        sys::remove(temporary_);
        temporary_.clear();
        openInPlace(info);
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
    // The name may have been given to something else since it was looked at.
    sys::FileInfo opened;
    if (!sys::infoOf(file_, opened) || opened.type != sys::FileType::Regular ||
        opened.volume != info.volume || opened.index != info.index) {
        sys::close(std::exchange(file_, sys::kNoHandle));
        if (opened.type == sys::FileType::Other)
            throw notRegularRefused(target_, opened);
        throw ioError(kIoAccessDenied);
    }
    holding_ = true;
}

void ReplacingFileWriter::removeLeftovers() const {
    const std::string start = temporaryStart(target_);
    const std::size_t name = fileNameStart(start);
    std::vector<std::string> names;
    if (!sys::namesIn(folderOf(target_), names, kSweptNames))
        return;
    int examined = 0;
    for (const std::string& entry : names)
        if (isTemporaryName(entry, std::string_view(start).substr(name)) &&
            ++examined <= kExaminedLeftovers)
            sys::removeOwnLoneFile(start.substr(0, name) + entry);
}

int ReplacingFileWriter::openTemporary() {
    removeLeftovers();
    const std::string start = temporaryStart(target_);
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string name = start + randomChars() + std::string(kTemporaryEnd);
        file_ = sys::createNew(name);
        if (file_ != sys::kNoHandle) {
            // Set only once the file is created, so discard() does not remove a file that this
            // writer did not make.
            temporary_ = std::move(name);
            return 0;
        }
        const int error = sys::lastError();
        if (sys::isNameTaken(error))
            continue; // someone else's file, or a link: never ours to use
        // Returned, not thrown, so that openTarget() can still write an existing file in place.
        if (sys::ioCodeOf(error) == kIoAccessDenied)
            return error;
        throw openError(error, target_);
    }
    throw ioError(kIoAccessDenied);
}

ReplacingFileWriter::~ReplacingFileWriter() {
    discard();
}

void ReplacingFileWriter::discard() noexcept {
    // A write in place that stopped part-way: the old bytes go back from their copy, which
    // stays where they cannot.
    if (overwriting_ && !putBackOldBytes())
        copy_.clear();
    overwriting_ = false;
    if (!copy_.empty()) {
        sys::remove(copy_);
        copy_.clear();
    }
    if (file_ != sys::kNoHandle) {
        sys::close(file_);
        file_ = sys::kNoHandle;
    }
    if (!temporary_.empty()) {
        sys::remove(temporary_);
        temporary_.clear();
    }
    std::string().swap(buffered_);
    used_ = kBufferSize;
    releaseOwnLock();
}

void ReplacingFileWriter::fail() {
    // Read first, because the system calls in discard() may overwrite it.
    const int error = sys::lastError();
    discard();
    throw ioErrorFromSystem(error);
}

void ReplacingFileWriter::writeAll(const char* data, std::size_t size) {
    if (holding_)
        buffered_.append(data, size);
    else
        writeToFile(data, size);
}

void ReplacingFileWriter::writeToFile(const char* data, std::size_t size) {
    while (size > 0) {
        const std::int64_t written = sys::write(file_, data, size);
        if (written < 0)
            fail();
        data += written;
        size -= static_cast<std::size_t>(written);
        writtenOut_ += written;
    }
    if (writtenOut_ - sentOut_ >= kWriteOutStep) {
        sys::startWritingOut(file_, sentOut_, writtenOut_ - sentOut_);
        sentOut_ = writtenOut_;
    }
}

void ReplacingFileWriter::flush() {
    if (file_ == sys::kNoHandle)
        throw ioError(kIoFileNotOpen);
    writeAll(buffer_.get(), used_);
    used_ = 0;
}

std::span<char> ReplacingFileWriter::room(std::size_t least) {
    // With 1048000 of the 1048576 bytes used, 576 are free, so a least of 1000 flushes and then
    // offers the whole buffer.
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
        // The buffer is empty now: a smaller piece fits and is copied below, a larger one skips
        // the copy without overtaking earlier bytes.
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

void ReplacingFileWriter::writeHeld() {
    sys::FileInfo info;
    if (!sys::infoOf(file_, info))
        fail();
    oldSize_ = info.size;
    const auto size = static_cast<sys::Offset>(buffered_.size());
    if (size > info.size && !sys::reserve(file_, size)) {
        // Not a byte of the old file is touched; what was reserved past its end goes.
        const int error = sys::lastError();
        sys::truncate(file_, info.size);
        discard();
        throw ioErrorFromSystem(error);
    }
    keepOldBytes();
    overwriting_ = true;
    if (!sys::seek(file_, 0))
        fail();
    writeToFile(buffered_.data(), buffered_.size());
    if (!sys::truncate(file_, size) || !sys::sync(file_))
        fail();
    // The new bytes are on the disk: their copy has served.
    overwriting_ = false;
    if (!copy_.empty())
        sys::remove(std::exchange(copy_, std::string()));
    std::string().swap(buffered_);
}

void ReplacingFileWriter::keepOldBytes() {
    const sys::Handle old = sys::openForReadingBesideWriter(target_);
    if (old == sys::kNoHandle)
        fail();
    const std::string start = temporaryStart(target_);
    sys::Handle copy = sys::kNoHandle;
    for (int attempt = 0; attempt < kNameTries && copy == sys::kNoHandle; ++attempt) {
        std::string name = start + randomChars() + std::string(kCopyEnd);
        copy = sys::createNew(name);
        if (copy != sys::kNoHandle) {
            copy_ = std::move(name);
            break;
        }
        const int error = sys::lastError();
        if (sys::isNameTaken(error))
            continue;
        sys::close(old);
        if (sys::ioCodeOf(error) == kIoAccessDenied)
            return; // a folder that takes no new file: written in place without a copy
        discard();
        throw ioErrorFromSystem(error);
    }
    if (copy == sys::kNoHandle) {
        sys::close(old);
        discard();
        throw ioError(kIoAccessDenied);
    }
    int error = 0;
    while (error == 0) {
        const std::int64_t got = sys::read(old, buffer_.get(), kBufferSize);
        if (got <= 0) {
            error = got < 0 ? sys::lastError() : 0;
            break;
        }
        for (std::int64_t done = 0; error == 0 && done < got;) {
            const std::int64_t written =
                sys::write(copy, buffer_.get() + done, static_cast<std::size_t>(got - done));
            if (written < 0)
                error = sys::lastError();
            else
                done += written;
        }
    }
    // Whole on the disk, under its name, before the first byte of the file changes.
    if (error == 0 && !sys::sync(copy))
        error = sys::lastError();
    sys::close(old);
    if (!sys::close(copy) && error == 0)
        error = sys::lastError();
    if (error == 0 && !sys::syncFolder(folderOf(copy_)))
        error = sys::lastError();
    if (error != 0) {
        discard(); // the file is untouched: the copy goes
        throw ioErrorFromSystem(error);
    }
}

bool ReplacingFileWriter::putBackOldBytes() noexcept {
    const sys::Handle copy = copy_.empty() ? sys::kNoHandle : sys::openForReading(copy_);
    if (copy == sys::kNoHandle)
        return false;
    bool back = sys::seek(file_, 0);
    for (std::int64_t got = 1; back && got > 0;) {
        got = sys::read(copy, buffer_.get(), kBufferSize);
        for (std::int64_t done = 0; got > 0 && done < got;) {
            const std::int64_t written =
                sys::write(file_, buffer_.get() + done, static_cast<std::size_t>(got - done));
            if (written < 0)
                got = -1;
            else
                done += written;
        }
        back = got >= 0;
    }
    back = back && sys::truncate(file_, oldSize_) && sys::sync(file_);
    sys::close(copy);
    return back;
}

void ReplacingFileWriter::close() {
    flush();
    if (holding_)
        writeHeld();
    if (!temporary_.empty()) {
        // Complete: now it may have the target's owner and permissions.
        if (targetExisted_)
            sys::copyOwnerAndMode(file_, target_);
        else
            sys::giveNewFileMode(file_);
        // On the disk before its name is: a power cut after the rename finds the new bytes,
        // never an empty file.
        if (!sys::sync(file_))
            fail();
    }
    if (!sys::close(std::exchange(file_, sys::kNoHandle)))
        fail();
    if (!temporary_.empty()) {
        lock_->cover(temporary_);
        // The old file closed, so that the move takes its name in one step.
        if (!sys::replacesOpenFiles())
            lock_->keepOnly(temporary_);
        if (!sys::replace(temporary_, target_))
            fail();
        temporary_.clear();
        // Until the folder is synced a power cut may bring the old name back.
        if (!sys::syncFolder(folderOf(target_)))
            fail();
    }
    used_ = kBufferSize;
    releaseOwnLock();
}

// Leaves a caller's lock alone, as ownLock_ is empty then.
void ReplacingFileWriter::releaseOwnLock() noexcept {
    if (ownLock_) {
        lock_ = nullptr;
        ownLock_.reset();
    }
}

} // namespace lumetra::platform
