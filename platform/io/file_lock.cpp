#include "platform/io/file_lock.h"

#include "platform/io/file_name.h"
#include "platform/io/io_error.h"

#include <thread>
#include <utility>

namespace lumetra::platform {

namespace {

bool sameFile(const sys::FileInfo& a, const sys::FileInfo& b) {
    return a.volume == b.volume && a.index == b.index;
}

// Whether the name at path leads to the open file.
bool nameLeadsTo(const std::string& path, sys::Handle file) {
    sys::FileInfo atName, open;
    return sys::infoOf(path, atName) && sys::infoOf(file, open) && sameFile(atName, open);
}

// Looks again this often while another holds the lock: short against the bound, long enough
// to cost nothing.
constexpr std::chrono::milliseconds kRetry{10};

enum class Wait { Taken, Failed };

FileLock::WaitObserver& waitObserver() {
    static FileLock::WaitObserver observer;
    return observer;
}

// Tells the wait observer of a wait, from its first held try to its end.
class WaitNotice {
public:
    WaitNotice() = default;
    ~WaitNotice() {
        if (begun_ && waitObserver())
            waitObserver()(false);
    }
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;
    void held() {
        if (!begun_ && waitObserver())
            waitObserver()(true);
        begun_ = true;
    }

private:
    bool begun_ = false;
};

// Tries the lock until the deadline; throws when it is over, or when the program is asked to
// end meanwhile, without waiting further.
template <class Try> Wait waitFor(Try tryOnce, std::chrono::steady_clock::time_point deadline) {
    WaitNotice notice;
    for (;;) {
        switch (tryOnce()) {
        case sys::LockTry::Taken:
            return Wait::Taken;
        case sys::LockTry::Failed:
            return Wait::Failed;
        case sys::LockTry::Held:
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline || sys::endRequested())
            throw ioError(FileLock::kIoFileHeld);
        notice.held();
        std::this_thread::sleep_for(kRetry);
    }
}

} // namespace

FileLock::WaitObserver FileLock::setWaitObserver(WaitObserver observer) {
    return std::exchange(waitObserver(), std::move(observer));
}

FileLock::FileLock(const std::string& path)
    : target_(sys::finalPath(path)), deadline_(std::chrono::steady_clock::now() + kWaitLimit) {
    try {
        while (tryToLock() == Outcome::Again) {
        }
    } catch (...) {
        release();
        throw;
    }
}

FileLock::Outcome FileLock::tryToLock() {
    sys::FileInfo info;
    const bool exists = sys::infoOf(target_, info);
    if (exists && info.type != sys::FileType::Regular)
        return Outcome::Held; // a folder, a device, a FIFO: nothing to lock
    if (!exists) {
        // Nothing to open for the name yet: its stand-in, until the name appears.
        const std::size_t name = fileNameStart(target_);
        standIn_ = sys::openStandIn(folderOf(target_), target_.substr(name));
        if (standIn_ == sys::kNoHandle)
            return Outcome::Held; // no folder: the save's own open reports it
        const sys::Handle standIn = standIn_;
        if (waitFor([&] { return sys::tryLockStandIn(standIn); }, deadline_) == Wait::Failed) {
            release();
            return Outcome::Held;
        }
        if (sys::infoOf(target_, info)) {
            release(); // came into being meanwhile: its own lock now
            return Outcome::Again;
        }
        return Outcome::Held;
    }
    sys::Handle file = sys::openForLocking(target_);
    if (file == sys::kNoHandle)
        file = sys::openForWriting(target_);
    // Removed since it was seen: look again.
    if (file == sys::kNoHandle && sys::ioCodeOf(sys::lastError()) == kIoFileNotFound)
        return Outcome::Again;
    if (file == sys::kNoHandle)
        return Outcome::Held; // the save's own open reports why
    Wait waited;
    try {
        waited = waitFor([&] { return sys::tryLockWhole(file); }, deadline_);
    } catch (...) {
        sys::close(file);
        throw;
    }
    if (waited == Wait::Failed) {
        sys::close(file);
        return Outcome::Held; // a file system without locks
    }
    // While this waited, a save may have renamed another file over the name.
    if (!nameLeadsTo(target_, file)) {
        sys::close(file);
        return Outcome::Again;
    }
    held_.push_back(file);
    return Outcome::Held;
}

bool FileLock::holds(const sys::FileInfo& file) const {
    for (const sys::Handle h : held_) {
        sys::FileInfo info;
        if (sys::infoOf(h, info) && sameFile(info, file))
            return true;
    }
    return false;
}

void FileLock::cover(const std::string& path) {
    sys::FileInfo info;
    if (!sys::infoOf(path, info) || holds(info))
        return;
    const sys::Handle file = sys::openForLocking(path);
    if (file == sys::kNoHandle)
        return;
    // A new file of ours, which nobody waits for: taken at once.
    if (sys::tryLockWhole(file) == sys::LockTry::Taken)
        held_.push_back(file);
    else
        sys::close(file);
}

void FileLock::keepOnly(const std::string& path) noexcept {
    sys::FileInfo kept;
    if (!sys::infoOf(path, kept))
        return;
    std::vector<sys::Handle> staying;
    for (const sys::Handle h : held_) {
        sys::FileInfo info;
        if (sys::infoOf(h, info) && sameFile(info, kept))
            staying.push_back(h);
        else
            sys::close(h);
    }
    held_ = std::move(staying);
}

void FileLock::release() noexcept {
    for (const sys::Handle h : held_)
        sys::close(h);
    held_.clear();
    if (standIn_ != sys::kNoHandle)
        sys::releaseStandIn(std::exchange(standIn_, sys::kNoHandle));
}

FileLock::~FileLock() {
    release();
}

} // namespace lumetra::platform
