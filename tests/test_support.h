#pragma once

// Helpers for tests that provoke faults of the system: a file size limit, a forked child, a
// second user.

#include "test_users.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumetra::test {

// Lowers the file size limit for the guard's life (or until lift()), with SIGXFSZ ignored, so
// a write past it fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { lift(); }
    void lift() {
        if (lifted_)
            return;
        lifted_ = true;
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t oldHandler_;
    bool lifted_ = false;
};

// Runs body in a forked child, so that limits and identities it takes stay there, and returns
// what it reported (body returns a QByteArray or a std::string). The child never returns into
// the test framework. Only for code that does not paint: a forked child has lost Qt's painting
// threads and would wait for them for ever.
template <class Body> QByteArray inChild(const Body& body) {
    int channel[2];
    if (::pipe(channel) != 0)
        return "<no pipe>";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        const auto report = body();
        const bool sent = ::write(channel[1], report.data(), std::size_t(report.size())) ==
                          ssize_t(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray report;
    char chunk[256];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) != 0;) {
        if (got > 0)
            report.append(chunk, got);
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child failed: status " + QByteArray::number(status) + ">";
    return report;
}

// A second, ordinary user for the cases of permissions, which mean nothing to root.
struct User {
    uid_t uid;
    gid_t gid;
};

// This process's ordinary user for role (see test_users.h); nothing when the tests do not run
// as root, with the reason in skipReason.
inline std::optional<User> runUserOf(const char* role, QString* skipReason) {
    if (::geteuid() != 0) {
        if (skipReason)
            *skipReason = QStringLiteral("permission cases need root to create other users");
        return std::nullopt;
    }
    const QString name = runUser(role, skipReason);
    const passwd* const entry = name.isEmpty() ? nullptr : ::getpwnam(name.toLatin1().constData());
    if (entry == nullptr)
        return std::nullopt;
    return User{entry->pw_uid, entry->pw_gid};
}

// The second user, who runs the program in the permission cases.
inline std::optional<User> secondUser(QString* skipReason = nullptr) {
    return runUserOf("second", skipReason);
}

// The third user, another one who shares folders with the second.
inline std::optional<User> thirdUser(QString* skipReason = nullptr) {
    return runUserOf("third", skipReason);
}

// A group for folders that the second and the third user share; its members are whoever takes
// it with becomeUser().
inline std::optional<gid_t> sharedGroup(QString* skipReason = nullptr) {
    if (::geteuid() != 0) {
        if (skipReason)
            *skipReason = QStringLiteral("permission cases need root to create a group");
        return std::nullopt;
    }
    const QString name = runGroup("shared", skipReason);
    const group* const entry = name.isEmpty() ? nullptr : ::getgrnam(name.toLatin1().constData());
    if (entry == nullptr)
        return std::nullopt;
    return entry->gr_gid;
}

// Takes the user's identity for good, as `setpriv --reuid --regid --clear-groups` does; for a
// forked child.
inline bool becomeUser(const User& user) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// The same, with one more group the user belongs to.
inline bool becomeUser(const User& user, gid_t alsoIn) {
    return ::setgroups(1, &alsoIn) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// What a name leads to, without following a link there: which file, whose, and how many
// names it has.
struct Identity {
    ino_t inode = 0;
    uid_t owner = 0;
    nlink_t links = 0;
    bool operator==(const Identity&) const = default;
};

inline Identity identityOf(const QString& path) {
    struct stat st;
    if (::lstat(path.toLocal8Bit().constData(), &st) != 0)
        return {};
    return {st.st_ino, st.st_uid, st.st_nlink};
}

// Folders and files where a save must write the existing file in place, since a rename over it
// would fail or change it; each as a set-up of folder and of file (which exists) for a save by
// user.
struct RestrictedSave {
    const char* name;
    void (*setUp)(const QString& folder, const QString& file, const User& user);
};

inline void setOwner(const QString& path, const User& user) {
    [[maybe_unused]] const int done = ::chown(path.toLocal8Bit().constData(), user.uid, user.gid);
}

inline void setMode(const QString& path, mode_t mode) {
    ::chmod(path.toLocal8Bit().constData(), mode);
}

inline const RestrictedSave RestrictedSaves[] = {
    {"folder not writable, the user's file",
     [](const QString& folder, const QString& file, const User& user) {
         setOwner(file, user);
         setMode(file, 0644);
         setMode(folder, 0755);
     }},
    {"sticky shared folder, another user's writable file",
     [](const QString& folder, const QString& file, const User&) {
         setMode(file, 0666);
         setMode(folder, 01777);
     }},
    {"the user's file with a second hard link",
     [](const QString& folder, const QString& file, const User& user) {
         setOwner(file, user);
         ::link(file.toLocal8Bit().constData(), (folder + "/other.csv").toLocal8Bit().constData());
         setMode(folder, 0777);
     }},
    {"another user's writable file, writable folder",
     [](const QString& folder, const QString& file, const User&) {
         setMode(file, 0666);
         setMode(folder, 0777);
     }},
};

} // namespace lumetra::test
