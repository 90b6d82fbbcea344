#pragma once

// What a test child process does with signals, read from its status in /proc (Linux).

#include <QByteArray>
#include <QFile>
#include <QString>

namespace lumetra::test {

// Whether the process catches the signal, by its status in /proc.
inline bool catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace lumetra::test
