#include "platform/io/file_lock.h"

#include "platform/io/file_name.h"
#include "platform/io/io_error.h"

#include <atomic>
#include <thread>
#include <utility>

namespace lumetra::platform {

namespace {

bool sameFile(const sys::FileInfo& a, const sys::FileInfo& b) {
    return a.volume == b.volume && a.index == b.index;
}

// Looks again this often while another holds the lock: short against the bound, long enough
// to cost nothing.
constexpr std::chrono::milliseconds kRetry{10};

std::atomic<long long> waitLimitMs{FileLock::kWaitLimit.count()};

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

// Tries the lock until the deadline; throws for path when it is over, or when the program is
// asked to end meanwhile, without waiting further.
template <class Try>
Wait waitFor(Try tryOnce, std::chrono::steady_clock::time_point deadline, const std::string& path) {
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
        if (std::chrono::steady_clock::now() >= deadline || sys::terminationRequested())
            throw fileHeldRefused(path);
        notice.held();
        std::this_thread::sleep_for(kRetry);
    }
}

std::string followed(const std::string& path) {
    std::string target;
    if (!sys::finalPath(path, target))
        throw othersLinkRefused(target);
    return target;
}

} // namespace

FileLock::WaitObserver FileLock::setWaitObserver(WaitObserver observer) {
    return std::exchange(waitObserver(), std::move(observer));
}

void FileLock::setWaitLimitForTests(std::chrono::milliseconds limit) {
    waitLimitMs.store(limit.count());
}

FileLock::FileLock(const std::string& path)
    : target_(followed(path)),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs.load())) {
    try {
        while (tryToLock() == Outcome::Again) {
            if (std::chrono::steady_clock::now() >= deadline_)
                throw fileHeldRefused(target_); // the name never stayed long enough to lock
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
        // Nothing there for the name yet: its new-file lock, until the name appears.
        const std::size_t name = fileNameStart(target_);
        newFileLock_ = sys::openNewFileLock(folderOf(target_), target_.substr(name));
        if (newFileLock_ == sys::kNoHandle)
            return Outcome::Held; // no folder: the save's own open reports it
        if (waitFor([&] { return sys::tryNewFileLock(newFileLock_); }, deadline_, target_) ==
            Wait::Failed) {
            release();
            return Outcome::Held;
        }
        if (sys::infoOf(target_, info)) {
            release(); // came into being meanwhile: its own lock now
            return Outcome::Again;
        }
        return Outcome::Held;
    }
    Held held{sys::openFileLock(target_, info), info};
    if (held.lock == sys::kNoHandle)
        return Outcome::Held; // no lock to have: the save goes on without
    Wait waited;
    try {
        waited = waitFor([&] { return sys::tryFileLock(held.lock); }, deadline_, target_);
    } catch (...) {
        sys::releaseFileLock(held.lock);
        throw;
    }
    if (waited == Wait::Failed) {
        sys::releaseFileLock(held.lock);
        return Outcome::Held; // a file system without locks
    }
    // While this waited, a save may have renamed another file over the name.
    sys::FileInfo now;
    if (!sys::infoOf(target_, now) || !sameFile(now, info)) {
        sys::releaseFileLock(held.lock);
        return Outcome::Again;
    }
    held_.push_back(held);
    return Outcome::Held;
}

bool FileLock::holds(const sys::FileInfo& file) const {
    for (const Held& held : held_)
        if (sameFile(held.file, file))
            return true;
    return false;
}

void FileLock::cover(const std::string& path) {
    sys::FileInfo info;
    if (!sys::infoOf(path, info) || holds(info))
        return;
    Held held{sys::openFileLock(path, info), info};
    if (held.lock == sys::kNoHandle)
        return;
    // A new file of ours, which nobody waits for: taken at once.
    if (sys::tryFileLock(held.lock) == sys::LockTry::Taken)
        held_.push_back(held);
    else
        sys::releaseFileLock(held.lock);
}

void FileLock::keepOnly(const std::string& path) noexcept {
    sys::FileInfo kept;
    if (!sys::infoOf(path, kept))
        return;
    std::vector<Held> staying;
    for (const Held& held : held_) {
        if (sameFile(held.file, kept))
            staying.push_back(held);
        else
            sys::releaseFileLock(held.lock);
    }
    held_ = std::move(staying);
}

void FileLock::release() noexcept {
    for (const Held& held : held_)
        sys::releaseFileLock(held.lock);
    held_.clear();
    if (newFileLock_ != sys::kNoHandle)
        sys::releaseNewFileLock(std::exchange(newFileLock_, sys::kNoHandle));
}

FileLock::~FileLock() {
    release();
}

} // namespace lumetra::platform
