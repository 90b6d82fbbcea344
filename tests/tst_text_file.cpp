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

namespace {

// One value in decimal, and a line end, as a writer of text writes them.
void writeInt64(ReplacingFileWriter& writer, long long value) {
    writer.write(std::to_string(value));
}
void writeLineEnd(ReplacingFileWriter& writer) {
    writer.write("\r\n");
}

QByteArray fileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot open>");
}

bool putFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int openDescriptors() {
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
std::string outcome(const std::function<void()>& step) {
    try {
        step();
    } catch (const InOutError& error) {
        return std::to_string(error.code()) + " " + error.what();
    }
    return "no failure";
}

QList<QByteArray> readAllLines(const std::string& path, std::size_t bufferSize) {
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

IntLines intLinesOneByOne(const std::string& path, std::size_t bufferSize) {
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
IntLines intLinesInBatches(const std::string& path, std::size_t bufferSize, std::size_t batch,
                           std::size_t* inParallel = nullptr) {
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
QByteArray mostlyPlainLines(int count, bool otherForms) {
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
QByteArray largeFileWith(qsizetype size, const QList<QPair<double, QByteArray>>& insertions) {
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
std::vector<std::int32_t> mixedValues(std::size_t n) {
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
void save(const std::string& path, const QByteArray& bytes) {
    ReplacingFileWriter writer(path);
    writer.write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    writer.close();
}

// The kind of file a name leads to without following a link: "file", "folder", "FIFO",
// "device", "link" or "missing".
QString kindOf(const std::string& path) {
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
bool makeDevice(const std::string& path, unsigned minor) {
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

} // namespace

Q_DECLARE_METATYPE(Step)
// Faults of single system calls, set up on the guard.
using Faults = std::function<void(FailingCalls&)>;
Q_DECLARE_METATYPE(Faults)

namespace {

// outcome() of step while the calls fail as faults sets them up; the real calls are back after.
std::string outcomeUnder(const Faults& faults, const std::function<void()>& step) {
    FailingCalls calls;
    faults(calls);
    return outcome(step);
}

// Saves count lines of "1234567" over the file at path.
void saveSameLines(const std::string& path, int count) {
    ReplacingFileWriter writer(path);
    for (int i = 0; i < count; ++i) {
        writeInt64(writer, 1234567);
        writeLineEnd(writer);
    }
    writer.close();
}

} // namespace
Q_DECLARE_METATYPE(SetUp)

class TestTextFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mapsErrnoToMessages_data();
    void mapsErrnoToMessages();

    void writesDecimalLines_data();
    void writesDecimalLines();
    void writesAcrossBufferBoundaries();
    void writesIntLines_data();
    void writesIntLines();
    void writesIntLinesParallel_data();
    void writesIntLinesParallel();
    void writesIntLinesWhereNoThreadStarts();
    void replacesTargetOnlyOnClose();
    void destructionWithoutCloseKeepsOldFile();
    void followsSymbolicLink();
    void closedWriterRefusesWrites();
    void writerCreateFailure_data();
    void writerCreateFailure();
    void writeFailingPartWayKeepsOldFile_data();
    void writeFailingPartWayKeepsOldFile();

    void readsLines_data();
    void readsLines();
    void readsLineLongerThanBuffer();
    void readsIntLines_data();
    void readsIntLines();
    void readIntLinesDefersFailures();
    void readsLeadingIntLinesInParallel_data();
    void readsLeadingIntLinesInParallel();
    void readerOpenFailure_data();
    void readerOpenFailure();
    void readerReleasesFileWhenLeftPartWay();
    void fileChangedWhileRead_data();
    void fileChangedWhileRead();

    void tooManyOpenFiles_data();
    void tooManyOpenFiles();
    void saveUnderFailingCalls_data();
    void saveUnderFailingCalls();
    void readUnderFailingCalls_data();
    void readUnderFailingCalls();
    void saveInPlaceUnderFailingCalls_data();
    void saveInPlaceUnderFailingCalls();

    void writesInPlaceWhereReplacingIsRefused_data();
    void writesInPlaceWhereReplacingIsRefused();
    void otherKindsOfFile_data();
    void otherKindsOfFile();
    void readsOnlyRegularFilesWhole_data();
    void readsOnlyRegularFilesWhole();
    void fileCutWhileMapped();
    void oneTemporaryPerTarget();
    void saveWaitsForTheLock();
    void concurrentSavesStayWhole();

private:
    std::string at(const char* name) const { return (dir_->path() + '/' + name).toStdString(); }
    QStringList entries() const {
        return QDir(dir_->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestTextFile::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestTextFile::cleanup() {
    dir_.reset();
}

void TestTextFile::mapsErrnoToMessages_data() {
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("ENOENT") << ENOENT << 2 << "File not found";
    QTest::newRow("ENOTDIR") << ENOTDIR << 3 << "Invalid filename";
    QTest::newRow("EISDIR") << EISDIR << 5 << "File access denied";
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 3 << "Invalid filename";
    QTest::newRow("EMFILE") << EMFILE << 4 << "Too many open files";
    QTest::newRow("ENFILE") << ENFILE << 4 << "Too many open files";
    QTest::newRow("EACCES") << EACCES << 5 << "File access denied";
    QTest::newRow("EPERM") << EPERM << 5 << "File access denied";
    QTest::newRow("EROFS") << EROFS << 5 << "File access denied";
    QTest::newRow("ENXIO: a FIFO with no one at the other end")
        << ENXIO << 5 << "File access denied";
    QTest::newRow("ENOSPC") << ENOSPC << 101 << "Disk full";
    QTest::newRow("EFBIG") << EFBIG << 101 << "Disk full";
    QTest::newRow("EDQUOT") << EDQUOT << 101 << "Disk full";
    // Unmapped values keep their number, even where it equals a code of the table.
    QTest::newRow("EIO is not access denied") << EIO << EIO << "I/O error 5";
    QTest::newRow("EBUSY") << EBUSY << EBUSY << "I/O error 16";
}

void TestTextFile::mapsErrnoToMessages() {
    QFETCH(int, errnoValue);
    QFETCH(int, code);
    QFETCH(QString, message);
    const InOutError error = lumetra::platform::ioErrorFromSystem(errnoValue);
    QCOMPARE(error.code(), code);
    QCOMPARE(QString::fromUtf8(error.what()), message);
}

void TestTextFile::writesDecimalLines_data() {
    QTest::addColumn<QList<qint64>>("values");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("5 0 12") << QList<qint64>{5, 0, 12} << QByteArray("5\r\n0\r\n12\r\n");
    QTest::newRow("empty series") << QList<qint64>{} << QByteArray();
    QTest::newRow("negatives") << QList<qint64>{-1, -40, INT32_MIN}
                               << QByteArray("-1\r\n-40\r\n-2147483648\r\n");
    QTest::newRow("no leading zeros")
        << QList<qint64>{10, 100, 1000000} << QByteArray("10\r\n100\r\n1000000\r\n");
    QTest::newRow("int64 extremes") << QList<qint64>{INT64_MIN, INT64_MAX}
                                    << QByteArray("-9223372036854775808\r\n"
                                                  "9223372036854775807\r\n");
}

void TestTextFile::writesDecimalLines() {
    QFETCH(QList<qint64>, values);
    QFETCH(QByteArray, bytes);
    const std::string path = at("data.csv");
    ReplacingFileWriter writer(path);
    for (const qint64 value : values) {
        writeInt64(writer, value);
        writeLineEnd(writer);
    }
    writer.close();
    QCOMPARE(fileBytes(path), bytes);
    QVERIFY(!writer.isOpen());
}

void TestTextFile::writesAcrossBufferBoundaries() {
    // Values of every length, plain strings and one write larger than the buffer, so that
    // flushes fall inside numbers, inside line ends and between writes.
    const std::string path = at("data.csv");
    QByteArray expected;
    ReplacingFileWriter writer(path);
    std::uint64_t state = 1;
    for (int i = 0; i < 400000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto value = static_cast<long long>(state) >> (state % 63);
        writeInt64(writer, value);
        writeLineEnd(writer);
        expected += QByteArray::number(value) + "\r\n";
        if (i == 200000) {
            const std::string big(3 * ReplacingFileWriter::kBufferSize + 7, 'x');
            writer.write(big);
            writer.write("tail");
            expected += QByteArray::fromStdString(big) + "tail";
        }
    }
    writer.close();
    QCOMPARE(fileBytes(path).size(), expected.size());
    QVERIFY(fileBytes(path) == expected);
}

void TestTextFile::writesIntLines_data() {
    QTest::addColumn<QList<std::int32_t>>("values");
    QTest::addColumn<int>("copies"); // of the values, one after another
    QTest::newRow("5 0 12") << QList<std::int32_t>{5, 0, 12} << 1;
    QTest::newRow("none") << QList<std::int32_t>{} << 1;
    // Values from 0 to 9999 go the short way, the others one by one: every length, and each
    // way beside the other.
    QTest::newRow("eight of every length")
        << QList<std::int32_t>{0, 9, 10, 99, 100, 999, 1000, 9999} << 3;
    QTest::newRow("one above the short range in a group")
        << QList<std::int32_t>{1, 2, 3, 10000, 5, 6, 7, 8} << 3;
    QTest::newRow("one below zero in a group") << QList<std::int32_t>{1, 2, 3, 4, 5, 6, 7, -1} << 3;
    QTest::newRow("extremes and neighbours")
        << QList<std::int32_t>{INT32_MIN, INT32_MAX, -2147483647, 2147483646, -99999999,
                               99999999,  100000000, -100000000,  12345678}
        << 2;
    // Enough for several buffers: flushes fall between any two lines.
    QTest::newRow("buffers full of short lines")
        << QList<std::int32_t>{7, 42, 315, 2024, 0, 1, 99, 400, 3} << 300000;
}

void TestTextFile::writesIntLines() {
    QFETCH(QList<std::int32_t>, values);
    QFETCH(int, copies);
    std::vector<std::int32_t> all;
    QByteArray expected;
    for (int c = 0; c < copies; ++c) {
        for (const std::int32_t v : values) {
            all.push_back(v);
            expected += QByteArray::number(v) + "\r\n";
        }
    }
    const std::string path = at("data.csv");
    ReplacingFileWriter writer(path);
    writer.write("head\r\n"); // the lines need not start at the buffer's start
    writeIntLines(writer, all.data(), all.size());
    writeIntLines(writer, all.data(), 0);
    writer.write("tail");
    writer.close();
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.size(), expected.size() + 10);
    QVERIFY(bytes == "head\r\n" + expected + "tail");
}

void TestTextFile::writesIntLinesParallel_data() {
    using lumetra::platform::kIntLinesParallelMin;
    using lumetra::platform::kIntLinesPiece;
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<int>("helpers"); // -1: as many as writeIntLines() takes
    QTest::newRow("none") << qsizetype{0} << 3;
    QTest::newRow("one value short of a piece") << qsizetype(kIntLinesPiece - 1) << 3;
    QTest::newRow("one piece") << qsizetype(kIntLinesPiece) << 3;
    QTest::newRow("a piece and one value") << qsizetype(kIntLinesPiece + 1) << 3;
    // Two helpers hold five pieces at a time: the slots are used again and again.
    QTest::newRow("many more pieces than slots") << qsizetype(20 * kIntLinesPiece + 5) << 2;
    QTest::newRow("more helpers than pieces") << qsizetype(2 * kIntLinesPiece + 1) << 8;
    QTest::newRow("no helper: the writer formats every piece")
        << qsizetype(3 * kIntLinesPiece + 2) << 0;
    QTest::newRow("writeIntLines, one value short of threads")
        << qsizetype(kIntLinesParallelMin - 1) << -1;
    QTest::newRow("writeIntLines, at the size for threads")
        << qsizetype(kIntLinesParallelMin) << -1;
    QTest::newRow("writeIntLines, above it")
        << qsizetype(kIntLinesParallelMin + kIntLinesPiece + 1) << -1;
}

// The pieces formatted on several threads come out in order, byte for byte as the lines one by
// one, after what the writer held before and before what it is given after.
void TestTextFile::writesIntLinesParallel() {
    QFETCH(qsizetype, count);
    QFETCH(int, helpers);
    const std::vector<std::int32_t> values = mixedValues(std::size_t(count));
    QByteArray expected = "head\r\n";
    for (const std::int32_t v : values)
        expected += QByteArray::number(v) + "\r\n";
    expected += "tail";
    const std::string path = at("data.csv");
    ReplacingFileWriter writer(path);
    writer.write("head\r\n");
    if (helpers < 0)
        writeIntLines(writer, values.data(), values.size());
    else
        writeIntLinesParallel(writer, values.data(), values.size(), unsigned(helpers));
    writer.write("tail");
    writer.close();
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.size(), expected.size());
    QVERIFY(bytes == expected);
}

// A process that may start no thread (a process limit, as the second user) writes the same
// bytes, on its own thread, without waiting for helpers that never come.
void TestTextFile::writesIntLinesWhereNoThreadStarts() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer ends a forked child of a threaded process once it starts a thread");
#endif
    QString reason;
    const auto user = lumetra::test::secondUser(&reason);
    if (!user)
        QSKIP(qPrintable(reason));
    QCOMPARE(::chmod(dir_->path().toLocal8Bit().constData(), 0777), 0);
    const std::vector<std::int32_t> values = mixedValues(3 * lumetra::platform::kIntLinesPiece + 9);
    const std::string path = at("data.csv");

    const QByteArray report = inChild([&] {
        ::alarm(60); // a wait for ever ends the child
        if (!lumetra::test::becomeUser(*user))
            return std::string("<cannot become the second user>");
        const rlimit oneProcess{1, 1};
        ::setrlimit(RLIMIT_NPROC, &oneProcess);
        try {
            std::thread([] {}).join();
            return std::string("<a thread still starts>");
        } catch (const std::system_error&) {
        }
        return outcome([&] {
            ReplacingFileWriter writer(path);
            writeIntLinesParallel(writer, values.data(), values.size(), 4);
            writer.close();
        });
    });

    QCOMPARE(report, QByteArray("no failure"));
    QByteArray expected;
    for (const std::int32_t v : values)
        expected += QByteArray::number(v) + "\r\n";
    QVERIFY(fileBytes(path) == expected);
    QCOMPARE(entries(), QStringList{"data.csv"});
}

void TestTextFile::replacesTargetOnlyOnClose() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "old\r\n"));
    QCOMPARE(::chmod(path.c_str(), 0640), 0);
    const int descriptors = openDescriptors();

    ReplacingFileWriter writer(path);
    writeInt64(writer, 1);
    writeLineEnd(writer);
    QCOMPARE(fileBytes(path), QByteArray("old\r\n"));
    writer.close();

    QCOMPARE(fileBytes(path), QByteArray("1\r\n"));
    QCOMPARE(entries(), QStringList{"data.csv"});
    QCOMPARE(openDescriptors(), descriptors);
    struct stat info;
    QCOMPARE(::stat(path.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0640u);
}

void TestTextFile::destructionWithoutCloseKeepsOldFile() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "old\r\n"));
    const int descriptors = openDescriptors();
    {
        ReplacingFileWriter writer(path);
        writeInt64(writer, 42);
        writeLineEnd(writer);
        writer.write(std::string(2 * ReplacingFileWriter::kBufferSize, 'y'));
    }
    QCOMPARE(fileBytes(path), QByteArray("old\r\n"));
    QCOMPARE(entries(), QStringList{"data.csv"});
    QCOMPARE(openDescriptors(), descriptors);
}

void TestTextFile::followsSymbolicLink() {
    const std::string real = at("real.csv");
    const std::string link = at("data.csv");
    QVERIFY(putFile(real, "old\r\n"));
    QCOMPARE(::symlink("real.csv", link.c_str()), 0);
    ReplacingFileWriter writer(link);
    writeInt64(writer, 7);
    writeLineEnd(writer);
    writer.close();
    QCOMPARE(fileBytes(real), QByteArray("7\r\n"));
    QVERIFY(QFileInfo(QString::fromStdString(link)).isSymLink());
    QCOMPARE(entries(), (QStringList{"data.csv", "real.csv"}));
}

void TestTextFile::closedWriterRefusesWrites() {
    const std::string path = at("data.csv");
    ReplacingFileWriter writer(path);
    writeInt64(writer, 1);
    writer.close();
    QCOMPARE(outcome([&] { writeInt64(writer, 2); }), std::string("103 I/O error 103"));
    QCOMPARE(outcome([&] { writeLineEnd(writer); }), std::string("103 I/O error 103"));
    QCOMPARE(outcome([&] { writer.write("x"); }), std::string("103 I/O error 103"));
    const std::int32_t value = 3;
    QCOMPARE(outcome([&] { writeIntLines(writer, &value, 1); }), std::string("103 I/O error 103"));
    QCOMPARE(outcome([&] { writer.close(); }), std::string("103 I/O error 103"));
    QCOMPARE(fileBytes(path), QByteArray("1"));
}

void TestTextFile::writerCreateFailure_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder in the file's place") << "folder"
                                                << "5 File access denied";
    QTest::newRow("folder does not exist") << "missing/data.csv"
                                           << "3 Invalid filename";
    QTest::newRow("deeper folder missing") << "missing/deeper/data.csv"
                                           << "3 Invalid filename";
    QTest::newRow("path through a regular file") << "plain.txt/data.csv"
                                                 << "3 Invalid filename";
    QTest::newRow("name ends with a slash") << "data.csv/"
                                            << "3 Invalid filename";
}

void TestTextFile::writerCreateFailure() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QVERIFY(putFile(at("plain.txt"), "plain"));
    const int descriptors = openDescriptors();
    const std::string path = at(name.toUtf8().constData());
    QCOMPARE(QString::fromStdString(outcome([&] { ReplacingFileWriter writer(path); })), expected);
    QCOMPARE(entries(), (QStringList{"folder", "plain.txt"}));
    QCOMPARE(fileBytes(at("plain.txt")), QByteArray("plain"));
    QCOMPARE(openDescriptors(), descriptors);
}

void TestTextFile::writeFailingPartWayKeepsOldFile_data() {
    QTest::addColumn<int>("sizeLimit");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("helpers"); // -1: each line through write()
    // More than a buffer: the failure comes from a write in the middle.
    QTest::newRow("fails while writing") << 200000 << 1000000 << -1;
    // Less than a buffer: the failure comes from close() writing out the rest.
    QTest::newRow("fails while closing") << 1000 << 500 << -1;
    // Pieces formatted on threads: the helpers stop and are waited for, the error is the same.
    QTest::newRow("fails in the middle of pieces from helpers") << 2000000 << 2000000 << 3;
    QTest::newRow("fails at the first piece, no helper") << 1000 << 2000000 << 0;
}

void TestTextFile::writeFailingPartWayKeepsOldFile() {
    QFETCH(int, sizeLimit);
    QFETCH(int, lines);
    QFETCH(int, helpers);
    const std::string path = at("data.csv");
    const QByteArray old = "17\r\n-4\r\n9000\r\n";
    QVERIFY(putFile(path, old));
    const std::vector<std::int32_t> values(helpers < 0 ? 0 : std::size_t(lines), 1234567);

    const int descriptors = openDescriptors();
    std::string report;
    {
        FailingCalls calls;
        calls.limitFileSize(sizeLimit);
        report = outcome([&] {
            ReplacingFileWriter writer(path);
            if (helpers >= 0)
                writeIntLinesParallel(writer, values.data(), values.size(), unsigned(helpers));
            for (int i = 0; helpers < 0 && i < lines; ++i) {
                writeInt64(writer, 1234567);
                writeLineEnd(writer);
            }
            writer.close();
        });
    }

    QCOMPARE(QString::fromStdString(report), QStringLiteral("101 Disk full"));
    QCOMPARE(openDescriptors(), descriptors);
    QCOMPARE(fileBytes(path), old);
    QCOMPARE(entries(), QStringList{"data.csv"});
}

void TestTextFile::readsLines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<int>("bufferSize");

    struct Case {
        const char* name;
        QByteArray bytes;
        QList<QByteArray> lines;
    };
    const QList<Case> cases = {
        {"CR LF", "1\r\n2\r\n", {"1", "2"}},
        {"bare LF", "1\n2\n", {"1", "2"}},
        {"mixed line ends", "1\r\n22\n333\r\n", {"1", "22", "333"}},
        {"no final line end", "-3\n7", {"-3", "7"}},
        {"lone CR dropped", "1\r2\r\n3", {"12", "3"}},
        {"lone CRs dropped", "\ra\rb\r\rc\r\n\r\r\n", {"abc", ""}},
        {"CR CR LF", "4\r\r\n5", {"4", "5"}},
        {"lone CR at end of file", "5\r", {"5"}},
        {"only a CR", "\r", {""}},
        {"empty file", "", {}},
        {"one line end", "1\r\n", {"1"}},
        {"empty line at the end", "1\r\n\r\n", {"1", ""}},
        {"empty lines", "\n\r\n\n", {"", "", ""}},
        {"0x1A at line start ends reading",
         "1\r\n\x1A"
         "2\r\n3\r\n",
         {"1"}},
        {"0x1A as first byte",
         "\x1A"
         "1\r\n",
         {}},
        {"0x1A inside a line kept",
         "1\x1A"
         "2\r\n3\x1A",
         {"1\x1A"
          "2",
          "3\x1A"}},
        {"0x1A after a lone CR kept", "1\r\x1A\r\n", {"1\x1A"}},
        {"blanks kept", " 12 \r\n\t\r\n", {" 12 ", "\t"}},
        {"NUL bytes kept", QByteArray("a\0b\n", 4), {QByteArray("a\0b", 3)}},
    };
    // Tiny buffers put every buffer boundary inside a line, between CR and LF, and at line
    // starts.
    for (const Case& c : cases) {
        for (const int size : {1, 2, 3, 5, int(LineReader::kDefaultBufferSize)}) {
            QTest::addRow("%s, buffer %d", c.name, size) << c.bytes << c.lines << size;
        }
    }
}

void TestTextFile::readsLines() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, bufferSize);
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, bytes));
    QCOMPARE(readAllLines(path, static_cast<std::size_t>(bufferSize)), lines);
}

void TestTextFile::readsLineLongerThanBuffer() {
    const std::string path = at("data.csv");
    const QByteArray longLine(5 * int(LineReader::kDefaultBufferSize) + 3, '7');
    QVERIFY(putFile(path, "1\r\n" + longLine + "\r\n2\r\n" + longLine));
    const QList<QByteArray> lines = readAllLines(path, LineReader::kDefaultBufferSize);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("1"));
    QVERIFY(lines[1] == longLine);
    QCOMPARE(lines[2], QByteArray("2"));
    QVERIFY(lines[3] == longLine);
}

void TestTextFile::readsIntLines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<int>("batch");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"CR LF", "5\r\n0\r\n12\r\n"},
        {"bare LF, no final line end", "-3\n7"},
        {"signs, zeros, nine and ten digits",
         "-0\r\n+7\r\n007\r\n999999999\r\n-999999999\r\n2147483647\r\n-2147483648\r\n"},
        {"hexadecimal and blanks", "$1F\r\n0x10\r\n  12\r\nx7fffffff\r\n"},
        {"lone CRs left out", "1\r2\r\n\r3\r\r\n4\r"},
        {"0x1A ends reading", "1\r\n2\r\n\x1A"
                              "3\r\n"},
        {"empty line fails", "5\r\n6\r\n\r\n7\r\n"},
        {"blank after the digits fails", "1\r\n12 \r\n"},
        {"above the 32-bit range fails", "1\r\n2147483648\r\n"},
        {"a sign alone fails", "1\n-\n"},
        {"empty file", ""},
        {"plain lines", mostlyPlainLines(20000, false)},
        {"plain lines and other forms", mostlyPlainLines(20000, true)},
        {"a bad line deep inside",
         mostlyPlainLines(5000, false) + "12x\r\n" + mostlyPlainLines(10, false)},
    };
    // Small buffers put refills inside lines; small batches end calls inside groups of lines.
    for (const Case& c : cases) {
        for (const int size : {1, 7, 100, 4096, int(LineReader::kDefaultBufferSize)}) {
            for (const int batch : {1, 5, 16384}) {
                QTest::addRow("%s, buffer %d, batch %d", c.name, size, batch)
                    << c.bytes << size << batch;
            }
        }
    }
}

void TestTextFile::readsIntLines() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, bufferSize);
    QFETCH(int, batch);
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, bytes));
    const IntLines expected = intLinesOneByOne(path, std::size_t(bufferSize));
    const IntLines got = intLinesInBatches(path, std::size_t(bufferSize), std::size_t(batch));
    QCOMPARE(got.failure, expected.failure);
    QCOMPARE(got.values.size(), expected.values.size());
    QVERIFY(got.values == expected.values);
}

void TestTextFile::readIntLinesDefersFailures() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "1\r\n2\r\nx\r\n3\r\n"));
    IntLineReader reader(path);
    std::int32_t values[10] = {};
    // The values before the bad line first, then its failure, then the lines after it.
    QCOMPARE(reader.readIntLines(values, 10), std::size_t(2));
    QCOMPARE(values[0], 1);
    QCOMPARE(values[1], 2);
    QString failure;
    try {
        reader.readIntLines(values, 10);
    } catch (const lumetra::platform::Exception& error) {
        failure = QString::fromStdString(error.message());
    }
    QCOMPARE(failure, QString("'x' is not a valid integer value"));
    QCOMPARE(reader.readIntLines(values, 10), std::size_t(1));
    QCOMPARE(values[0], 3);
    QCOMPARE(reader.readIntLines(values, 10), std::size_t(0));
    QCOMPARE(reader.readIntLines(values, 10), std::size_t(0)); // ended stays ended

    IntLineReader closed(path);
    closed.close();
    QCOMPARE(outcome([&] { closed.readIntLines(values, 10); }), std::string("103 I/O error 103"));
}

void TestTextFile::readsLeadingIntLinesInParallel_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("inParallel");          // "all", "some" or "none" of the values
    constexpr qsizetype kLarge = qsizetype{17} << 20; // four threads' worth
    // Longer than a read and than the look for a line start where a part begins.
    const QByteArray longLine = QByteArray(200 << 10, ' ') + "7\r\n";
    QTest::newRow("plain lines") << largeFileWith(kLarge, {}) << "all";
    QTest::newRow("LF alone and no final line end")
        << largeFileWith(kLarge, {{0.3, "5\n6\n"}, {1.0, "-12"}}) << "some";
    QTest::newRow("small file") << largeFileWith(qsizetype{7} << 20, {}) << "none";
    QTest::newRow("bad first line") << largeFileWith(kLarge, {{0.0, "x\r\n"}}) << "none";
    QTest::newRow("bad line near the end") << largeFileWith(kLarge, {{0.97, "12x\r\n"}}) << "some";
    QTest::newRow("bad lines in two parts")
        << largeFileWith(kLarge, {{0.6, "\r\n"}, {0.3, "1 2\r\n"}}) << "some";
    QTest::newRow("0x1A line in the middle") << largeFileWith(kLarge, {{0.5, "\x1A"
                                                                             "junk\r\n"}})
                                             << "some";
    QTest::newRow("other forms that convert")
        << largeFileWith(kLarge, {{0.2, " 12\r\n$1F\r\n+5\r\n1\r2\r\n2147483647\r\n"},
                                  {0.8, "-2147483648\r\n"}})
        << "some";
    QTest::newRow("a line longer than a read, inside a part")
        << largeFileWith(kLarge, {{0.1, longLine}}) << "some";
    QTest::newRow("a line longer than a read, across a part's start")
        << largeFileWith(kLarge, {{0.5, longLine}}) << "none";
    QTest::newRow("other forms throughout") << mostlyPlainLines(4'000'000, true) << "some";
}

// Conversion on several threads and then one by one gives what one by one alone gives.
void TestTextFile::readsLeadingIntLinesInParallel() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, inParallel);
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, bytes));
    const IntLines expected = intLinesOneByOne(path, LineReader::kDefaultBufferSize);
    std::size_t stored = 0;
    const IntLines got = intLinesInBatches(path, LineReader::kDefaultBufferSize, 16384, &stored);
    QCOMPARE(got.failure, expected.failure);
    QCOMPARE(got.values.size(), expected.values.size());
    QVERIFY(got.values == expected.values);
    if (std::thread::hardware_concurrency() < 2)
        return; // one thread: nothing goes in parallel
    const auto all = std::size_t(expected.values.size());
    if (inParallel == "some")
        QVERIFY2(stored > 0 && stored <= all, qPrintable(QString::number(stored)));
    else
        QCOMPARE(stored, inParallel == "all" ? all : 0);
}

void TestTextFile::readerOpenFailure_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing file") << "data.csv"
                                  << "2 File not found";
    QTest::newRow("folder in the file's place") << "folder"
                                                << "5 File access denied";
    QTest::newRow("folder does not exist") << "missing/data.csv"
                                           << "3 Invalid filename";
    QTest::newRow("path through a regular file") << "plain.txt/data.csv"
                                                 << "3 Invalid filename";
}

void TestTextFile::readerOpenFailure() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QVERIFY(putFile(at("plain.txt"), "plain"));
    const int descriptors = openDescriptors();
    const std::string path = at(name.toUtf8().constData());
    QCOMPARE(QString::fromStdString(outcome([&] { LineReader reader(path); })), expected);
    QCOMPARE(openDescriptors(), descriptors);
}

enum class Change { CutShorter, Grown, Replaced };
Q_DECLARE_METATYPE(Change)

void TestTextFile::fileChangedWhileRead_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("inParallel");
    QTest::addColumn<Change>("change");
    const struct {
        const char* name;
        int lines;
        bool inParallel;
    } sizes[] = {{"small", 1000, false}, {"large, on several threads", 2'000'000, true}};
    const struct {
        const char* name;
        Change change;
    } changes[] = {{"cut shorter", Change::CutShorter},
                   {"grown", Change::Grown},
                   {"another file renamed over it", Change::Replaced}};
    for (const auto& size : sizes)
        for (const auto& change : changes)
            QTest::addRow("%s, %s", size.name, change.name)
                << size.lines << size.inParallel << change.change;
}

// Another program changes the file between the open and the end of its reading: the reading
// ends with the error that says so, after a part of the lines that were there at the open, in
// their order, and never a line that was cut.
void TestTextFile::fileChangedWhileRead() {
    QFETCH(int, lines);
    QFETCH(bool, inParallel);
    QFETCH(Change, change);
    const std::string path = at("data.csv");
    QByteArray bytes;
    bytes.reserve(lines * 9);
    for (int i = 0; i < lines; ++i)
        bytes += QByteArray::number(1000000 + i) + "\r\n";
    QVERIFY(putFile(path, bytes));
    const QString name = QString::fromStdString(path);

    IntLineReader reader(path);
    bool changed = false;
    switch (change) {
    case Change::CutShorter:
        changed = QFile::resize(name, bytes.size() / 2 + 3); // inside a line
        break;
    case Change::Grown: {
        QFile file(name);
        changed = file.open(QIODevice::Append) && file.write("5\r\n") == 3;
        break;
    }
    case Change::Replaced: {
        std::error_code error;
        changed = putFile(at("other.csv"), "5\r\n");
        std::filesystem::rename(at("other.csv"), path, error);
        changed = changed && !error;
        break;
    }
    }
    if (!changed)
        QSKIP("the system refuses to change a file that is open for reading");

    QList<std::int32_t> values;
    QString failure;
    std::vector<std::int32_t> buffer;
    try {
        if (inParallel) {
            const std::size_t n = reader.readLeadingIntLinesInParallel([&](std::size_t most) {
                buffer.resize(most);
                return lumetra::platform::IntBuffer{nullptr, buffer.data()};
            });
            values = QList<std::int32_t>(buffer.begin(), buffer.begin() + long(n));
        }
        buffer.assign(16384, 0);
        while (const std::size_t n = reader.readIntLines(buffer.data(), buffer.size()))
            values.append(QList<std::int32_t>(buffer.begin(), buffer.begin() + long(n)));
    } catch (const lumetra::platform::FileRefusal& error) {
        failure = QString::fromStdString(error.message());
    }
    QCOMPARE(failure, QDir::toNativeSeparators(name) + " changed while it was read");
    QVERIFY(values.size() <= lines);
    if (change == Change::CutShorter)
        QVERIFY(values.size() < lines / 2 + 1);
    for (int i = 0; i < values.size(); ++i)
        QVERIFY2(values[i] == 1000000 + i, qPrintable(QString::number(i)));
    QVERIFY(!reader.isOpen());
}

void TestTextFile::readerReleasesFileWhenLeftPartWay() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "1\r\n2\r\nthree\r\n4\r\n"));
    const int descriptors = openDescriptors();
    // A caller that stops at a bad line and leaves by an exception.
    const auto loadUntilBadLine = [&] {
        LineReader reader(path);
        for (std::string_view line; reader.nextLine(line);) {
            if (line == "three") {
                throw lumetra::platform::ioError(106);
            }
        }
    };
    QCOMPARE(outcome(loadUntilBadLine), std::string("106 Invalid numeric input"));
    QCOMPARE(openDescriptors(), descriptors);
    // The next open of the same file for writing and reading works.
    ReplacingFileWriter writer(path);
    writeInt64(writer, 5);
    writer.close();
    QCOMPARE(readAllLines(path, 4), QList<QByteArray>{"5"});
}

void TestTextFile::tooManyOpenFiles_data() {
    QTest::addColumn<bool>("writing");
    QTest::newRow("reader") << false;
    QTest::newRow("writer") << true;
}

void TestTextFile::tooManyOpenFiles() {
    QFETCH(bool, writing);
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "1\r\n"));
    FailingCalls calls;
    calls.fail(Call::Open, Failure::TooManyFiles, 1, 0);
    const std::string report = outcome([&] {
        if (writing) {
            ReplacingFileWriter writer(path);
        } else {
            LineReader reader(path);
        }
    });
    QCOMPARE(QString::fromStdString(report), QStringLiteral("4 Too many open files"));
    QCOMPARE(fileBytes(path), QByteArray("1\r\n"));
    QCOMPARE(entries(), QStringList{"data.csv"});
}

namespace {

// "<code> <message>" of the I/O error for the failure as this system reports it, "no failure"
// for a row that must succeed.
std::string outcomeOf(int failure) {
    if (failure < 0)
        return "no failure";
    const InOutError error =
        lumetra::platform::ioErrorFromSystem(lumetra::test::systemCode(Failure(failure)));
    return std::to_string(error.code()) + " " + error.what();
}

// Rows whose calls are interrupted once or twice and then go through: only where the system
// interrupts calls at all.
bool interruptsCalls() {
    return lumetra::test::systemCode(Failure::Interrupted) != 0;
}

} // namespace

void TestTextFile::saveUnderFailingCalls_data() {
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("failure"); // the Failure reported, -1: the save goes through
    const auto row = [](const char* name, Faults faults, int failure) {
        QTest::newRow(name) << faults << failure;
    };
    const int ok = -1;
    row(
        "I/O error on the third write",
        [](FailingCalls& c) { c.fail(Call::Write, Failure::IoError, 3); }, int(Failure::IoError));
    row(
        "no room on the first write", [](FailingCalls& c) { c.fail(Call::Write, Failure::NoRoom); },
        int(Failure::NoRoom));
    row(
        "no room past byte 1500000", [](FailingCalls& c) { c.limitFileSize(1500000); },
        int(Failure::NoRoom));
    row(
        "writes of 1000 bytes at most", [](FailingCalls& c) { c.shortWrites(1000); }, ok);
    row(
        "rename refused",
        [](FailingCalls& c) { c.fail(Call::Rename, Failure::AccessDenied, 1, 0); },
        int(Failure::AccessDenied));
    row(
        "rename fails", [](FailingCalls& c) { c.fail(Call::Rename, Failure::IoError, 1, 0); },
        int(Failure::IoError));
    row(
        "close fails", [](FailingCalls& c) { c.fail(Call::Close, Failure::IoError, 1, 0); },
        int(Failure::IoError));
    // The new bytes never reached the disk: no rename over the old ones.
    row(
        "sync fails", [](FailingCalls& c) { c.fail(Call::Sync, Failure::IoError, 1, 0); },
        int(Failure::IoError));
    row(
        "open refused", [](FailingCalls& c) { c.fail(Call::Open, Failure::AccessDenied, 1, 0); },
        int(Failure::AccessDenied));
    row(
        "open of a name too long",
        [](FailingCalls& c) { c.fail(Call::Open, Failure::NameTooLong, 1, 0); },
        int(Failure::NameTooLong));
    if (!interruptsCalls())
        return;
    row(
        "open interrupted", [](FailingCalls& c) { c.fail(Call::Open, Failure::Interrupted, 1, 2); },
        ok);
    row(
        "write interrupted",
        [](FailingCalls& c) { c.fail(Call::Write, Failure::Interrupted, 2, 2); }, ok);
    row(
        "lock interrupted", [](FailingCalls& c) { c.fail(Call::Lock, Failure::Interrupted); }, ok);
    row(
        "rename interrupted", [](FailingCalls& c) { c.fail(Call::Rename, Failure::Interrupted); },
        ok);
    row(
        "close interrupted",
        [](FailingCalls& c) { c.fail(Call::Close, Failure::Interrupted, 1, 0); }, ok);
}

// A save of more than one buffer while single calls fail: the failure's message, the old file
// whole, nothing beside it and nothing left open; or, where the calls only come short or are
// interrupted, the new file whole.
void TestTextFile::saveUnderFailingCalls() {
    QFETCH(Faults, faults);
    QFETCH(int, failure);
    const std::string path = at("data.csv");
    const QByteArray old = "17\r\n-4\r\n9000\r\n";
    QVERIFY(putFile(path, old));
    const int descriptors = openDescriptors();
    const std::string report = outcomeUnder(faults, [&] { saveSameLines(path, 400000); });
    QCOMPARE(QString::fromStdString(report), QString::fromStdString(outcomeOf(failure)));
    QCOMPARE(entries(), QStringList{"data.csv"});
    QCOMPARE(openDescriptors(), descriptors);
    if (failure < 0)
        QCOMPARE(fileBytes(path), QByteArray("1234567\r\n").repeated(400000));
    else
        QCOMPARE(fileBytes(path), old);
}

void TestTextFile::readUnderFailingCalls_data() {
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("failure");
    QTest::newRow("I/O error on the second read")
        << Faults([](FailingCalls& c) { c.fail(Call::Read, Failure::IoError, 2); })
        << int(Failure::IoError);
    QTest::newRow("open refused") << Faults([](FailingCalls& c) {
        c.fail(Call::Open, Failure::AccessDenied, 1, 0);
    }) << int(Failure::AccessDenied);
    // The first open alone: the message looks at the folder next, which is there.
    QTest::newRow("open of a missing file")
        << Faults([](FailingCalls& c) { c.fail(Call::Open, Failure::NotFound); })
        << int(Failure::NotFound);
    QTest::newRow("open of a name too long")
        << Faults([](FailingCalls& c) { c.fail(Call::Open, Failure::NameTooLong, 1, 0); })
        << int(Failure::NameTooLong);
    if (interruptsCalls())
        QTest::newRow("reads interrupted")
            << Faults([](FailingCalls& c) { c.fail(Call::Read, Failure::Interrupted, 1, 3); })
            << -1;
}

void TestTextFile::saveInPlaceUnderFailingCalls_data() {
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("failure");
    QTest::newRow("no room for the new bytes")
        << Faults([](FailingCalls& c) { c.fail(Call::Resize, Failure::NoRoom); })
        << int(Failure::NoRoom);
    // After the copy's one write and a part of the file: the old bytes go back from the copy.
    QTest::newRow("I/O error part-way through the file") << Faults([](FailingCalls& c) {
        c.shortWrites(1000);
        c.fail(Call::Write, Failure::IoError, 3);
    }) << int(Failure::IoError);
    QTest::newRow("no room for the copy of the old bytes")
        << Faults([](FailingCalls& c) { c.fail(Call::Write, Failure::NoRoom); })
        << int(Failure::NoRoom);
    QTest::newRow("syncs fail") << Faults([](FailingCalls& c) {
        c.fail(Call::Sync, Failure::IoError, 1, 0);
    }) << int(Failure::IoError);
    if (interruptsCalls())
        QTest::newRow("room and end interrupted") << Faults([](FailingCalls& c) {
            c.fail(Call::Resize, Failure::Interrupted, 1); // the room reserved
            c.fail(Call::Resize, Failure::Interrupted, 3); // the end cut
        }) << -1;
}

// A file with a second name is written where it is, its room reserved and its old bytes copied
// first: a failure keeps the old bytes under both names, and no copy stays; interrupted calls
// only take longer.
void TestTextFile::saveInPlaceUnderFailingCalls() {
    QFETCH(Faults, faults);
    QFETCH(int, failure);
    const std::string path = at("data.csv");
    const QByteArray old = "17\r\n-4\r\n9000\r\n";
    QVERIFY(putFile(path, old));
    if (::link(path.c_str(), at("other.csv").c_str()) != 0)
        QSKIP("no second name for a file here");
    const std::string report = outcomeUnder(faults, [&] { saveSameLines(path, 1000); });
    QCOMPARE(QString::fromStdString(report), QString::fromStdString(outcomeOf(failure)));
    QCOMPARE(entries(), (QStringList{"data.csv", "other.csv"}));
    const QByteArray expected = failure < 0 ? QByteArray("1234567\r\n").repeated(1000) : old;
    QCOMPARE(fileBytes(path), expected);
    QCOMPARE(fileBytes(at("other.csv")), expected);
}

// Lines read in small buffers while single calls fail: the failure's message after the lines
// before it, or every line.
void TestTextFile::readUnderFailingCalls() {
    QFETCH(Faults, faults);
    QFETCH(int, failure);
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, QByteArray("1234567\r\n").repeated(1000)));
    const int descriptors = openDescriptors();
    int lines = 0;
    const std::string report = outcomeUnder(faults, [&] {
        LineReader reader(path, 4096);
        for (std::string_view line; reader.nextLine(line);)
            lines += line == "1234567";
    });
    QCOMPARE(QString::fromStdString(report), QString::fromStdString(outcomeOf(failure)));
    QCOMPARE(openDescriptors(), descriptors);
    if (failure < 0)
        QCOMPARE(lines, 1000);
}

void TestTextFile::writesInPlaceWhereReplacingIsRefused_data() {
    QTest::addColumn<int>("restricted"); // the index in RestrictedSaves
    QTest::addColumn<bool>("picture");   // a PNG picture instead of text
    for (int i = 0; i < int(std::size(RestrictedSaves)); ++i) {
        QTest::addRow("%s, text", RestrictedSaves[i].name) << i << false;
        QTest::addRow("%s, picture", RestrictedSaves[i].name) << i << true;
    }
}

// As a second user: the file is written where it is, keeping its owner and links, where a
// replacement would be refused or would change them; nothing else appears in the folder.
void TestTextFile::writesInPlaceWhereReplacingIsRefused() {
    QFETCH(int, restricted);
    QFETCH(bool, picture);
    QString reason;
    const auto user = lumetra::test::secondUser(&reason);
    if (!user)
        QSKIP(qPrintable(reason));
    const QString file = dir_->filePath("data.csv");
    QVERIFY(putFile(file.toStdString(), "old\r\n"));
    RestrictedSaves[restricted].setUp(dir_->path(), file, *user);
    const lumetra::test::Identity before = identityOf(file);
    const QStringList entriesBefore = entries();
    QImage image(3, 2, QImage::Format_RGB888);
    image.fill(Qt::red);

    const QByteArray report = inChild([&] {
        if (!lumetra::test::becomeUser(*user))
            return std::string("<cannot become the second user>");
        try {
            return outcome([&] {
                if (picture)
                    lumetra::platform::writePng(image, file);
                else
                    save(file.toStdString(), "new\r\n");
            });
        } catch (const lumetra::platform::Exception& error) {
            return error.message(); // the picture's own message
        }
    });

    QCOMPARE(report, QByteArray("no failure"));
    const QByteArray bytes = fileBytes(file.toStdString());
    QVERIFY2(picture ? bytes.startsWith("\x89PNG\r\n\x1a\n") : bytes == "new\r\n",
             bytes.left(40).constData());
    QVERIFY(identityOf(file) == before);
    QCOMPARE(entries(), entriesBefore);
}

void TestTextFile::otherKindsOfFile_data() {
    QTest::addColumn<SetUp>("setUp");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QByteArray>("outcome");
    QTest::addColumn<QStringList>("kinds");  // of data.csv and x.csv afterwards
    QTest::addColumn<QByteArray>("written"); // to x.csv, or "" to leave it alone

    const SetUp fifo = [](const std::string&, const std::string& path) {
        return ::mkfifo(path.c_str(), 0666) == 0;
    };
    const Step writeNew = [](const std::string& path) {
        return outcome([&] { save(path, "new\r\n"); });
    };
    const Step readLines = [](const std::string& path) {
        return outcome([&] {
            LineReader reader(path);
            for (std::string_view line; reader.nextLine(line);) {
            }
        });
    };
    const Step readZeros = [](const std::string& path) {
        // Lines of zeros without end: reading on would fill memory.
        return outcome([&] {
            IntLineReader reader(path);
            std::int32_t values[4096];
            while (reader.readIntLines(values, 4096) > 0) {
            }
        });
    };
    // Anything but a regular file is refused at once by what it is, and stays as it was: a
    // FIFO is never waited for, a device never read nor written, through a link neither. The
    // message names the file that the name leads to ("<folder>" stands for the test's folder).
    QTest::newRow("write a FIFO without a reader")
        << fifo << writeNew << QByteArray("5 <folder>/data.csv is a FIFO, not a regular file")
        << QStringList{"FIFO", "missing"} << QByteArray();
    QTest::newRow("read a FIFO without a writer")
        << fifo << readLines << QByteArray("5 <folder>/data.csv is a FIFO, not a regular file")
        << QStringList{"FIFO", "missing"} << QByteArray();
    QTest::newRow("write a device node")
        << SetUp([](const std::string&, const std::string& path) { return makeDevice(path, 3); })
        << writeNew << QByteArray("5 <folder>/data.csv is a device, not a regular file")
        << QStringList{"device", "missing"} << QByteArray();
    QTest::newRow("write through a link to a device node")
        << SetUp([](const std::string& folder, const std::string& path) {
               return makeDevice(folder + "/x.csv", 3) && ::symlink("x.csv", path.c_str()) == 0;
           })
        << writeNew << QByteArray("5 <folder>/x.csv is a device, not a regular file")
        << QStringList{"link", "device"} << QByteArray();
    QTest::newRow("read through a link to a zero device node")
        << SetUp([](const std::string& folder, const std::string& path) {
               return makeDevice(folder + "/x.csv", 5) && ::symlink("x.csv", path.c_str()) == 0;
           })
        << readZeros << QByteArray("5 <folder>/x.csv is a device, not a regular file")
        << QStringList{"link", "device"} << QByteArray();
    // A link to a missing file: the save creates the file, as an open of the name would.
    QTest::newRow("write through a dangling link")
        << SetUp([](const std::string&, const std::string& path) {
               return ::symlink("x.csv", path.c_str()) == 0;
           })
        << writeNew << QByteArray("no failure") << QStringList{"link", "file"}
        << QByteArray("new\r\n");
}

void TestTextFile::otherKindsOfFile() {
    QFETCH(SetUp, setUp);
    QFETCH(Step, step);
    QFETCH(QByteArray, outcome);
    QFETCH(QStringList, kinds);
    QFETCH(QByteArray, written);
    const std::string folder = dir_->path().toStdString();
    const std::string path = at("data.csv");
    if (!setUp(folder, path))
        QSKIP("cannot make the file here (a device node needs root)");

    QCOMPARE(withoutWaiting([&] { return step(path); }),
             QByteArray(outcome).replace("<folder>", QByteArray::fromStdString(folder)));
    QCOMPARE((QStringList{kindOf(path), kindOf(at("x.csv"))}), kinds);
    if (!written.isEmpty())
        QCOMPARE(fileBytes(at("x.csv")), written);
    for (const QString& name : entries())
        QVERIFY2(!name.endsWith(".tmp"), qPrintable(name));
}

void TestTextFile::readsOnlyRegularFilesWhole_data() {
    QTest::addColumn<SetUp>("setUp");
    QTest::addColumn<QByteArray>("bytes"); // "<none>" for nothing
    const QByteArray large = QByteArray(300000, 'x') + "\r\nend";
    QTest::newRow("regular file") << SetUp([large](const std::string&, const std::string& path) {
        return putFile(path, large);
    }) << large;
    QTest::newRow("empty file") << SetUp([](const std::string&, const std::string& path) {
        return putFile(path, "");
    }) << QByteArray("");
    QTest::newRow("missing") << SetUp([](const std::string&, const std::string&) { return true; })
                             << QByteArray("<none>");
    QTest::newRow("folder") << SetUp([](const std::string&, const std::string& path) {
        return ::mkdir(path.c_str(), 0700) == 0;
    }) << QByteArray("<none>");
    // Neither blocks nor reads without end.
    QTest::newRow("FIFO") << SetUp([](const std::string&, const std::string& path) {
        return ::mkfifo(path.c_str(), 0666) == 0;
    }) << QByteArray("<none>");
    QTest::newRow("link to a zero device node")
        << SetUp([](const std::string& folder, const std::string& path) {
               return makeDevice(folder + "/zero", 5) && ::symlink("zero", path.c_str()) == 0;
           })
        << QByteArray("<none>");
}

void TestTextFile::readsOnlyRegularFilesWhole() {
    QFETCH(SetUp, setUp);
    QFETCH(QByteArray, bytes);
    const std::string path = at("settings.ini");
    if (!setUp(dir_->path().toStdString(), path))
        QSKIP("cannot make the file here (a device node needs root)");
    const QByteArray mapped = withoutWaiting([&] {
        const std::optional<MappedFile> file = MappedFile::map(path);
        return file ? std::string(file->bytes()) : std::string("<none>");
    });
    QCOMPARE(mapped.size(), bytes.size());
    QVERIFY(mapped == bytes);
}

// Another program cuts a mapped file shorter: what was past its new end reads as zeros instead
// of ending the process, and the view says that it is not the file's. (Windows refuses the
// cut: the bytes stay whole.)
void TestTextFile::fileCutWhileMapped() {
    const std::string path = at("settings.ini");
    constexpr qsizetype kKept = 65536;
    const QByteArray bytes = QByteArray(kKept, 'a') + QByteArray(5 * kKept + 123, 'b');
    QVERIFY(putFile(path, bytes));
    const std::optional<MappedFile> mapped = MappedFile::map(path);
    QVERIFY(mapped);
    QCOMPARE(mapped->bytes().size(), std::size_t(bytes.size()));
    QVERIFY(mapped->bytes() == std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QVERIFY(mapped->intact());
    QFile other(QString::fromStdString(path));
    const bool cut = other.resize(kKept);
    const std::string_view seen = mapped->bytes();
    QCOMPARE(seen.size(), std::size_t(bytes.size()));
    if (!cut) {
        QVERIFY(seen == std::string_view(bytes.constData(), std::size_t(bytes.size())));
        QVERIFY(mapped->intact());
        return;
    }
    QVERIFY(seen.substr(0, kKept) == std::string(kKept, 'a'));
    QCOMPARE(seen.substr(kKept).find_first_not_of('\0'), std::string_view::npos);
    QVERIFY(!mapped->intact());
}

// Each save writes to a new temporary of its own, and takes away what a save of the same target
// that was cut off left, but nothing else that looks alike.
void TestTextFile::oneTemporaryPerTarget() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "old\r\n"));
    QVERIFY(putFile(at(".data.csv.Ab3dE6gH.tmp"), QByteArray(3 << 20, 'z'))); // a save killed
    QVERIFY(putFile(at(".data.csv.tmp"), "not ours"));      // the name of no save of ours
    QVERIFY(putFile(at(".data.csv.Ab3dE6g.tmp"), "short")); // one character short
    QVERIFY(putFile(at(".other.csv.Ab3dE6gH.tmp"), "another target's"));
    const QStringList others{".data.csv.Ab3dE6g.tmp", ".data.csv.tmp", ".other.csv.Ab3dE6gH.tmp"};
    {
        ReplacingFileWriter writer(path);
        writer.write(std::string(2 * ReplacingFileWriter::kBufferSize, 'y'));
        QStringList now = entries();
        QCOMPARE(now.size(), 5);
        for (const QString& name : others + QStringList{"data.csv"})
            now.removeOne(name);
        QVERIFY2(now.size() == 1 && now.front() != ".data.csv.Ab3dE6gH.tmp" &&
                     QRegularExpression(R"(^\.data\.csv\.[A-Za-z0-9]{8}\.tmp$)")
                         .match(now.front())
                         .hasMatch(),
                 qPrintable(now.join(',')));
        writer.write("\r\n7\r\n");
        writer.close();
    }
    QCOMPARE(entries(), others + QStringList{"data.csv"});
    QVERIFY(fileBytes(path) == QByteArray(2 * ReplacingFileWriter::kBufferSize, 'y') + "\r\n7\r\n");
}

// A save waits while another instance holds the file's lock, and goes on when it is released.
void TestTextFile::saveWaitsForTheLock() {
    const std::string path = at("data.csv");
    QVERIFY(putFile(path, "old\r\n"));
    // The child starts its save once the lock is held here; it must not inherit the lock.
    int go[2];
    QVERIFY(::pipe(go) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        char byte;
        bool saved = ::read(go[0], &byte, 1) == 1;
        try {
            save(path, "new\r\n");
        } catch (const InOutError&) {
            saved = false;
        }
        ::_exit(saved ? 0 : 1);
    }
    QVERIFY(child > 0);
    auto lock = std::make_unique<lumetra::platform::FileLock>(path);
    QVERIFY(::write(go[1], "x", 1) == 1);
    ::close(go[0]);
    ::close(go[1]);
    ::usleep(300000);
    int status = 0;
    const pid_t doneEarly = ::waitpid(child, &status, WNOHANG);
    const QByteArray whileLocked = fileBytes(path);
    lock.reset();
    if (doneEarly == 0)
        ::waitpid(child, &status, 0);
    QCOMPARE(doneEarly, pid_t(0));
    QCOMPARE(whileLocked, QByteArray("old\r\n"));
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(fileBytes(path), QByteArray("new\r\n"));
    QCOMPARE(entries(), QStringList{"data.csv"});
}

// Two processes saving the same file over and over, the file missing at first: it only ever
// holds one save's bytes whole, and no temporary is left.
void TestTextFile::concurrentSavesStayWhole() {
    const std::string path = at("data.csv");
    constexpr int kSaves = 40;
    const auto contentOf = [](char c) { return QByteArray(200000, c) + "\r\n"; };
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = ::fork();
        if (children[i] == 0) {
            ::alarm(60);
            int failures = 0;
            for (int n = 0; n < kSaves; ++n) {
                try {
                    save(path, contentOf(char('a' + i)));
                } catch (const InOutError&) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    QStringList seen;
    int statuses[2] = {-1, -1};
    while (statuses[0] == -1 || statuses[1] == -1) {
        const QByteArray now = fileBytes(path);
        if (now != "<cannot open>" && now != contentOf('a') && now != contentOf('b'))
            seen << QString("%1 bytes").arg(now.size());
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            if (statuses[i] == -1 && ::waitpid(children[i], &status, WNOHANG) == children[i])
                statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
    }
    QCOMPARE(statuses[0], 0);
    QCOMPARE(statuses[1], 0);
    QCOMPARE(seen, QStringList());
    const QByteArray last = fileBytes(path);
    QVERIFY(last == contentOf('a') || last == contentOf('b'));
    QCOMPARE(entries(), QStringList{"data.csv"});
}

QTEST_APPLESS_MAIN(TestTextFile)
#include "tst_text_file.moc"
