#pragma once

#include "platform/file_lock.h"
#include "platform/sys/system.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lumetra::platform {

// Writes a file that replaces its target only when every byte has been written: the bytes go
// to a new temporary file beside the target, and close() writes out the rest and renames it
// over the target. Failing with InOutError (see io_error.h).
//
// close() does not wait for the disk, which would make a save of tens of megabytes take
// several times as long: the rename alone keeps a crash from leaving a mix of old and new where
// the file system writes a file's data before a rename over another file takes effect (ext4's
// default, auto_da_alloc). Any failure removes the temporary and throws, leaving the old target
// byte for byte and no file open; so does destruction without close(). The replacement keeps
// the old file's owner and permission bits as far as the process may give them. A symbolic
// link as the target is followed (its file is replaced); an existing target that is not a
// regular file (a device, a FIFO) is written in place.
//
// write() is byte-transparent: the class serves any sequential output (the data file, PNG
// pictures).
class ReplacingFileWriter {
public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // Throws InOutError when the file cannot be created: the target is a folder, its folder
    // does not exist or is not writable, an existing target is read-only, ...
    explicit ReplacingFileWriter(const std::string& path);
    // Writes held.target() under a lock that the caller holds for longer (several saves of the
    // same file in a row); close() moves the lock onto the replacement.
    explicit ReplacingFileWriter(FileLock& held);
    ~ReplacingFileWriter();
    ReplacingFileWriter(const ReplacingFileWriter&) = delete;
    ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

    void write(std::string_view bytes);
    // Where the next bytes go, for a caller that formats them in place: the free rest of the
    // buffer, which is written out first when fewer than `least` bytes (at most kBufferSize)
    // are free. commit(end) then takes the bytes up to end.
    std::span<char> room(std::size_t least);
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
    // Commits: writes out the buffer and closes the temporary, then renames it over the target.
    void close();

    bool isOpen() const { return file_ != sys::kNoHandle; }
    // The file that close() replaces.
    const std::string& path() const { return target_; }

private:
    void open();
    // Opens the target itself, or a new temporary beside it.
    void openInPlace();
    void openTemporary();
    // Writes out the buffer; throws (after discarding) on failure or when closed.
    void flush();
    void writeAll(const char* data, std::size_t size);
    // Closes, removes the temporary and throws the error of the last failed system call.
    [[noreturn]] void fail();
    void discard() noexcept;

    FileLock* lock_ = nullptr;
    std::string target_;
    std::string temporary_; // empty when writing the target in place
    sys::Handle file_ = sys::kNoHandle;
    std::unique_ptr<char[]> buffer_;
    // Bytes in the buffer. Once closed it is held at kBufferSize, so that the next write goes
    // through flush() and fails there.
    std::size_t used_ = 0;
};

} // namespace lumetra::platform
