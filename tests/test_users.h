#pragma once

// System users and groups that a test process makes for itself, for the cases that need
// another identity (root only). Each name carries the process's id, so two runs of the suites on
// one machine never share a user, nor the process limit that goes with it; what a process made
// is removed again when it ends.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lumetra::test {

namespace detail {

// Runs a shell command of useradd's family until it succeeds, a few times: suites run in
// parallel take the lock of /etc/passwd in turns.
inline bool runAccountCommand(const QByteArray& command) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (std::system((command + " >/dev/null 2>&1").constData()) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// What this process made, removed when it ends (users before groups: a user's own group goes
// with it, a group that still has a primary member cannot).
class MadeAccounts {
public:
    ~MadeAccounts() {
        for (const QByteArray& user : users_)
            runAccountCommand("userdel " + user);
        for (const QByteArray& group : groups_)
            runAccountCommand("groupdel " + group);
    }
    static MadeAccounts& instance() {
        static MadeAccounts made;
        return made;
    }
    std::mutex mutex;
    std::vector<QByteArray> users_, groups_;
};

// Removes the users and groups of runs that ended without removing theirs (a crash, a kill at
// a time limit): names of this family whose process is gone. Once per process.
inline void removeLeftAccounts() {
    static bool done = false;
    if (std::exchange(done, true))
        return;
    static const QRegularExpression name(QStringLiteral("^(lumetra-[a-z0-9]+-([0-9]+)):"));
    const std::pair<const char*, const char*> databases[] = {{"/etc/passwd", "userdel "},
                                                             {"/etc/group", "groupdel "}};
    for (const auto& [path, command] : databases) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QRegularExpressionMatch match = name.match(QString::fromLatin1(line));
            if (match.hasMatch() && !QFileInfo::exists("/proc/" + match.captured(2)))
                runAccountCommand(command + match.captured(1).toLatin1());
        }
    }
}

inline QByteArray runName(const char* role) {
    return "lumetra-" + QByteArray(role) + '-' +
           QByteArray::number(QCoreApplication::applicationPid());
}

inline bool exists(const char* database, const QByteArray& name) {
    return std::system(
               ("getent " + QByteArray(database) + ' ' + name + " >/dev/null 2>&1").constData()) ==
           0;
}

} // namespace detail

// The name of this process's ordinary user for role ("second", "third", ...), made with its own
// group when missing; empty, with the reason in skipReason, when useradd cannot make it. The
// caller checks that it runs as root.
inline QString runUser(const char* role, QString* skipReason = nullptr) {
    detail::MadeAccounts& made = detail::MadeAccounts::instance();
    const std::lock_guard hold(made.mutex);
    detail::removeLeftAccounts();
    const QByteArray name = detail::runName(role);
    if (!detail::exists("passwd", name)) {
        if (!detail::runAccountCommand("useradd --system --no-create-home --user-group "
                                       "--shell /usr/sbin/nologin " +
                                       name)) {
            if (skipReason)
                *skipReason = QStringLiteral("useradd could not create the user %1")
                                  .arg(QString::fromLatin1(name));
            return {};
        }
        made.users_.push_back(name);
    }
    return QString::fromLatin1(name);
}

// The same for a group of this process's own.
inline QString runGroup(const char* role, QString* skipReason = nullptr) {
    detail::MadeAccounts& made = detail::MadeAccounts::instance();
    const std::lock_guard hold(made.mutex);
    detail::removeLeftAccounts();
    const QByteArray name = detail::runName(role);
    if (!detail::exists("group", name)) {
        if (!detail::runAccountCommand("groupadd --system " + name)) {
            if (skipReason)
                *skipReason = QStringLiteral("groupadd could not create the group %1")
                                  .arg(QString::fromLatin1(name));
            return {};
        }
        made.groups_.push_back(name);
    }
    return QString::fromLatin1(name);
}

} // namespace lumetra::test
