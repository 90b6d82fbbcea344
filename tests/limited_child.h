#pragma once

// A test row run again in a fresh process of the test program, under prlimit's limits.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

namespace lumetra::test {

// The environment variable that marks a process started by runLimited().
inline constexpr const char* LimitedChild = "LUMETRA_LIMITED_CHILD";

// Runs the current row again in a fresh process of this program under prlimit with the given
// limits, as the given user when one is named (with HOME in the temporary folder: such a user
// has none); returns its output when it fails or outlasts timeoutMs, an empty text when it
// passes. extra holds NAME=value entries the child gets on top of this process's.
inline QString runLimited(const QStringList& limits, const QString& user, int timeoutMs,
                          const QStringList& extra = {}) {
    QStringList command;
    if (!user.isEmpty())
        command << QStringLiteral("setpriv") << "--reuid=" + user << "--regid=" + user
                << QStringLiteral("--clear-groups");
    command << QStringLiteral("prlimit") << limits << QStringLiteral("--")
            << QCoreApplication::applicationFilePath() << QStringLiteral("-silent")
            << QString::fromLatin1(QTest::currentTestFunction()) + ':' +
                   QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(LimitedChild), QStringLiteral("1"));
    if (!user.isEmpty())
        environment.insert(QStringLiteral("HOME"), QDir::tempPath());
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
