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

// Writes a file, failing with InOutError (see io_error.h), so that neither a failure nor a
// crash nor a power cut loses the old file, and so that nobody else can steer the write or
// read more than the old file let them.
//
// Where it can, the writer replaces the target: the bytes go to a temporary beside it, a new
// file created for this save alone under an unpredictable name (".<name>.XXXXXXXX.tmp", eight
// random letters and digits), which never is an existing file or follows a link and which only
// the user may open until it is complete. It gets the old file's ACL and extended attributes
// at once (and loses any the folder gave it that the old file lacks); close() writes out the
// rest, gives it the target's owner and permission bits (those of a new file when there was
// none), syncs it, renames it over the target and syncs the folder, so that a power cut at any
// moment leaves the old file or the new one whole. It can when the target is missing, or is a
// regular file of the user's with one link in a folder that lets the user create files, and
// its attributes can be copied; a rename would otherwise split a hard link, hand the file to
// the user, widen or narrow who may read it, or be refused (a sticky folder). What a save that
// was cut off left beside the same target goes at the next save, but only such a temporary: a
// regular file of the user's by that name pattern with no other name, among the first names
// that the folder lists (so that a folder of a million names costs a save no more than a small
// one).
//
// In every other case it writes the target in place. An existing regular file is kept whole
// until close(), which buffers the bytes until then: it first reserves the room for the new size
// without changing the file's size ("Disk full" without a change when there is none), copies
// the old bytes to ".<name>.XXXXXXXX.old" beside it (created as a temporary is, synced, its
// name synced; none where the folder takes no new file), then writes from the start, cuts the
// file to its new length, syncs it and removes the copy. A failure part-way writes the old
// bytes back from the copy; a crash or a power cut part-way leaves the copy, the old readings
// whole, for the user to find (no later save removes it).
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
// without a second try in place. Either way no file stays open. A large file is sent to the
// disk in steps while it is written, so that the sync at its end waits for the last step.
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
    // Where the bytes go next: the file, or the buffered bytes of a write in place.
    void writeAll(const char* data, std::size_t size);
    void writeToFile(const char* data, std::size_t size);
    // The buffered bytes of a write in place into the file, as the class comment says.
    void writeHeld();
    // Copies the file's old bytes beside it, synced; without a copy where the folder takes
    // no new file. Throws (the file untouched) on failure.
    void keepOldBytes();
    // Writes the copy's bytes back over a write in place that stopped part-way; false when
    // they could not all go back (the copy then stays).
    bool putBackOldBytes() noexcept;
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
    // Writing a regular file in place: the bytes are buffered until close().
    bool holding_ = false;
    std::string buffered_;
    // The copy of the old bytes beside the file while it is written in place (empty: none),
    // the old size, and whether the file's bytes are being changed.
    std::string copy_;
    sys::Offset oldSize_ = 0;
    bool overwriting_ = false;
    // Bytes written to the file from its start, and those sent to the disk ahead of the sync.
    sys::Offset writtenOut_ = 0;
    sys::Offset sentOut_ = 0;
    sys::Handle file_ = sys::kNoHandle;
    std::unique_ptr<char[]> buffer_;
    // Bytes in the buffer. Once closed it is held at kBufferSize, so that the next write goes
    // through flush() and fails there.
    std::size_t used_ = 0;
};

} // namespace lumetra::platform
