#pragma once

// What the suites of the file layer share (the line reader, the replacing writer, the
// integer lines, whole-file reads, save locks): files made and read back, outcomes of steps as
// "<code> <message>", faults of system calls, a scratch folder per test.

#include "platform/io/error.h"
#include "platform/io/file_lock.h"
#include "platform/io/int_conv.h"
#include "platform/io/int_lines.h"
#include "platform/io/io_error.h"
#include "platform/io/line_reader.h"
#include "platform/io/png_writer.h"
#include "platform/io/replacing_file_writer.h"
#include "platform/io/whole_file.h"
#include "system_faults.h"
#include "test_support.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using lumetra::platform::FileRefusal;
using lumetra::platform::InOutError;
using lumetra::platform::IntLineReader;
using lumetra::platform::LineReader;
using lumetra::platform::MappedFile;
using lumetra::platform::ReplacingFileWriter;

using lumetra::platform::writeIntLines;
using lumetra::platform::writeIntLinesParallel;
using lumetra::test::Call;
using lumetra::test::FailingCalls;
using lumetra::test::Failure;
using lumetra::test::identityOf;
using lumetra::test::inChild;
using lumetra::test::RestrictedSaves;

// One value in decimal, and a line end, as a writer of text writes them.
inline void writeInt64(ReplacingFileWriter& writer, long long value) {
    writer.write(std::to_string(value));
}
inline void writeLineEnd(ReplacingFileWriter& writer) {
    writer.write("\r\n");
}

inline QByteArray fileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot open>");
}

inline bool putFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline int openDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

// "<code> <message>" of the failure, or "no failure".
inline std::string outcome(const std::function<void()>& step) {
    try {
        step();
    } catch (const InOutError& error) {
        return std::to_string(error.code()) + " " + error.what();
    }
    return "no failure";
}

inline QList<QByteArray> readAllLines(const std::string& path, std::size_t bufferSize) {
    QList<QByteArray> lines;
    LineReader reader(path, bufferSize);
    for (std::string_view line; reader.nextLine(line);) {
        lines.append(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
    }
    return lines;
}

// The values of the lines, each converted as Load data converts the text of nextLine(), up to
// the first that does not convert; then that line's message.
struct IntLines {
    QList<std::int32_t> values;
    QString failure;
    bool operator==(const IntLines&) const = default;
};

inline IntLines intLinesOneByOne(const std::string& path, std::size_t bufferSize) {
    IntLines result;
    IntLineReader reader(path, bufferSize);
    try {
        for (std::string_view line; reader.nextLine(line);) {
            result.values.append(lumetra::platform::strToInt(line));
        }
    } catch (const lumetra::platform::Exception& error) {
        result.failure = QString::fromStdString(error.message());
    }
    return result;
}

// The values of the lines in batches of readIntLines(); with inParallel, after the leading
// lines that readLeadingIntLinesInParallel() takes, whose count it stores there.
inline IntLines intLinesInBatches(const std::string& path, std::size_t bufferSize,
                                  std::size_t batch, std::size_t* inParallel = nullptr) {
    IntLines result;
    IntLineReader reader(path, bufferSize);
    std::vector<std::int32_t> values;
    try {
        if (inParallel != nullptr) {
            *inParallel = reader.readLeadingIntLinesInParallel([&](std::size_t most) {
                values.resize(most);
                return lumetra::platform::IntBuffer{nullptr, values.data()};
            });
            result.values = QList<std::int32_t>(values.begin(), values.begin() + long(*inParallel));
        }
        values.assign(batch, 0);
        while (const std::size_t n = reader.readIntLines(values.data(), batch)) {
            result.values.append(QList<std::int32_t>(values.begin(), values.begin() + long(n)));
        }
    } catch (const lumetra::platform::Exception& error) {
        result.failure = QString::fromStdString(error.message());
    }
    return result;
}

// Many lines of readings as Save data writes them, with now and then a line of another form:
// every way the fast conversion can meet one.
inline QByteArray mostlyPlainLines(int count, bool otherForms) {
    static const char* const others[] = {"-17", "12345", "123456789", "0x1F",  "  42",       "+5",
                                         "-0",  "007",   "1\r2",      "99999", "-2147483648"};
    QByteArray bytes;
    std::uint32_t state = 7;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        if (otherForms && state % 97 == 0) {
            bytes += others[(state >> 8) % std::size(others)];
        } else {
            bytes += QByteArray::number((state >> 12) % (state % 5 == 0 ? 10000 : 400));
        }
        bytes += (state >> 20) % 13 == 0 ? "\n" : "\r\n";
    }
    return bytes;
}

// The lines of a file of about size bytes as Save data writes them (CR LF), with the lines
// bytes put in at the line start nearest each given fraction of the file.
inline QByteArray largeFileWith(qsizetype size,
                                const QList<QPair<double, QByteArray>>& insertions) {
    QByteArray bytes = mostlyPlainLines(int(size / 5), false);
    bytes.truncate(bytes.lastIndexOf('\n', size) + 1);
    // From the back, so the earlier places stay where they were.
    for (auto i = insertions.size() - 1; i >= 0; --i) {
        const auto place =
            bytes.lastIndexOf('\n', qsizetype(double(bytes.size()) * insertions[i].first)) + 1;
        bytes.insert(place, insertions[i].second);
    }
    return bytes;
}

// Readings of every form that writeIntLines() meets: mostly runs of eight from 0 to 9999 (the
// short way), else values of every length and sign; the extremes at the start and at the end.
inline std::vector<std::int32_t> mixedValues(std::size_t n) {
    std::vector<std::int32_t> values(n);
    std::uint64_t group = 0;
    std::uint64_t state = 1;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        if (i % 8 == 0)
            group = state >> 60;
        const auto bits = static_cast<std::uint32_t>(state >> 32);
        values[i] = group < 12 ? std::int32_t(bits % 10000)
                               : static_cast<std::int32_t>(bits) >> (state >> 20) % 32;
    }
    if (n > 0) {
        values.front() = INT32_MIN;
        values.back() = INT32_MAX;
    }
    return values;
}

// Writes bytes to path through the writer and closes it.
inline void save(const std::string& path, const QByteArray& bytes) {
    ReplacingFileWriter writer(path);
    writer.write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    writer.close();
}

// The kind of file a name leads to without following a link: "file", "folder", "FIFO",
// "device", "link" or "missing".
inline QString kindOf(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    if (S_ISLNK(st.st_mode))
        return "link";
    if (S_ISFIFO(st.st_mode))
        return "FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "device";
    return S_ISDIR(st.st_mode) ? "folder" : "file";
}

// A character device node at path with the numbers of the system's null (1, 3) or zero (1, 5)
// device; false when the process may not make one.
inline bool makeDevice(const std::string& path, unsigned minor) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// What a step does in a forked child that a blocking open would stop: "<child failed ...>"
// after a few seconds instead of a test that never ends.
template <class Step> QByteArray withoutWaiting(const Step& step) {
    return inChild([&] {
        ::alarm(10);
        return step();
    });
}

using Step = std::function<std::string(const std::string& path)>;
using SetUp = std::function<bool(const std::string& folder, const std::string& path)>;

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(SetUp)
// Faults of single system calls, set up on the guard.
using Faults = std::function<void(FailingCalls&)>;
Q_DECLARE_METATYPE(Faults)

// outcome() of step while the calls fail as faults sets them up; the real calls are back after.
inline std::string outcomeUnder(const Faults& faults, const std::function<void()>& step) {
    FailingCalls calls;
    faults(calls);
    return outcome(step);
}

// Saves count lines of "1234567" over the file at path.
inline void saveSameLines(const std::string& path, int count) {
    ReplacingFileWriter writer(path);
    for (int i = 0; i < count; ++i) {
        writeInt64(writer, 1234567);
        writeLineEnd(writer);
    }
    writer.close();
}

// "<code> <message>" of the I/O error for the failure as this system reports it, "no failure"
// for a row that must succeed.
inline std::string outcomeOf(int failure) {
    if (failure < 0)
        return "no failure";
    const InOutError error =
        lumetra::platform::ioErrorFromSystem(lumetra::test::systemCode(Failure(failure)));
    return std::to_string(error.code()) + " " + error.what();
}

// Rows whose calls are interrupted once or twice and then go through: only where the system
// interrupts calls at all.
inline bool interruptsCalls() {
    return lumetra::test::systemCode(Failure::Interrupted) != 0;
}

// A fresh folder for each test function, made by init() and removed by cleanup().
class ScratchFolder {
protected:
    std::string at(const char* name) const { return (dir_->path() + '/' + name).toStdString(); }
    QStringList entries() const {
        return QDir(dir_->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> dir_;
};
