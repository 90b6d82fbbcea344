#pragma once

#include "platform/sys/system.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lumetra::platform {

// A lock on a file, which every instance of the program takes for the whole of a save of that
// file, so that two saves never interleave (two instances closing at once). The constructor
// waits for the lock, but never longer than the bound (kWaitLimit), and not at all once a
// request to end the program has come: then it throws fileHeldRefused() (code kIoFileHeld: the
// message says that another program of the user holds the file) and holds nothing.
// Destruction releases it.
//
// The lock is private to the user (see sys::openFileLock()): it is never taken on the file or
// its folder, which other users may open, so nobody else can hold it to stop the saves.
//
// It locks what the path leads to after links (see sys::finalPath(): another user's link in a
// shared folder is not followed, and the constructor throws othersLinkRefused() for it): the
// file itself by its identity when it exists; when it does not, a new-file lock on the name
// (sys::openNewFileLock()), and once the name exists it is the file again. A save that renames a
// new file over the locked one calls cover() first, so that the lock moves with the name: whoever
// waited on the old file finds the name taken by another and waits again on the new one.
// Nothing is locked for a folder, a device or a FIFO, nor when no lock can be had: the save
// that follows fails with its own message then, or goes on unlocked.
//
// The lock belongs to the open lock, not to the process: a process that holds one must not take
// a second for the same file (a second FileLock, or a ReplacingFileWriter made from the path),
// which would fail once the wait is over; it hands the one it holds to ReplacingFileWriter
// instead. A forked child shares the lock it inherits.
class FileLock {
public:
    static constexpr std::chrono::milliseconds kWaitLimit{2000};
    // The I/O code of a file that another program holds.
    static constexpr int kIoFileHeld = 32;

    explicit FileLock(const std::string& path);
    ~FileLock();

    // Hears a wait for a lock that another holds begin (true) and end (false), however it
    // ends, on the thread that waits (the program shows the busy cursor meanwhile). It must not
    // throw. Returns the previous one.
    using WaitObserver = std::function<void(bool waiting)>;
    static WaitObserver setWaitObserver(WaitObserver observer);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The path the lock was taken for, after links: the file a save writes.
    const std::string& target() const { return target_; }
    // Locks the file at path too (a new file about to be renamed over the target), unless the
    // lock already holds it.
    void cover(const std::string& path);
    // Lets go of every file but the one at path (which cover() took), for a system that
    // renames over no file that is open: the replacement alone stays locked.
    void keepOnly(const std::string& path) noexcept;

    // The bound of the waits that start from now on, in place of kWaitLimit: for tests, which
    // need not sit through it.
    static void setWaitLimitForTests(std::chrono::milliseconds limit);

private:
    struct Held {
        sys::Handle lock = sys::kNoHandle;
        sys::FileInfo file; // what it stands for
    };
    enum class Outcome { Held, Again };
    // Opens and locks what the target's name leads to; Again when the name changed while it
    // waited (then nothing is held and the caller tries again). Throws when the wait is over.
    Outcome tryToLock();
    bool holds(const sys::FileInfo& file) const;
    void release() noexcept;

    std::string target_;
    std::chrono::steady_clock::time_point deadline_;
    std::vector<Held> held_;
    sys::Handle newFileLock_ = sys::kNoHandle;
};

} // namespace lumetra::platform
