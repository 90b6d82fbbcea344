// Paths on POSIX: paths longer than the system takes, opened a folder at a time; where links
// lead, without following another user's link in a shared folder; the folder separator.
#include "platform/sys/posix_common.h"

#include <climits>

#include <unistd.h>

namespace lumetra::platform::sys {

At::At(const std::string& path) {
    if (path.size() < PATH_MAX) {
        name_ = path;
        return;
    }
    const std::size_t last = path.rfind('/');
    if (last == std::string::npos) {
        name_ = path; // one name, too long: the call says so
        return;
    }
    std::size_t slash = last;
    while (slash != 0 && path[slash - 1] == '/')
        --slash; // "a//b": the folder is "a"
    // A path that ends with its separator names the folder itself.
    name_ = last + 1 < path.size() ? path.substr(last + 1) : std::string(1, '.');
    std::size_t from = 0;
    if (path.front() == '/') {
        dir_ = openIn(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        from = 1;
        if (dir_ < 0) {
            error_ = errno;
            return;
        }
    }
    // Parts of the folder's path, each as long as the system takes, cut at a separator.
    while (from < slash && (dir_ >= 0 || from == 0)) {
        std::size_t end = slash;
        if (end - from >= PATH_MAX) {
            end = path.rfind('/', from + PATH_MAX - 1);
            if (end == std::string::npos || end <= from)
                end = from + PATH_MAX; // one name too long: the open says so
        }
        const std::string part = path.substr(from, end - from);
        const int next = openIn(dir(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        if (dir_ >= 0)
            call(now.close)(dir_);
        dir_ = next;
        errno = error;
        if (next < 0) {
            error_ = error;
            return;
        }
        from = end + 1;
    }
}

At::~At() {
    if (dir_ >= 0)
        call(now.close)(dir_);
}

int openAt(const std::string& path, int flags, mode_t mode) {
    const At at(path);
    if (!at.usable())
        return -1;
    return openIn(at.dir(), at.name(), flags, mode);
}

bool statAt(const std::string& path, struct stat& st, int flags) {
    const At at(path);
    return at.usable() && call(now.fstatat)(at.dir(), at.name(), &st, flags) == 0;
}

namespace {

// The most links followed for one name, as the system's own limit for a path.
constexpr int kMaxLinks = 40;

// The folder part of path, as the system resolves it: "." for a bare name, "/" for the root.
std::string folderPart(const std::string& path) {
    std::size_t end = path.rfind('/');
    if (end == std::string::npos)
        return ".";
    while (end > 0 && path[end - 1] == '/')
        --end;
    return end == 0 ? std::string("/") : path.substr(0, end);
}

// Whether the name at path, as st describes it (not followed), is another user's in a shared
// folder (see othersNameInSharedFolder()).
bool othersInSharedFolder(const std::string& path, const struct stat& name) {
    if (name.st_uid == ::geteuid())
        return false;
    struct stat folder;
    if (!statAt(folderPart(path), folder))
        return false; // no folder to look at: the open that follows fails
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH));
    return shared && name.st_uid != folder.st_uid;
}

} // namespace

bool othersNameInSharedFolder(const std::string& path) {
    struct stat st;
    return statAt(path, st, AT_SYMLINK_NOFOLLOW) && othersInSharedFolder(path, st);
}

bool finalPath(const std::string& path, std::string& to) {
    std::string at = path;
    to = path;
    for (int followed = 0; followed < kMaxLinks; ++followed) {
        struct stat st;
        if (!statAt(at, st, AT_SYMLINK_NOFOLLOW) || !S_ISLNK(st.st_mode)) {
            to = at;
            return true;
        }
        if (othersInSharedFolder(at, st)) {
            to = at;
            return false;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const At link(at);
        const ssize_t n = link.usable() ? call(now.readlinkat)(link.dir(), link.name(),
                                                               target.data(), target.size())
                                        : -1;
        if (n <= 0 || static_cast<std::size_t>(n) > target.size())
            return true;
        target.resize(static_cast<std::size_t>(n));
        at = target.front() == '/' ? target : at.substr(0, at.rfind('/') + 1) + target;
    }
    return true; // a loop: the open that follows fails with it
}

std::size_t lastSeparator(const std::string& path) {
    return path.rfind('/');
}

} // namespace lumetra::platform::sys
