#pragma once

// A test row run again in a fresh process of the test program, under prlimit's limits.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <utility>
#include <vector>

namespace lumetra::test {

// The environment variable that marks a process started by runLimited().
inline constexpr const char* LimitedChild = "LUMETRA_LIMITED_CHILD";

// A copy of this test program, and of the sanitizers' suppression files that the environment
// names, in a folder that every user may enter, for a child that runs as another user: the
// build folder may lie where that user cannot go (a checkout under /root, mode 0700). Made once
// per process and removed when it ends; an empty folder when the copy failed.
class ReachableCopy {
public:
    static const ReachableCopy& instance() {
        static const ReachableCopy copy;
        return copy;
    }
    QString folder() const { return ok_ ? dir_.path() : QString(); }
    QString program() const { return folder() + '/' + programName(); }
    // The sanitizers' options with each suppressions file replaced by its copy.
    void rewrite(QProcessEnvironment& environment) const {
        for (const auto& [name, options] : options_)
            environment.insert(name, options);
    }

private:
    ReachableCopy() {
        const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther;
        const QString copy = dir_.path() + '/' + programName();
        ok_ = dir_.isValid() && QFile::setPermissions(dir_.path(), everyone) &&
              QFile::copy(QCoreApplication::applicationFilePath(), copy) &&
              QFile::setPermissions(copy, everyone);
        const QStringList sanitizers{"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                                     "TSAN_OPTIONS"};
        for (const QString& name : sanitizers) {
            if (!qEnvironmentVariableIsSet(name.toLatin1().constData()))
                continue;
            QStringList options = qEnvironmentVariable(name.toLatin1().constData()).split(':');
            for (QString& option : options) {
                if (!option.startsWith(QStringLiteral("suppressions=")))
                    continue;
                const QString from = option.section('=', 1);
                const QString to = dir_.path() + '/' + name + '-' + QFileInfo(from).fileName();
                ok_ = ok_ && QFile::copy(from, to) &&
                      QFile::setPermissions(to,
                                            QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
                option = "suppressions=" + to;
            }
            options_.push_back({name, options.join(':')});
        }
    }
    static QString programName() {
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    }

    QTemporaryDir dir_;
    bool ok_ = false;
    std::vector<std::pair<QString, QString>> options_;
};

// Runs the current row again in a fresh process of this program under prlimit with the given
// limits (none: as it is), as the given user when one is named (from a copy that user can
// reach, with HOME in the temporary folder: such a user has none); returns its output when it
// fails or outlasts timeoutMs, an empty text when it passes. extra holds NAME=value entries the
// child gets on top of this process's.
inline QString runLimited(const QStringList& limits, const QString& user, int timeoutMs,
                          const QStringList& extra = {}) {
    QString program = QCoreApplication::applicationFilePath();
    if (!user.isEmpty()) {
        program = ReachableCopy::instance().program();
        if (ReachableCopy::instance().folder().isEmpty())
            return QStringLiteral("cannot copy the test program where %1 can reach it").arg(user);
    }
    QStringList command;
    if (!user.isEmpty())
        command << QStringLiteral("setpriv") << "--reuid=" + user << "--regid=" + user
                << QStringLiteral("--clear-groups");
    command << QStringLiteral("prlimit") << limits << QStringLiteral("--") << program
            << QStringLiteral("-silent")
            << QString::fromLatin1(QTest::currentTestFunction()) + ':' +
                   QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(LimitedChild), QStringLiteral("1"));
    if (!user.isEmpty()) {
        environment.insert(QStringLiteral("HOME"), QDir::tempPath());
        ReachableCopy::instance().rewrite(environment);
        child.setWorkingDirectory(ReachableCopy::instance().folder());
    }
    for (const QString& entry : extra)
        environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(command.takeFirst(), command);
    if (!child.waitForStarted())
        return QStringLiteral("cannot start ") + child.program();
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        return QStringLiteral("hung: ") + QString::fromLocal8Bit(child.readAll());
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return QStringLiteral("exit %1, %2: ")
                   .arg(child.exitCode())
                   .arg(child.exitStatus() == QProcess::NormalExit ? "normal" : "crashed") +
               QString::fromLocal8Bit(child.readAll());
    return {};
}

} // namespace lumetra::test
