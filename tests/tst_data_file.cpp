// "Save data" and "Load data" through the window: the bytes of data.csv, what a load brings
// back into the chart, the statistics and the view, and what the user sees when a step fails.

#include "form_fixture.h"
#include "system_faults.h"
#include "test_support.h"

#include "files/data_file.h"
#include "platform/chart/chart.h"
#include "platform/io/error.h"
#include "platform/io/file_lock.h"
#include "platform/widgets/busy_cursor.h"
#include "platform/widgets/label.h"
#include "platform/widgets/timer.h"

#include <QByteArray>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QList>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumetra;
using lumetra::test::FormFixture;
using lumetra::test::labels;
using lumetra::test::seriesValues;

using lumetra::test::identityOf;
using lumetra::test::inChild;
using lumetra::test::RestrictedSaves;

namespace {

// The four labels as Clear leaves them: plain zeros without "max: " and the other prefixes. A load
// that fails ends with these, while a load of an empty file ends with "max: 0" and so on; the
// tests tell the two apart by that.
const QStringList Zeros = {"0000", "0000", "0000", "0000"};

// The visible window of the bottom axis as one pair, so that both ends are compared at once.
QPair<double, double> bottomRange(TForm1& f) {
    return {f.Chart1->bottomAxis().minimum(), f.Chart1->bottomAxis().maximum()};
}

// CurValue, SampleNo, MinValue, MaxValue, ValueSum.
using Stats = QList<qint64>;
// Widened to 64 bits because the sum of a few large readings already passes the 32-bit range.
Stats stats(const TForm1& f) {
    const PlotState& s = f.State;
    return {s.CurValue, s.SampleNo, s.MinValue, s.MaxValue, s.ValueSum};
}

// The form in which Save data writes: decimal digits and a line end after every value, the last
// one included. No values give no bytes.
QByteArray lines(const QList<int>& values, const char* end = "\r\n") {
    QByteArray bytes;
    for (int v : values)
        bytes += QByteArray::number(v) + end;
    return bytes;
}

// A window with a short playback list, without the start-up messages.
TForm1& createForm(FormFixture& fx, const QByteArray& demo = "100\n200\n") {
    // The playback list is in place before the window is created. Messages up to that point are
    // dropped, so a test can compare fx.errors with exactly what its own steps caused.
    fx.write("demo.csv", demo);
    TForm1& f = fx.create();
    fx.errors.clear();
    return f;
}

// Plays n ticks of the playback list and stops, so the chart and labels hold a run's result.
void play(TForm1& f, int n) {
    // The tick handler is called directly, so the number of readings does not depend on a clock.
    // With the default list, two ticks plot 100 and 200, which gives the labels max 200, min 100
    // and avg 150.
    f.StartButtonClick(&f);
    for (int i = 0; i < n; ++i)
        f.PTimerTimer(&f);
    f.StopButtonClick(&f);
}

// The count includes ".", ".." and the descriptor that opendir itself uses. These are the same in
// every call, so two counts can be compared, but a single one is not the number of files in use.
// Without /proc it is 0.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

// Hidden and System are needed to see what a plain listing leaves out: temporaries whose names
// begin with a dot, FIFOs and links that lead nowhere. Sorting by name gives the lists a fixed
// order to compare with.
QStringList folderEntries() {
    return QDir::current().entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The kind of file a name leads to without following a link: "file", "folder", "FIFO", "link"
// or "missing".
QString kindOf(const char* name) {
    struct stat st;
    // lstat looks at the link itself; stat would follow a dangling link and fail, and the link
    // would be reported as missing.
    if (::lstat(name, &st) != 0)
        return "missing";
    if (S_ISLNK(st.st_mode))
        return "link";
    if (S_ISFIFO(st.st_mode))
        return "FIFO";
    return S_ISDIR(st.st_mode) ? "folder" : "file";
}

// Puts data.csv of some kind into the working folder, given the bytes an old file holds.
using MakeFile = std::function<void(const QByteArray& old)>;
// Makes a file step fail once.
using Fail = std::function<void(test::FormFixture& fx, TForm1& f)>;

// Permission bits mean nothing to root: a child run as root takes an ordinary identity.
bool dropRoot() {
    // An ordinary user is already bound by permission bits, so there is nothing to drop.
    if (::geteuid() != 0)
        return true;
    // The group goes first: once the user identity is given up, the process may no longer change
    // its group. There is no way back afterwards, which is why the tests do this in a child
    // process.
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

} // namespace

// Lets a test table hold the type as a column. The macro specialises a Qt template, so it stands
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(MakeFile)
Q_DECLARE_METATYPE(Fail)

class TestDataFile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order of their declaration. One whose name ends in _data fills
    // the table for the slot of the same name, which then runs once for each row.
    void codecReadsInBatches_data();
    void codecReadsInBatches();
    void saveWritesDecimalLines_data();
    void saveWritesDecimalLines();
    void loadHandMadeFile_data();
    void loadHandMadeFile();
    void loadSetsView_data();
    void loadSetsView();
    void loadLargeFile_data();
    void loadLargeFile();
    void loadKeepsToggleAndPanning();
    void roundTripAfterRun();
    void roundTripOfEmptyChart();
    void loadMissingFileClearsFirst();
    void fileCannotBeOpened_data();
    void fileCannotBeOpened();
    void saveFailingPartWayKeepsOldFile_data();
    void saveFailingPartWayKeepsOldFile();
    void failureLeavesNothingOpen_data();
    void failureLeavesNothingOpen();
    void saveWhereOnlyTheFileIsWritable_data();
    void saveWhereOnlyTheFileIsWritable();
    void dataFileOfAnotherKind_data();
    void dataFileOfAnotherKind();
    void savesCutOffLeaveOneTemporary();
    void busyCursorWhileLongJobsRun_data();
    void busyCursorWhileLongJobsRun();
    void busyCursorWhileASaveWaitsForALock_data();
    void busyCursorWhileASaveWaitsForALock();
};

void TestDataFile::codecReadsInBatches_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<QString>("failure");
    QList<int> many;
    // Gives 40,000 readings from -5000 to 14999. The largest product, 39999 * 7919, is about 317
    // million and fits an int.
    for (int i = 0; i < 40000; ++i)
        many << (i * 7919) % 20000 - 5000;
    QTest::newRow("Save data's form") << lines({5, 0, 12}) << QList<int>{5, 0, 12} << "";
    QTest::newRow("empty file") << QByteArray() << QList<int>{} << "";
    // Everything before the bad line has to reach the sink, and the 7 after it must not. The
    // codec's message has no full stop; the one the window shows has.
    QTest::newRow("batches, then a bad line") << lines(many) + "1 2\r\n7\r\n"
                                              << many << "'1 2' is not a valid integer value";
    // The byte ends the reading without a failure: -3 and 7 are taken, the 8 behind it is not
    // looked at.
    QTest::newRow("0x1A ends reading") << QByteArray("-3\n7\n\x1A\n8\n") << QList<int>{-3, 7} << "";
    // 16 bits up to a reading outside 0..65535: at the first, in the middle, at the last.
    QList<int> narrow;
    // Stays within 0..65535, so that the copies below need 32 bits for exactly one reading each.
    for (int i = 0; i < 40000; ++i)
        narrow << (i * 7919) % 65536;
    QList<int> middle = narrow, last = narrow, first = narrow;
    // The three replaced values cover both sides of the range: -1 just below it, 65536 just above
    // it and 2147483647 far above it.
    middle[20001] = -1;
    last.back() = 65536;
    first.front() = 2147483647;
    QTest::newRow("16 bits throughout") << lines(narrow) << narrow << "";
    QTest::newRow("wide from the first reading") << lines(first) << first << "";
    QTest::newRow("wide from the middle of a batch") << lines(middle) << middle << "";
    QTest::newRow("wide at the last reading") << lines(last) << last << "";
}

// The data file's codec without a window: what reaches the sink, in order, before a failure.
void TestDataFile::codecReadsInBatches() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, taken);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const std::string path = dir.filePath("data.csv").toStdString();
    test::writeFile(QString::fromStdString(path), bytes);
    // A buffer in 16 bits until the sink is told to widen.
    std::vector<std::uint16_t> narrow;
    std::vector<std::int32_t> wide;
    bool widened = false;
    int widens = 0;
    // Hands out the storage of the width in use and leaves the other pointer null, which is how
    // the width is told to the codec.
    const auto buffer = [&] {
        return widened ? platform::IntBuffer{nullptr, wide.data()}
                       : platform::IntBuffer{narrow.data(), nullptr};
    };
    QList<int> got;
    QString error;
    try {
        // Asked for room for a number of readings, it sizes both vectors at once. Widening later
        // then needs no allocation, and the pointers stay as they were handed out.
        files::readReadings(path, {[&](std::size_t most) {
                                       narrow.assign(most, 0);
                                       wide.assign(most, 0);
                                       return buffer();
                                   },
                                   [&] {
                                       // The readings already converted into 16 bits are copied
                                       // over, since the conversion goes on behind them in 32
                                       // bits. Without the copy the start of the batch would be
                                       // zeros.
                                       ++widens;
                                       widened = true;
                                       std::copy(narrow.begin(), narrow.end(), wide.begin());
                                       return buffer();
                                   },
                                   [&](platform::IntValues readings, std::size_t n) {
                                       // A batch has to lie at the start of the buffer handed out
                                       // last, in its present width, and must not be empty. A
                                       // failing QVERIFY leaves just this lambda, but the test is
                                       // still recorded as failed.
                                       QVERIFY(readings.narrow == buffer().narrow &&
                                               readings.wide == buffer().wide && n > 0);
                                       for (std::size_t i = 0; i < n; ++i)
                                           got.append(readings[i]);
                                   },
                                   {}});
    } catch (const platform::Exception& e) {
        // The string stays empty when nothing is thrown, and that equals the "" of the rows
        // without a failure.
        error = QString::fromStdString(e.message());
    }
    // Checked for the failing row as well: the readings delivered before the exception count.
    QCOMPARE(got, taken);
    QCOMPARE(error, failure);
    // Once, and only for a reading outside 0..65535.
    QCOMPARE(widens,
             std::any_of(taken.begin(), taken.end(), [](int v) { return v < 0 || v > 65535; }) ? 1
                                                                                               : 0);
    // What the codec writes reads back the same.
    const std::vector<std::int32_t> values(taken.begin(), taken.end());
    // Replaces the file that was just read, so the bytes compared next are the writer's alone. For
    // the 0x1A row this means that -3 and 7 come back with CR LF, though they were read with bare
    // line feeds.
    files::writeReadings(path, values.data(), values.size());
    QCOMPARE(test::readFile(QString::fromStdString(path)), lines(taken));
}

void TestDataFile::saveWritesDecimalLines_data() {
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("5 0 12") << QList<int>{5, 0, 12} << QByteArray("5\r\n0\r\n12\r\n");
    // A series without readings still gives a file, of zero bytes.
    QTest::newRow("empty series") << QList<int>{} << QByteArray();
    // The smallest int is written as a difference because 2147483648 does not fit an int, so its
    // negation would not be an int constant either.
    QTest::newRow("negative and extremes")
        << QList<int>{-3, -2147483647 - 1, 2147483647, -10, 100}
        << QByteArray("-3\r\n-2147483648\r\n2147483647\r\n-10\r\n100\r\n");
}

void TestDataFile::saveWritesDecimalLines() {
    QFETCH(QList<int>, values);
    QFETCH(QByteArray, bytes);
    FormFixture fx;
    TForm1& f = createForm(fx);
    // The run fills labels and statistics with values of their own. The series is then replaced
    // directly, which leaves them alone, so a save that recalculated or reset anything would be
    // noticed below.
    play(f, 2);
    f.Series1->clear();
    for (int v : values)
        f.Series1->add(v);
    // A longer file from before is replaced, not overwritten at its start.
    fx.write("data.csv", QByteArray(100, '7'));
    const Stats before = stats(f);
    const QStringList shown = labels(f);
    // A window that neither the start nor a load would produce here, so a save that moves the view
    // is found out.
    f.Chart1->bottomAxis().setMinMax(40, 640);

    f.SaveDataButton->click();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(test::readFile(fx.path("data.csv")), bytes);
    // Saving only reads: the series, statistics, labels and view all have to be as they were
    // before the click.
    QCOMPARE(seriesValues(f), values);
    QCOMPARE(stats(f), before);
    QCOMPARE(labels(f), shown);
    QCOMPARE(bottomRange(f), qMakePair(40.0, 640.0));
    // No temporary file may remain beside data.csv after a save that went through.
    QCOMPARE(folderEntries(), (QStringList{"data.csv", "demo.csv"}));
}

void TestDataFile::loadHandMadeFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QStringList>("shown"); // maxLabel, minLabel, avgLabel, PLabel
    QTest::addColumn<Stats>("state");       // CurValue, SampleNo, MinValue, MaxValue, ValueSum
    QTest::addColumn<QString>("error");

    const QString none;
    // Builds the labels as a completed load shows them. The last one, the current value, carries
    // no prefix.
    auto shown = [](int max, int min, int avg, int cur) {
        return QStringList{"max: " + QString::number(max), "min: " + QString::number(min),
                           "avg: " + QString::number(avg), QString::number(cur)};
    };
    // The window's form of the message, with the offending line in quotes and a full stop at the
    // end.
    auto failed = [](const QString& line) {
        return "'" + line + "' is not a valid integer value.";
    };

    // The sum is 17, and 17 / 3 = 5.67 is shown as 6. The current value is the last reading, 12.
    QTest::newRow("CR LF") << QByteArray("5\r\n0\r\n12\r\n") << QList<int>{5, 0, 12}
                           << shown(12, 0, 6, 12) << Stats{12, 3, 0, 12, 17} << none;
    // A last line without a line end still counts as a reading.
    QTest::newRow("bare LF, no final line end")
        << QByteArray("-3\n7") << QList<int>{-3, 7} << shown(7, -3, 2, 7) << Stats{7, 2, -3, 7, 4}
        << none;
    QTest::newRow("mixed line ends") << QByteArray("1\n2\r\n3") << QList<int>{1, 2, 3}
                                     << shown(3, 1, 2, 3) << Stats{3, 3, 1, 3, 6} << none;
    // A CR that is not followed by LF is dropped and the line goes on, so "1\r2" is read as 12.
    // The average 7.5 becomes 8, the even neighbour.
    QTest::newRow("lone CR left out of the line")
        << QByteArray("1\r2\r\n\r3\r\n") << QList<int>{12, 3} << shown(12, 3, 8, 3)
        << Stats{3, 2, 3, 12, 15} << none;
    // The literal is split because a hexadecimal escape takes every hexadecimal digit that
    // follows; unsplit, the 9 would become part of it. Reading stops before "rubbish", so that
    // line causes no message.
    QTest::newRow("0x1A line ends reading")
        << QByteArray("4\r\n5\r\n\x1A"
                      "9\r\nrubbish\r\n")
        << QList<int>{4, 5} << shown(5, 4, 4, 5) << Stats{5, 2, 4, 5, 9} << none;
    // Blanks are accepted before a number, but not after it, as a failing row further down shows.
    QTest::newRow("blank before the digits")
        << QByteArray(" 12\r\n  -4\r\n") << QList<int>{12, -4} << shown(12, -4, 4, -4)
        << Stats{-4, 2, -4, 12, 8} << none;
    // "$", "x" and "0X" all introduce hexadecimal digits. $FFFFFFFF fills the 32 bits and is read
    // as -1, so the sum is 3 * 16 - 1 = 47 and the average 11.75 is shown as 12.
    QTest::newRow("hexadecimal forms")
        << QByteArray("$10\r\nx10\r\n0X10\r\n$FFFFFFFF\r\n") << QList<int>{16, 16, 16, -1}
        << shown(16, -1, 12, -1) << Stats{-1, 4, -1, 16, 47} << none;
    // The minimum starts at Clear's 10000, and neither reading is below it, so 10000 is shown
    // although it is not in the file.
    QTest::newRow("all above 10000")
        << QByteArray("20000\r\n15000\r\n") << QList<int>{20000, 15000}
        << shown(20000, 10000, 17500, 15000) << Stats{15000, 2, 10000, 20000, 35000} << none;
    // The maximum starts at 0 in the same way and stays there. The average -6.5 goes to the even
    // -6.
    QTest::newRow("all negative") << QByteArray("-5\r\n-8\r\n") << QList<int>{-5, -8}
                                  << shown(0, -8, -6, -8) << Stats{-8, 2, -8, 0, -13} << none;
    // The tie rows differ from other roundings in pairs: 1.5 and 2.5 both give 2, which neither
    // rounding up nor cutting off would do.
    QTest::newRow("tie 1.5 to even") << QByteArray("1\r\n2\r\n") << QList<int>{1, 2}
                                     << shown(2, 1, 2, 2) << Stats{2, 2, 1, 2, 3} << none;
    QTest::newRow("tie 2.5 to even") << QByteArray("1\r\n4\r\n") << QList<int>{1, 4}
                                     << shown(4, 1, 2, 4) << Stats{4, 2, 1, 4, 5} << none;
    QTest::newRow("tie 3.5 to even") << QByteArray("2\r\n5\r\n") << QList<int>{2, 5}
                                     << shown(5, 2, 4, 5) << Stats{5, 2, 2, 5, 7} << none;
    QTest::newRow("tie -1.5 to even") << QByteArray("-1\r\n-2\r\n") << QList<int>{-1, -2}
                                      << shown(0, -2, -2, -2) << Stats{-2, 2, -2, 0, -3} << none;
    // The sum leaves the 32-bit range; the average stays right, ties going to the even one.
    QTest::newRow("sum past 2^31")
        << QByteArray("2147483647\r\n1\r\n") << QList<int>{2147483647, 1}
        << shown(2147483647, 1, 1073741824, 1) << Stats{1, 2, 1, 2147483647, 2147483648} << none;
    // The sum 4294967293 halved is 2147483646.5, and the even neighbour is the lower one. Computed
    // in 32 bits the sum would have wrapped to a small negative number.
    QTest::newRow("sum past 2^32, tie to even")
        << QByteArray("2147483647\r\n2147483646\r\n") << QList<int>{2147483647, 2147483646}
        << shown(2147483647, 10000, 2147483646, 2147483646)
        << Stats{2147483646, 2, 10000, 2147483647, 4294967293} << none;
    // -4294967297 / 3 = -1431655765.67, shown as -1431655766.
    QTest::newRow("negative sum past -2^31")
        << QByteArray("-2147483648\r\n-2147483648\r\n-1\r\n")
        << QList<int>{INT32_MIN, INT32_MIN, -1} << shown(0, INT32_MIN, -1431655766, -1)
        << Stats{-1, 3, INT32_MIN, 0, -4294967297} << none;
    // An empty file is a load that succeeds: the labels get their prefixes, the minimum is 0
    // instead of Clear's 10000, and SampleNo is 1 although nothing is plotted.
    QTest::newRow("empty file") << QByteArray() << QList<int>{} << shown(0, 0, 0, 0)
                                << Stats{0, 1, 0, 0, 0} << none;
    QTest::newRow("0x1A first") << QByteArray("\x1A\r\n5\r\n") << QList<int>{} << shown(0, 0, 0, 0)
                                << Stats{0, 1, 0, 0, 0} << none;

    // A failing line stops the load there: what came before stays plotted and counted, the
    // labels still show Clear's zeros.
    QTest::newRow("blank after the digits") << QByteArray("12 \r\n") << QList<int>{} << Zeros
                                            << Stats{0, 0, 10000, 0, 0} << failed("12 ");
    // An empty line is not skipped; it fails with an empty text between the quotes. The 5 and 6
    // before it stay in the series and in the sum of 11.
    QTest::newRow("empty line at the end") << QByteArray("5\r\n6\r\n\r\n") << QList<int>{5, 6}
                                           << Zeros << Stats{6, 2, 5, 6, 11} << failed("");
    QTest::newRow("bad line in the middle") << QByteArray("8\n-9\nabc\n10\n") << QList<int>{8, -9}
                                            << Zeros << Stats{-9, 2, -9, 8, -1} << failed("abc");
    // A decimal number one above the largest int is an error and does not wrap around, unlike the
    // hexadecimal form that fills all 32 bits.
    QTest::newRow("above the 32-bit range")
        << QByteArray("3\r\n2147483648\r\n") << QList<int>{3} << Zeros << Stats{3, 1, 3, 3, 3}
        << failed("2147483648");
    // The message shows the line as it was read, with the lone CR already left out.
    QTest::newRow("lone CR in a bad line") << QByteArray("7\r\n1\r2x\r\n") << QList<int>{7} << Zeros
                                           << Stats{7, 1, 7, 7, 7} << failed("12x");
}

void TestDataFile::loadHandMadeFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, values);
    QFETCH(QStringList, shown);
    QFETCH(Stats, state);
    QFETCH(QString, error);
    FormFixture fx;
    TForm1& f = createForm(fx);
    // Something plotted before, and a view moved away from the start window.
    play(f, 2);
    f.Chart1->bottomAxis().setMinMax(25, 625);
    fx.write("data.csv", bytes);

    f.LoadDataButton->click();
    // A null string marks the rows that expect no message.
    QCOMPARE(fx.errors, error.isNull() ? QStringList() : QStringList{error});
    QCOMPARE(seriesValues(f), values);
    QCOMPARE(labels(f), shown);
    QCOMPARE(stats(f), state);
    // Fewer than 600 readings, or a failure, bring back the start window, whatever the view was
    // before.
    QCOMPARE(bottomRange(f), qMakePair(0.0, 600.0));
    QCOMPARE(f.Label12->text(), QStringLiteral("max: 200")); // the tick's copy is not touched
}

void TestDataFile::loadSetsView_data() {
    QTest::addColumn<int>("readings");
    QTest::addColumn<bool>("badLineAfter");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    // From 600 readings on, the view ends at the newest one and runs from n - 601 to n - 1; below
    // that the start window stays. For n = 600 this begins at -1, and for n = 1000 it is 399 to
    // 999.
    QTest::newRow("599 readings: start window") << 599 << false << 0.0 << 600.0;
    QTest::newRow("600 readings: one empty position") << 600 << false << -1.0 << 599.0;
    QTest::newRow("601 readings") << 601 << false << 0.0 << 600.0;
    QTest::newRow("1000 readings") << 1000 << false << 399.0 << 999.0;
    // The same thousand readings are plotted, but the failure ends the load before the view moves,
    // so the start window remains.
    QTest::newRow("1000 readings, then a bad line") << 1000 << true << 0.0 << 600.0;
}

void TestDataFile::loadSetsView() {
    QFETCH(int, readings);
    QFETCH(bool, badLineAfter);
    QFETCH(double, min);
    QFETCH(double, max);
    FormFixture fx;
    TForm1& f = createForm(fx);
    QList<int> values;
    for (int i = 0; i < readings; ++i)
        values << (i * 37) % 301;
    fx.write("data.csv", lines(values) + (badLineAfter ? "end\r\n" : ""));
    // Moved far away beforehand, so that a start window seen afterwards must have been set by the
    // load.
    f.Chart1->bottomAxis().setMinMax(3000, 3600);

    f.LoadDataButton->click();
    QCOMPARE(fx.errors.size(), badLineAfter ? 1 : 0);
    QCOMPARE(f.State.SampleNo, readings);
    QCOMPARE(bottomRange(f), qMakePair(min, max));
    QCOMPARE(seriesValues(f), values);
}

void TestDataFile::loadLargeFile_data() {
    QTest::addColumn<bool>("narrow");       // readings from 0 to 1998, else of any size
    QTest::addColumn<QByteArray>("head");   // before them
    QTest::addColumn<QByteArray>("middle"); // after 1,234,567 readings
    QTest::addColumn<QByteArray>("tail");   // after 3,000,000 readings
    QTest::addColumn<QList<int>>("more");   // the tail's readings
    QTest::addColumn<QString>("error");
    const QByteArray none;
    QTest::newRow("readings only") << false << none << none << none << QList<int>{} << QString();
    // These lines are not in Save data's form: a leading blank, a hexadecimal number and a last
    // line without its end.
    QTest::newRow("other forms at the end")
        << false << none << none << QByteArray(" 5\r\n$10\r\n-7") << QList<int>{5, 16, -7}
        << QString();
    // The 1 before the bad line still counts, and the 2 after it does not.
    QTest::newRow("a bad line at the end")
        << false << none << none << QByteArray("1\r\n1x\r\n2\r\n") << QList<int>{1}
        << "'1x' is not a valid integer value.";
    // The threads' work after it is done again, one line at a time.
    QTest::newRow("another form in the middle")
        << false << none << QByteArray("+2147483647\r\n") << none << QList<int>{} << QString();
    // Converted into 16 bits up to the first reading that needs more, and into 32 from there.
    QTest::newRow("16 bits throughout")
        << true << none << none << none << QList<int>{} << QString();
    QTest::newRow("16 bits, a wide first reading")
        << true << QByteArray("-5\r\n") << none << none << QList<int>{} << QString();
    // 65536 is the smallest positive reading that does not fit 16 bits.
    QTest::newRow("16 bits, a wide reading in the middle")
        << true << none << QByteArray("65536\r\n") << none << QList<int>{} << QString();
    QTest::newRow("16 bits, a wide last reading")
        << true << none << none << QByteArray("-7\r\n") << QList<int>{-7} << QString();
}

// A file large enough to be converted on several threads: every reading, and the statistics
// over all of them (the sum wraps around many times).
void TestDataFile::loadLargeFile() {
    QFETCH(bool, narrow);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, middle);
    QFETCH(QByteArray, tail);
    QFETCH(QList<int>, more);
    QFETCH(QString, error);
    QList<int> values;
    QByteArray bytes = head;
    // Head and middle go into the file and, as numbers, into the expected values; trimming takes
    // off the line end first.
    if (!head.isEmpty())
        values << head.trimmed().toInt();
    for (int i = 0; i < 3'000'000; ++i) {
        if (i == 1'234'567 && !middle.isEmpty()) {
            values << middle.trimmed().toInt();
            bytes += middle;
        }
        // Calculated in 64 bits, since 2,999,999 * 7919 is about 23.8 billion. The remainder runs
        // from 0 to 1998.
        const int r = int((std::int64_t{i} * 7919) % 1999);
        // The wide form spreads the remainders over -999002997 to 999002997, which still fits an
        // int: r = 0 gives -999 * 1000003.
        values << (narrow ? r : (r - 999) * 1000003);
        bytes += QByteArray::number(values.back()) + "\r\n";
    }
    // The tail's readings are listed in the table instead of being parsed here, because its forms
    // differ and one of the tails contains a bad line.
    values << more;
    // Clear's extremes first, as a run's.
    int min = 10000, max = 0;
    // Summed in 64 bits, separately from the program's own statistics.
    qint64 sum = 0;
    for (const int v : values) {
        min = std::min(min, v);
        max = std::max(max, v);
        sum += v;
    }
    FormFixture fx;
    TForm1& f = createForm(fx);
    fx.write("data.csv", bytes + tail);

    f.LoadDataButton->click();
    QCOMPARE(fx.errors, error.isNull() ? QStringList() : QStringList{error});
    QCOMPARE(stats(f), (Stats{values.back(), values.size(), min, max, sum}));
    QVERIFY(seriesValues(f) == values);
    // The series may keep 32 bits per reading only if some reading needs them, and must do so
    // wherever in the file that reading stands.
    QCOMPARE(f.Series1->wide(),
             std::any_of(values.begin(), values.end(), [](int v) { return v < 0 || v > 65535; }));
    // The series' summary, which the threads made in parts, finds what a scan finds.
    for (const auto& [begin, end] : {std::pair<std::size_t, std::size_t>{0, values.size()},
                                     {1'234'500, 1'234'700},
                                     {63, 2'000'001},
                                     {999'999, 1'000'000 + 4096 * 5 + 3}}) {
        const auto first = values.begin() + qsizetype(begin),
                   last = values.begin() + qsizetype(end);
        // The range runs from begin up to, but not including, end. Apart from the whole series,
        // the ranges start and end at uneven places, so whole parts of the summary have to be
        // combined with single readings at the edges.
        const auto e = f.Series1->summary().extremes(f.Series1->values(), begin, end);
        QCOMPARE(e.min, *std::min_element(first, last));
        QCOMPARE(e.max, *std::max_element(first, last));
        // min_element returns the first of equal values. The readings repeat every 1999 positions,
        // so the lowest one occurs many times in the long ranges, and the summary has to name its
        // first position.
        QCOMPARE(e.minIndex, std::size_t(std::min_element(first, last) - values.begin()));
    }
    // A failure ends the load before the view moves to the newest readings.
    QCOMPARE(bottomRange(f), error.isNull() ? qMakePair(values.size() - 601.0, values.size() - 1.0)
                                            : qMakePair(0.0, 600.0));
}

void TestDataFile::loadKeepsToggleAndPanning() {
    FormFixture fx;
    TForm1& f = createForm(fx);
    QList<int> values;
    for (int i = 0; i < 700; ++i)
        values << i;
    fx.write("data.csv", lines(values));
    f.LoadDataButton->click();
    f.Chart1DblClick(&f); // the whole series, panning off
    QVERIFY(f.State.ViewToggle);
    QCOMPARE(f.Chart1->allowPanning(), platform::Chart::Panning::None);

    // The second load moves the view to the newest readings, 700 - 601 = 99 to 699, but it does
    // not switch the toggle back or allow panning again.
    f.LoadDataButton->click();
    QCOMPARE(fx.errors, QStringList());
    QVERIFY(f.State.ViewToggle);
    QCOMPARE(f.Chart1->allowPanning(), platform::Chart::Panning::None);
    QCOMPARE(bottomRange(f), qMakePair(99.0, 699.0));
}

void TestDataFile::roundTripAfterRun() {
    FormFixture fx;
    QList<int> demo;
    // Values from -400 to 1600 in a mixed order; the numbers below zero make sure that the saved
    // file holds what was plotted and not the playback list.
    for (int i = 0; i < 700; ++i)
        demo << ((i * 7919) % 2001) - 400; // negatives too, which the tick raises to 0
    TForm1& f = createForm(fx, lines(demo, "\n"));
    play(f, 300);
    play(f, 350); // two runs since the last Clear
    QCOMPARE(f.State.SampleNo, 650);
    const QList<int> values = seriesValues(f);
    const QStringList shown = labels(f);
    const qint64 sum = f.State.ValueSum;

    f.SaveDataButton->click();
    QCOMPARE(test::readFile(fx.path("data.csv")), lines(values));
    // Clear empties the chart and the statistics, so what is compared below can have come only
    // from the file.
    f.ClearButtonClick(&f);
    f.LoadDataButton->click();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(seriesValues(f), values);
    QCOMPARE(labels(f), shown);
    QCOMPARE(f.State.SampleNo, 650);
    QCOMPARE(f.State.ValueSum, sum);
    // 650 readings are past the limit of 600, so the view runs from 650 - 601 = 49 to 649.
    QCOMPARE(bottomRange(f), qMakePair(49.0, 649.0));

    // The next run goes on with the playback entry at index SampleNo, at the next position.
    play(f, 1);
    // The new reading lands at position 650, straight after the loaded ones. Its entry is (650 *
    // 7919) % 2001 - 400 = 378, so it would differ if the run had started again from the first
    // entry.
    QCOMPARE(f.Series1->count(), std::size_t(651));
    QCOMPARE(int(f.Series1->yValue(650)), qMax(demo[650], 0));
}

void TestDataFile::roundTripOfEmptyChart() {
    FormFixture fx;
    TForm1& f = createForm(fx, "11\n22\n33\n");
    f.SaveDataButton->click();
    // Saving an empty chart creates the file, which is what lets the load after it succeed.
    QCOMPARE(QFileInfo(fx.path("data.csv")).size(), 0);
    f.LoadDataButton->click();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(f.Series1->count(), std::size_t(0));
    QCOMPARE(labels(f), (QStringList{"max: 0", "min: 0", "avg: 0", "0"}));
    // The empty load counts as one sample, though the series has none. The next run shows the
    // effect: it skips the 11 and plots 22 first.
    QCOMPARE(f.State.SampleNo, 1);
    QCOMPARE(f.State.MinValue, 0);

    // SampleNo 1: the run plays from the second entry, at position 0.
    play(f, 1);
    QCOMPARE(seriesValues(f), QList<int>{22});
    QCOMPARE(f.State.SampleNo, 2);
}

void TestDataFile::loadMissingFileClearsFirst() {
    FormFixture fx;
    TForm1& f = createForm(fx);
    play(f, 2);
    f.Chart1->bottomAxis().setMinMax(100, 700);

    // There is no data.csv in the folder. Clearing comes before opening, so the readings on the
    // chart are gone even though nothing could be loaded.
    f.LoadDataButton->click();
    QCOMPARE(fx.errors, QStringList{"File not found."});
    QCOMPARE(f.Series1->count(), std::size_t(0));
    QCOMPARE(labels(f), Zeros);
    // The minimum of 10000 and the SampleNo of 0 are Clear's own values; a load that had completed
    // with no readings would leave 0 and 1.
    QCOMPARE(stats(f), (Stats{0, 0, 10000, 0, 0}));
    QCOMPARE(bottomRange(f), qMakePair(0.0, 600.0));
}

void TestDataFile::fileCannotBeOpened_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<MakeFile>("make"); // data.csv, from the old bytes
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("message");
    const MakeFile folder = [](const QByteArray&) { QVERIFY(QDir::current().mkdir("data.csv")); };
    const MakeFile plain = [](const QByteArray& old) { test::writeFile("data.csv", old); };
    // Others may read the file too, because the child can be running under another identity. That
    // leaves writing as the one thing refused.
    const MakeFile readOnly = [](const QByteArray& old) {
        test::writeFile("data.csv", old);
        QVERIFY(QFile::setPermissions("data.csv", QFile::ReadOwner | QFile::ReadOther));
    };
    // Write permission for the owner alone: the owner cannot read the file, and neither can anyone
    // else except root.
    const MakeFile unreadable = [](const QByteArray& old) {
        test::writeFile("data.csv", old);
        QVERIFY(QFile::setPermissions("data.csv", QFile::WriteOwner));
    };
    // Folder mode 0777 lets any identity create files in it, so the refusal has to come from
    // data.csv itself.
    QTest::newRow("save: data.csv is a folder") << true << folder << 0777 << "File access denied.";
    QTest::newRow("save: data.csv read-only") << true << readOnly << 0777 << "File access denied.";
    QTest::newRow("save: folder and file read-only")
        << true << plain << 0555 << "File access denied.";
    QTest::newRow("load: data.csv is a folder") << false << folder << 0777 << "File access denied.";
    QTest::newRow("load: data.csv unreadable")
        << false << unreadable << 0777 << "File access denied.";
}

void TestDataFile::fileCannotBeOpened() {
    QFETCH(bool, save);
    QFETCH(MakeFile, make);
    QFETCH(int, folderMode);
    QFETCH(QString, message);
    FormFixture fx;
    TForm1& f = createForm(fx);
    play(f, 2);
    const QByteArray old = "1\r\n2\r\n";
    make(old);
    // The child may run under another identity, which must reach the folder.
    QVERIFY(::chmod(".", mode_t(folderMode)) == 0);

    // Dropping root cannot be undone, so the click happens in a child. What the checks need is
    // sent back as text: the messages, the labels and the number of readings.
    const QByteArray report = inChild([&] {
        if (!dropRoot())
            return QByteArray("<cannot drop root>");
        (save ? f.SaveDataButton : f.LoadDataButton)->click();
        return (fx.errors.join('|') + " / " + labels(f).join(',') + " / " +
                QString::number(f.Series1->count()))
            .toUtf8();
    });
    ::chmod(".", 0700);
    // The parent needs to read the file again, after a row that took the read permission away.
    QFile::setPermissions("data.csv", QFile::ReadOwner | QFile::WriteOwner);
    // A save that fails leaves the two played readings and their labels alone, while a load that
    // fails has already cleared them.
    const QString unchanged = "max: 200,min: 100,avg: 150,200 / 2";
    const QString cleared = Zeros.join(',') + " / 0";
    QCOMPARE(QString::fromUtf8(report), message + " / " + (save ? unchanged : cleared));
    // In the rows where data.csv is a folder there are no old bytes to compare.
    if (QFileInfo(fx.path("data.csv")).isFile())
        QCOMPARE(test::readFile(fx.path("data.csv")), old);
    // A refused save must not leave its temporary behind either.
    QCOMPARE(folderEntries(), (QStringList{"data.csv", "demo.csv"}));
}

void TestDataFile::saveFailingPartWayKeepsOldFile_data() {
    // Every reading is 1234567, which makes 9 bytes with its line end. The rows therefore need
    // 9,000,000 bytes with 200,000 allowed, 4,500 with 1,000 allowed, and 18,000,000 with
    // 4,000,000 allowed.
    QTest::addColumn<int>("sizeLimit");
    QTest::addColumn<int>("readings");
    // More than one buffer of text: a write in the middle fails.
    QTest::newRow("fails while writing") << 200000 << 1000000;
    // Less than a buffer: the failure comes when the rest is written out at the close.
    QTest::newRow("fails while closing") << 1000 << 500;
    // Enough readings to be formatted on several threads, which stop at the failure.
    QTest::newRow("fails while writing on several threads") << 4000000 << 2000000;
}

void TestDataFile::saveFailingPartWayKeepsOldFile() {
    QFETCH(int, sizeLimit);
    QFETCH(int, readings);
    FormFixture fx;
    TForm1& f = createForm(fx);
    const QByteArray old = "17\r\n-4\r\n9000\r\n";
    fx.write("data.csv", old);
    // Readings added straight to the series do not touch the labels, so the text taken here still
    // holds after the save.
    const QByteArray shown = labels(f).join(',').toUtf8();

    for (int i = 0; i < readings; ++i)
        f.Series1->add(1234567);
    const int descriptors = openDescriptors();
    QByteArray report;
    {
        // The limit lasts as long as this object. The block ends before the second save, which has
        // to succeed in the same window.
        test::FailingCalls calls;
        calls.limitFileSize(sizeLimit);
        f.SaveDataButton->click();
        // The results are gathered as text inside the block, while the limit still holds, and
        // compared in one go after it is lifted.
        report = fx.errors.join('|').toUtf8();
        report += " / " + QByteArray::number(qulonglong(f.Series1->count()));
        report += " / " + labels(f).join(',').toUtf8();
        report += " / " + test::readFile(fx.path("data.csv"));
        report += " / " + folderEntries().join(',').toUtf8();
        // A file left open by the failed save would show as a difference from the count taken
        // before it.
        if (openDescriptors() != descriptors)
            report += " (descriptor left open)";
    }
    // With the limit lifted the next Save goes through.
    f.SaveDataButton->click();
    report += " / then " + QByteArray::number(QFileInfo(fx.path("data.csv")).size());
    // The failed save must leave the three old lines and no temporary. The second save then writes
    // every reading, 9 bytes for each; the product is formed in 64 bits.
    const QByteArray expected = "Disk full. / " + QByteArray::number(readings) + " / " + shown +
                                " / " + old + " / data.csv,demo.csv / then " +
                                QByteArray::number(qint64(readings) * 9);
    QCOMPARE(report, expected);
}

void TestDataFile::failureLeavesNothingOpen_data() {
    QTest::addColumn<Fail>("fail");
    // The lambda is wrapped in Fail because a table cell has to have exactly the type of its
    // column.
    QTest::newRow("bad line") << Fail([](FormFixture& fx, TForm1& f) {
        fx.write("data.csv", "1\r\nx\r\n2\r\n");
        f.LoadDataButton->click();
    });
    QTest::newRow("missing file") << Fail(
        [](FormFixture&, TForm1& f) { f.LoadDataButton->click(); });
    // The folder is removed again, since the test goes on to save to the same name.
    QTest::newRow("save onto a folder") << Fail([](FormFixture&, TForm1& f) {
        QVERIFY(QDir::current().mkdir("data.csv"));
        f.SaveDataButton->click();
        QVERIFY(QDir::current().rmdir("data.csv"));
    });
}

void TestDataFile::failureLeavesNothingOpen() {
    QFETCH(Fail, fail);
    FormFixture fx;
    TForm1& f = createForm(fx);
    play(f, 2);
    // Counted once the window is up and has played, so whatever it keeps open itself is part of
    // both counts.
    const int descriptors = openDescriptors();
    fail(fx, f);
    // Exactly one message for one failure.
    QCOMPARE(fx.errors.size(), 1);
    QCOMPARE(openDescriptors(), descriptors);

    // After the failure the same window has to save and load normally. The number of messages
    // stays at 1, and 3 - 1 + 4 = 6 gives the average 2.
    f.Series1->clear();
    for (int v : {3, -1, 4})
        f.Series1->add(v);
    f.SaveDataButton->click();
    f.LoadDataButton->click();
    QCOMPARE(fx.errors.size(), 1);
    QCOMPARE(seriesValues(f), (QList<int>{3, -1, 4}));
    QCOMPARE(f.avgLabel->text(), QStringLiteral("avg: 2"));
    QCOMPARE(openDescriptors(), descriptors);
}

void TestDataFile::saveWhereOnlyTheFileIsWritable_data() {
    QTest::addColumn<int>("restricted"); // the index in RestrictedSaves
    // The cases come from a shared table. The row carries only the index, and the test looks up
    // the setup function with it.
    for (int i = 0; i < int(std::size(RestrictedSaves)); ++i)
        QTest::newRow(RestrictedSaves[i].name) << i;
}

// As a second user, where a replacement of data.csv would be refused or would change the file:
// Save data writes it in place, with no message, keeping its owner and links.
void TestDataFile::saveWhereOnlyTheFileIsWritable() {
    QFETCH(int, restricted);
    QString reason;
    // Without a second user to switch to the test cannot say anything, so it is skipped with the
    // reason given.
    const auto user = lumetra::test::secondUser(&reason);
    if (!user)
        QSKIP(qPrintable(reason));
    FormFixture fx;
    TForm1& f = createForm(fx);
    play(f, 2);
    fx.write("data.csv", "1\r\n2\r\n3\r\n");
    RestrictedSaves[restricted].setUp(QDir::currentPath(), fx.path("data.csv"), *user);
    // Taken after the setup, which may change the file's owner or links, and before the save, so
    // that a difference can come only from the save. The same goes for the folder's entries.
    const lumetra::test::Identity before = identityOf(fx.path("data.csv"));
    const QStringList entries = folderEntries();

    // Changing the user affects the whole process, so it happens in a child. An empty report means
    // that the change worked and the save showed no message.
    const QByteArray report = inChild([&] {
        if (!lumetra::test::becomeUser(*user))
            return QByteArray("<cannot become the second user>");
        f.SaveDataButton->click();
        return fx.errors.join('|').toUtf8();
    });

    QCOMPARE(report, QByteArray());
    QCOMPARE(test::readFile(fx.path("data.csv")), QByteArray("100\r\n200\r\n"));
    // Equal contents would not be enough: a new file put in the old one's place could hold the
    // same bytes but would be another file.
    QVERIFY(identityOf(fx.path("data.csv")) == before);
    QCOMPARE(folderEntries(), entries);
}

void TestDataFile::dataFileOfAnotherKind_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<MakeFile>("make");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("entries"); // afterwards, of the kinds below
    QTest::addColumn<QStringList>("kinds");   // of data.csv and x.csv afterwards
    const MakeFile fifo = [](const QByteArray&) { QVERIFY(::mkfifo("data.csv", 0666) == 0); };
    // Neither waits for the FIFO's other end: a FIFO is refused as what it is.
    QTest::newRow("save: a FIFO without a reader")
        << true << fifo << "data.csv is a FIFO, not a regular file."
        << QStringList{"data.csv", "demo.csv"} << QStringList{"FIFO", "missing"};
    QTest::newRow("load: a FIFO without a writer")
        << false << fifo << "data.csv is a FIFO, not a regular file."
        << QStringList{"data.csv", "demo.csv"} << QStringList{"FIFO", "missing"};
    // The save writes the link's target, as an open of the name would.
    QTest::newRow("save: a dangling link")
        << true << MakeFile([](const QByteArray&) { QVERIFY(QFile::link("x.csv", "data.csv")); })
        << "" << QStringList{"data.csv", "demo.csv", "x.csv"} << QStringList{"link", "file"};
}

void TestDataFile::dataFileOfAnotherKind() {
    QFETCH(bool, save);
    QFETCH(MakeFile, make);
    QFETCH(QString, message);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, kinds);
    FormFixture fx;
    TForm1& f = createForm(fx);
    play(f, 2);
    // The makers used here ignore the old contents, so an empty array is passed.
    make({});

    // In a child that a blocking open would stop for good: ended by an alarm instead.
    const QByteArray report = inChild([&] {
        ::alarm(10);
        (save ? f.SaveDataButton : f.LoadDataButton)->click();
        return fx.errors.join('|').toUtf8();
    });

    QCOMPARE(QString::fromUtf8(report), message);
    QCOMPARE(folderEntries(), entries);
    // The FIFO has to be a FIFO still, not replaced by a regular file, and the link has to remain
    // a link with its target created behind it.
    QCOMPARE((QStringList{kindOf("data.csv"), kindOf("x.csv")}), kinds);
    if (kinds.last() == "file")
        QCOMPARE(test::readFile(fx.path("x.csv")), QByteArray("100\r\n200\r\n"));
}

// Saves killed part-way leave at most one temporary beside data.csv, whatever the moment; the
// next save that ends replaces it.
void TestDataFile::savesCutOffLeaveOneTemporary() {
    FormFixture fx;
    TForm1& f = createForm(fx);
    // Two million readings make the save long enough to be interrupted at different stages.
    for (int i = 0; i < 2'000'000; ++i)
        f.Series1->add(i % 10000);
    fx.write("data.csv", "old\r\n");
    for (int kill = 0; kill < 6; ++kill) {
        // The child works on its own copy of the window, so the parent's stays unused until the
        // last save. It leaves through _exit, which runs no destructors; otherwise it could clean
        // up objects that the parent still uses.
        const pid_t child = ::fork();
        if (child == 0) {
            f.SaveDataButton->click();
            ::_exit(0);
        }
        ::usleep(useconds_t(2000 + 3000 * kill));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // At most the one temporary of the save that was killed.
        QStringList entries = folderEntries();
        // Takes out names such as ".data.csv.a1B2c3D4.tmp", so that any other leftover makes the
        // comparison fail.
        entries.removeIf([](const QString& name) {
            static const QRegularExpression temporary(R"(^\.data\.csv\.[A-Za-z0-9]{8}\.tmp$)");
            return temporary.match(name).hasMatch();
        });
        // Three entries are data.csv, demo.csv and one temporary. The limit also holds in the
        // later rounds, so a save has to deal with what an earlier killed one left behind instead
        // of adding to it.
        QVERIFY2(entries == (QStringList{"data.csv", "demo.csv"}) && folderEntries().size() <= 3,
                 qPrintable(folderEntries().join(',')));
    }
    // An uninterrupted save of one reading has to remove the last leftover as well as write the
    // file.
    f.Series1->clear();
    f.Series1->add(5);
    f.SaveDataButton->click();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(folderEntries(), (QStringList{"data.csv", "demo.csv"}));
    QCOMPARE(test::readFile(fx.path("data.csv")), QByteArray("5\r\n"));
}

void TestDataFile::busyCursorWhileLongJobsRun_data() {
    QTest::addColumn<bool>("save");          // else load
    QTest::addColumn<QByteArray>("data");    // data.csv beforehand; empty: a folder of that name
    // A job counts as long when it reaches the threshold, not just when it passes it. The file
    // "1\r\n2\r\n3\r\n" has 9 bytes, so 9 shows the cursor and 10 does not; three readings behave
    // the same way with 3 and 4.
    QTest::addColumn<qint64>("threshold");   // the bytes of a long load, the readings of a save
    QTest::addColumn<QStringList>("cursor"); // what the pointer showed, in order
    QTest::addColumn<int>("errors");
    const QStringList busy = {"busy", "back"};
    // A window that has played three readings.
    QTest::newRow("load of a long file")
        << false << QByteArray("1\r\n2\r\n3\r\n") << 9LL << busy << 0;
    QTest::newRow("load of a shorter one")
        << false << QByteArray("1\r\n2\r\n3\r\n") << 10LL << QStringList() << 0;
    // This file has 9 bytes too, so the cursor appears, and it has to go back although the load
    // ends with an error.
    QTest::newRow("load failing part-way")
        << false << QByteArray("1\r\nx\r\n3\r\n") << 9LL << busy << 1;
    QTest::newRow("save of many readings") << true << QByteArray("9\r\n") << 3LL << busy << 0;
    QTest::newRow("save of fewer") << true << QByteArray("9\r\n") << 4LL << QStringList() << 0;
    // No data stands for a folder named data.csv, which makes the save fail.
    QTest::newRow("save that fails") << true << QByteArray() << 3LL << busy << 1;
}

// A job long enough to look like a hang shows the busy cursor from its start to its end,
// whichever way it ends; a short one leaves the cursor alone.
void TestDataFile::busyCursorWhileLongJobsRun() {
    QFETCH(bool, save);
    QFETCH(QByteArray, data);
    QFETCH(qint64, threshold);
    QFETCH(QStringList, cursor);
    QFETCH(int, errors);
    FormFixture fx;
    TForm1& f = createForm(fx, "4\n5\n6\n");
    play(f, 3);
    if (data.isEmpty())
        QVERIFY(QDir(fx.path(".")).mkdir("data.csv"));
    else
        fx.write("data.csv", data);
    // Only the threshold of the job under test is changed; the other keeps its default.
    files::BusyThresholds thresholds;
    if (save)
        thresholds.saveReadings = std::size_t(threshold);
    else
        thresholds.loadBytes = threshold;
    // The setting is shared by the whole program, so the old value is kept for the tests that
    // follow.
    const files::BusyThresholds old = files::setBusyThresholds(thresholds);
    QStringList shown;
    const platform::BusyCursor::Observer oldObserver =
        platform::BusyCursor::setObserver([&shown](bool busy) {
            const QCursor* c = QGuiApplication::overrideCursor();
            // The notification is checked against the cursor that is really set: a wait cursor
            // when it says busy, none when it says the job is over. Any disagreement is recorded
            // as "wrong cursor" and fails the comparison.
            shown << (busy && c != nullptr && c->shape() == Qt::WaitCursor ? "busy"
                      : !busy && c == nullptr                              ? "back"
                                                                           : "wrong cursor");
        });
    // Runs also when a check below fails and leaves the function early. Otherwise the observer
    // would stay installed with a reference to the list that no longer exists.
    const auto restore = qScopeGuard([&] {
        files::setBusyThresholds(old);
        platform::BusyCursor::setObserver(oldObserver);
    });
    (save ? f.SaveDataButton : f.LoadDataButton)->click();
    QCOMPARE(shown, cursor);
    QCOMPARE(fx.errors.size(), errors);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestDataFile::busyCursorWhileASaveWaitsForALock_data() {
    QTest::addColumn<bool>("settings"); // else Save data
    QTest::newRow("Save data") << false;
    QTest::newRow("the settings at close") << true;
}

// Another process holds the file's lock for a moment: the save waits for it under the busy
// cursor, then goes through.
void TestDataFile::busyCursorWhileASaveWaitsForALock() {
    QFETCH(bool, settings);
    FormFixture fx;
    TForm1& f = createForm(fx);
    play(f, 2);
    const QString name = settings ? QStringLiteral("settings.ini") : QStringLiteral("data.csv");
    fx.write(name, "old\r\n");
    QStringList shown;
    const platform::BusyCursor::Observer oldObserver = platform::BusyCursor::setObserver(
        [&shown](bool busy) { shown << (busy ? "busy" : "back"); });
    // The observer refers to a local list, so it has to be taken out on every way out of the
    // function.
    const auto restore = qScopeGuard([&] { platform::BusyCursor::setObserver(oldObserver); });
    // The pipe lets the parent wait until the child really holds the lock; if it started too
    // early, the save might find the file free.
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::alarm(20);
        ::close(ready[0]);
        {
            // The lock lives in a block of its own because _exit runs no destructors; it is
            // released at the closing brace.
            const platform::FileLock lock(fx.path(name).toStdString());
            // One byte tells the parent that the lock is held. The lock is then kept for 300
            // milliseconds, during which the save has to wait.
            [[maybe_unused]] const ssize_t sent = ::write(ready[1], "x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        ::_exit(0);
    }
    QVERIFY(holder > 0);
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so if the child dies before sending, the read
    // returns 0 instead of waiting for good.
    const bool held = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // The settings are saved when the window is asked to close, and queryClose tells whether it
    // may. A click returns nothing, so the comma expression supplies true for that case.
    const bool saved = settings ? f.queryClose() : (f.SaveDataButton->click(), true);
    ::waitpid(holder, nullptr, 0);
    // Checked only after the child has been waited for, so a failure here does not leave it
    // behind.
    QVERIFY(held);
    QVERIFY(saved);
    QCOMPARE(fx.errors, QStringList());
    // One busy phase, shown and taken back once, although waiting and writing are two steps.
    QCOMPARE(shown, (QStringList{"busy", "back"}));
    // The old contents must be gone: waiting is not enough, the save has to go through afterwards.
    QVERIFY(test::readFile(fx.path(name)) != "old\r\n");
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// Creates a full application object, which the window, its buttons and the cursor need.
QTEST_MAIN(TestDataFile)
#include "tst_data_file.moc"
