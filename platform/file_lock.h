#pragma once

#include "platform/sys/system.h"

#include <string>
#include <vector>

namespace lumetra::platform {

// An advisory lock on a file, which every instance of the program takes for the whole of a
// save of that file, so that two saves never interleave (two instances closing at once). The
// constructor waits until it has the lock; destruction releases it.
//
// It locks what the path leads to after links: the file itself when it exists; when it does
// not, the file's temporary (".<name>.tmp" beside it), which a save then renames into place.
// A save that renames a new file over the locked one calls cover() first, so that the lock
// moves with the name: whoever waited on the old file finds the name taken by another and
// waits again on the new one. Nothing is locked for a folder, a device or a FIFO, nor when the
// file cannot be opened at all: the save that follows fails with its own message then.
//
// The lock belongs to the open file, not to the process: a process that holds one must not
// take a second for the same file (a second FileLock, or a ReplacingFileWriter made from the
// path), which would wait for ever; it hands the one it holds to ReplacingFileWriter instead.
// A forked child shares the lock it inherits.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The path the lock was taken for, after links: the file a save writes.
    const std::string& target() const { return target_; }
    // Locks the file at path too (a new file about to be renamed over the target), unless the
    // lock already holds it.
    void cover(const std::string& path);

    // The temporary's name for a target: ".<name>.tmp" in the same folder.
    static std::string temporaryFor(const std::string& target);

private:
    // Opens and locks what the target's name leads to; false when the name changed while it
    // waited (then nothing is held and the caller tries again).
    bool tryToLock();
    bool holds(const sys::FileInfo& file) const;

    std::string target_;
    std::vector<sys::Handle> held_;
    // The temporary, when the lock made it as a stand-in for a missing target: removed again
    // at release when no save has used it.
    std::string madeTemporary_;
};

} // namespace lumetra::platform
