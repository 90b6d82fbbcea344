#include "platform/file_lock.h"

#include "platform/file_name.h"
#include "platform/io_error.h"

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

} // namespace

std::string FileLock::temporaryFor(const std::string& target) {
    const std::size_t name = fileNameStart(target);
    return target.substr(0, name) + '.' + target.substr(name) + ".tmp";
}

FileLock::FileLock(const std::string& path) : target_(sys::finalPath(path)) {
    while (!tryToLock()) {
    }
}

bool FileLock::tryToLock() {
    sys::FileInfo info;
    const bool exists = sys::infoOf(target_, info);
    if (exists && info.type != sys::FileType::Regular)
        return true; // a folder, a device, a FIFO: nothing to lock
    const std::string name = exists ? target_ : temporaryFor(target_);
    sys::Handle file = sys::kNoHandle;
    if (exists) {
        file = sys::openForLocking(name);
        if (file == sys::kNoHandle)
            file = sys::openForWriting(name);
        // Removed since it was seen: look again.
        if (file == sys::kNoHandle && sys::ioCodeOf(sys::lastError()) == kIoFileNotFound)
            return false;
    } else {
        sys::FileInfo before;
        const bool wasThere = sys::infoOf(name, before);
        file = sys::openOrCreate(name);
        if (file != sys::kNoHandle && !wasThere)
            madeTemporary_ = name;
    }
    if (file == sys::kNoHandle)
        return true; // the save's own open reports why
    if (!sys::lockWhole(file)) {
        sys::close(file);
        return true;
    }
    // While this waited, a save may have renamed another file over the name, or brought the
    // missing target into being: then this lock guards nothing.
    sys::FileInfo now;
    const bool targetNow = sys::infoOf(target_, now);
    if (!nameLeadsTo(name, file) || targetNow != exists) {
        sys::close(file);
        madeTemporary_.clear();
        return false;
    }
    held_.push_back(file);
    return true;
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
    if (sys::lockWhole(file))
        held_.push_back(file);
    else
        sys::close(file);
}

FileLock::~FileLock() {
    // The stand-in temporary goes unless a save used it, under the lock still.
    if (!madeTemporary_.empty() && !held_.empty()) {
        sys::FileInfo info;
        if (nameLeadsTo(madeTemporary_, held_.front()) && sys::infoOf(held_.front(), info) &&
            info.size == 0)
            sys::remove(madeTemporary_);
    }
    for (const sys::Handle h : held_)
        sys::close(h);
}

} // namespace lumetra::platform
