#pragma once

#include "platform/io/file_lock.h"
#include "platform/sys/system.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumetra::platform {

// Writes a file, failing with InOutError (see io_error.h), so that a failure keeps the old file
// whole wherever the file system allows it, and so that nobody else can steer the write.
//
// Where it can, the writer replaces the target: the bytes go to a temporary beside it, a new
// file created for this save alone under an unpredictable name (".<name>.XXXXXXXX.tmp", eight
// random letters and digits), which never is an existing file or follows a link and which only
// the user may open until it is complete; close() writes out the rest, gives the temporary the
// target's owner and permission bits (those of a new file when there was none) and renames it
// over the target. It can when the target is missing, or is a regular file of the user's with
// one link in a folder that lets the user create files; a rename would otherwise split a hard
// link, hand the file to the user, or be refused (a sticky folder). What a save that was cut
// off left beside the same target goes at the next save, but only such a temporary: a regular
// file of the user's by that name pattern with no other name, among the first names that the
// folder lists (so that a folder of a million names costs a save no more than a small one).
//
// In every other case it writes the target in place. An existing regular file is kept whole
// until close(), which holds the bytes until then: it first reserves the room for the new size
// ("Disk full" without a change when there is none), then writes from the start and cuts the
// file to its new length last. A cut-off write in place (a crash, a kill) leaves the new bytes
// up to where it stopped and the old ones after them.
//
// Only regular files are written: a device, a FIFO or a socket is refused (notRegularRefused())
// before it is opened, and so is another user's file in a shared folder (othersFileRefused(),
// see sys::othersNameInSharedFolder()). A symbolic link at the target's name is followed (the
// file it leads to is written, a link to a missing file creates that file), but not another
// user's link in a shared folder (othersLinkRefused()).
//
// The whole write holds the FileLock of the target, so saves of the same file by two instances
// of the program come one after the other; a lock that another instance holds for longer than
// the lock's bound fails the save with fileHeldRefused() before anything is written.
//
// When replacing, any failure removes the temporary and throws, leaving the old target byte
// for byte; so does destruction without close(); a disk that is full there is reported as such,
// without a second try in place. Either way no file stays open. close() does not wait for the
// disk, which would make a save of tens of megabytes take several times as long: the rename
// alone keeps a crash from leaving a mix of old and new where the file system writes a file's
// data before a rename over another file takes effect (ext4's default, auto_da_alloc).
//
// write() is byte-transparent: the class serves any sequential output (the data file, PNG
// pictures, the settings file).
class ReplacingFileWriter {
public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // Waits for the target's lock, then opens. Throws InOutError when the file cannot be
    // opened or created: the target is a folder, its folder does not exist, an existing
    // target is read-only, ...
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
    // Writes bytes out at once, after what the buffer holds, without copying them into it: for
    // a caller that has them in large pieces of its own.
    void writeThrough(std::string_view bytes);
    // Commits: writes out the buffer and closes the file; when replacing, renames the
    // temporary over the target.
    void close();

    bool isOpen() const { return file_ != sys::kNoHandle; }
    // Whether the target is written in place (known once opened).
    bool inPlace() const { return temporary_.empty(); }
    // The file that is written, links followed.
    const std::string& path() const { return target_; }

private:
    void openTarget();
    // Whether the target, which exists as info says, may be replaced by a rename.
    bool mayReplace(const sys::FileInfo& info) const;
    // Opens the target itself, or a new temporary beside it; the latter returns the system's
    // error when the temporary is refused for want of permission, 0 when it is open, and
    // throws for any other failure.
    void openInPlace(const sys::FileInfo& info);
    int openTemporary();
    // Removes what saves of the target that were cut off left.
    void removeLeftovers() const;
    // Writes out the buffer; throws (after discarding) on failure or when closed.
    void flush();
    // Where the bytes go next: the file, or the held bytes of a write in place.
    void writeAll(const char* data, std::size_t size);
    void writeToFile(const char* data, std::size_t size);
    // The held bytes of a write in place into the file, as the class comment says.
    void writeHeld();
    // Closes, removes the temporary and throws the error of the last failed system call.
    [[noreturn]] void fail();
    void discard() noexcept;
    // The save is over: others may have the file now.
    void releaseOwnLock() noexcept;

    std::optional<FileLock> ownLock_; // when no lock was given
    FileLock* lock_ = nullptr;
    std::string target_;
    std::string temporary_; // empty when writing the target in place
    bool targetExisted_ = false;
    // Writing a regular file in place: the bytes are held until close().
    bool holding_ = false;
    std::string held_;
    sys::Handle file_ = sys::kNoHandle;
    std::unique_ptr<char[]> buffer_;
    // Bytes in the buffer. Once closed it is held at kBufferSize, so that the next write goes
    // through flush() and fails there.
    std::size_t used_ = 0;
};

} // namespace lumetra::platform
