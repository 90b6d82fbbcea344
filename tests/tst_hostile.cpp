// Hostile input files through the window: a playback list and a data file of ten million
// lines, a single line of 50 MB, binary bytes and NULs in every file the program reads, INI
// values of 100,000 characters. None may crash or hang the program; memory stays within a
// small multiple of the file's size; the messages are the usual ones.

#include "form_fixture.h"
#include "limited_child.h"

#include "platform/chart/chart.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/label.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/timer.h"

#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <unistd.h>

using namespace lumetra;
using lumetra::test::FormFixture;
using lumetra::test::labels;
using lumetra::test::seriesValues;

namespace {

constexpr int TenMillion = 10'000'000;
constexpr qsizetype FiftyMegabytes = 50 * 1024 * 1024;

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks wait in the sanitizer's quarantine and its shadow adds an eighth: bounds are
// looser there.
constexpr double SanitizerSlack = 2.0;
#elif defined(__SANITIZE_THREAD__)
// ThreadSanitizer's shadow takes several bytes for each byte touched: no bound holds there (the
// other builds check them).
constexpr double SanitizerSlack = std::numeric_limits<double>::infinity();
#else
constexpr double SanitizerSlack = 1.0;
#endif

qint64 fieldOfStatm(int index) {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    return fields.size() > index ? fields[index].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// Resident memory now, from /proc/self/statm.
qint64 residentBytes() {
    return fieldOfStatm(1);
}

// The most resident memory since the last reset (VmHWM).
qint64 peakResidentBytes() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Measures the growth of resident memory from its construction: now and at the peak.
class MemoryProbe {
public:
    MemoryProbe() {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        peakResets_ = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        start_ = residentBytes();
    }
    qint64 growth() const { return residentBytes() - start_; }
    // Without a peak reset the peak may be older than the probe: it then says nothing.
    qint64 peakGrowth() const { return peakResets_ ? peakResidentBytes() - start_ : 0; }
    QString report(qint64 fileSize) const {
        return QStringLiteral("file %1 MB, resident +%2 MB, peak +%3 MB")
            .arg(fileSize >> 20)
            .arg(growth() >> 20)
            .arg(peakGrowth() >> 20);
    }

private:
    qint64 start_ = 0;
    bool peakResets_ = false;
};

// Fails unless both the growth and the peak growth stay within factor times the file size.
#define VERIFY_MEMORY(probe, fileSize, factor)                                                     \
    do {                                                                                           \
        const double bound = double(fileSize) * (factor)*SanitizerSlack + 16.0 * 1024 * 1024;      \
        qInfo("%s", qPrintable((probe).report(fileSize)));                                         \
        QVERIFY2(double((probe).growth()) <= bound, qPrintable((probe).report(fileSize)));         \
        QVERIFY2(double((probe).peakGrowth()) <= bound, qPrintable((probe).report(fileSize)));     \
    } while (false)

std::int32_t readingAt(int i) {
    return std::int32_t((std::int64_t(i) * 7919) % 200001) - 100000;
}

// count lines, each a reading in decimal followed by the line end.
QByteArray manyLines(int count, const char* lineEnd) {
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * 9);
    char digits[16];
    for (int i = 0; i < count; ++i) {
        const auto end = std::to_chars(digits, digits + sizeof digits, readingAt(i)).ptr;
        bytes.append(digits, end - digits).append(lineEnd);
    }
    return bytes;
}

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// The text of a message that quotes a file's bytes: UTF-8 where they are, else 8-bit.
QString quoted(const QByteArray& line) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(line);
    if (utf8.hasError())
        text = QString::fromLatin1(line);
    return "'" + text + "' is not a valid integer value.";
}

// One tick as the timer's connection runs it: a failure goes to the error box.
void tick(TForm1& f) {
    platform::guarded([&f] { f.PTimerTimer(&f); })();
}

// Ticks until the run ends (at most limit ticks).
void playToTheEnd(TForm1& f, int limit) {
    f.StartButtonClick(&f);
    for (int i = 0; i < limit && f.PTimer->enabled(); ++i)
        tick(f);
}

// Message text compared without printing 50 MB when it differs.
#define VERIFY_ERRORS(fx, expected)                                                                \
    do {                                                                                           \
        const QStringList wanted = (expected);                                                     \
        QCOMPARE((fx).errors.size(), wanted.size());                                               \
        for (qsizetype i = 0; i < wanted.size(); ++i)                                              \
            QVERIFY2((fx).errors[i] == wanted[i], qPrintable((fx).errors[i].left(200)));           \
    } while (false)

} // namespace

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    void tenMillionLinePlaybackList();
    void tenMillionLineDataFile();
    void singleFiftyMegabyteLine_data();
    void singleFiftyMegabyteLine();
    void errorBoxWithFiftyMegabyteMessage();
    void binaryInReadings_data();
    void binaryInReadings();
    void binaryInSettings_data();
    void binaryInSettings();
    void longIniValues_data();
    void longIniValues();
    void hundredMegabyteSettings_data();
    void hundredMegabyteSettings();
};

void TestHostile::tenMillionLinePlaybackList() {
    FormFixture fx;
    const QByteArray demo = manyLines(TenMillion, "\n");
    fx.write("demo.csv", demo);
    MemoryProbe memory;
    TForm1& f = fx.create();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(f.Memo1->lines().count(), std::size_t(TenMillion));
    // The text and one 32-bit offset per line.
    VERIFY_MEMORY(memory, demo.size(), 2.0);

    f.StartButtonClick(&f);
    for (int i = 0; i < 3; ++i)
        tick(f);
    // Jump to the last two entries: the run plays them and stops at the end of the list.
    f.State.SampleNo = TenMillion - 2;
    tick(f);
    tick(f);
    QVERIFY(f.PTimer->enabled());
    tick(f);
    QCOMPARE(fx.errors, QStringList());
    QVERIFY(!f.PTimer->enabled());
    const QList<int> values = seriesValues(f);
    QCOMPARE(values.mid(0, 5),
             (QList<int>{qMax(readingAt(0), 0), qMax(readingAt(1), 0), qMax(readingAt(2), 0),
                         qMax(readingAt(TenMillion - 2), 0), qMax(readingAt(TenMillion - 1), 0)}));
}

void TestHostile::tenMillionLineDataFile() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    const QByteArray data = manyLines(TenMillion, "\r\n");
    fx.write("data.csv", data);
    std::int32_t max = 0, min = 10000;
    std::int64_t sum = 0;
    for (int i = 0; i < TenMillion; ++i) {
        max = qMax(max, readingAt(i));
        min = qMin(min, readingAt(i));
        sum += readingAt(i);
    }

    MemoryProbe memory;
    f.LoadDataButton->click();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(f.Series1->count(), std::size_t(TenMillion));
    QCOMPARE(f.State.SampleNo, TenMillion);
    QCOMPARE(f.maxLabel->text(), "max: " + QString::number(max));
    QCOMPARE(f.minLabel->text(), "min: " + QString::number(min));
    QCOMPARE(f.avgLabel->text(), "avg: " + QString::number(roundedAverage(sum, TenMillion)));
    QCOMPARE(f.PLabel->text(), QString::number(readingAt(TenMillion - 1)));
    QCOMPARE(f.Chart1->bottomAxis().maximum(), double(TenMillion - 1));
    // Four bytes per reading and a small summary; the file streams through one buffer.
    VERIFY_MEMORY(memory, data.size(), 1.0);

    // Save data writes the same bytes back.
    QVERIFY(QFile::remove(fx.path("data.csv")));
    f.SaveDataButton->click();
    QCOMPARE(fx.errors, QStringList());
    QVERIFY(test::readFile(fx.path("data.csv")) == data);
}

void TestHostile::singleFiftyMegabyteLine_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("fails");
    const QByteArray spaces(FiftyMegabytes, ' ');
    const QByteArray zeros(FiftyMegabytes, '0');
    const QByteArray nines(FiftyMegabytes, '9');
    for (const QString file : {"demo.csv", "data.csv"}) {
        const QByteArray name = file.toUtf8();
        QTest::newRow(name + ": blanks, then 42") << file << spaces + "42" << 42 << false;
        QTest::newRow(name + ": leading zeros, then 7") << file << zeros + "7" << 7 << false;
        QTest::newRow(name + ": hexadecimal, leading zeros")
            << file << "$" + zeros + "1F" << 31 << false;
        QTest::newRow(name + ": digits beyond any range") << file << nines << 0 << true;
    }
}

void TestHostile::singleFiftyMegabyteLine() {
    QFETCH(QString, file);
    QFETCH(QByteArray, line);
    QFETCH(int, value);
    QFETCH(bool, fails);
    FormFixture fx;
    const bool playback = file == "demo.csv";
    fx.write("demo.csv", playback ? line + "\r\n" : QByteArray("1\n"));
    if (!playback)
        fx.write("data.csv", line + "\r\n");

    MemoryProbe memory;
    TForm1& f = fx.create();
    if (playback)
        playToTheEnd(f, 3);
    else
        f.LoadDataButton->click();

    VERIFY_ERRORS(fx, fails ? QStringList{quoted(line)} : QStringList());
    // A run goes on past the list's end once, plotting the last reading again.
    const QList<int> plotted = fails ? QList<int>() : QList<int>(playback ? 2 : 1, value);
    QCOMPARE(seriesValues(f), plotted);
    QVERIFY(!f.PTimer->enabled());
    // The list or the reader's buffer holds the line; a failure's message quotes it (as bytes,
    // then as the text that the box shows).
    VERIFY_MEMORY(memory, line.size(), fails ? 10.0 : 3.0);
}

// The box itself must open and close with a message of that size: it shows the message's
// beginning and end.
void TestHostile::errorBoxWithFiftyMegabyteMessage() {
    const QByteArray line(FiftyMegabytes, '9');
    const QString message = quoted(line);
    const platform::ErrorSink sink = platform::setErrorSink({});
    QString shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    closer.start(10);
    platform::showError(message.chopped(1));
    closer.stop();
    platform::setErrorSink(sink);
    QVERIFY(!shown.isEmpty());
    QVERIFY(shown.size() < 10000);
    QVERIFY(shown.startsWith(message.left(100)));
    QVERIFY(shown.endsWith(message.right(100)));
}

void TestHostile::binaryInReadings_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QByteArray>("badLine");

    // 1 MB of random bytes after a good reading; the first line of them cannot convert.
    const QByteArray noise = "Z" + randomBytes(1 << 20, 7);
    const auto firstLine = [&](const char* breaks) {
        const auto end =
            std::string_view(noise.constData(), std::size_t(noise.size())).find_first_of(breaks);
        return noise.left(end == std::string_view::npos ? noise.size() : qsizetype(end));
    };
    QByteArray dataLine = noise.left(noise.indexOf('\n'));
    dataLine.replace('\r', ""); // a CR that ends no line is left out of the line's text

    QTest::newRow("demo.csv: random bytes")
        << "demo.csv"
        << "12\r\n" + noise << QList<int>{12} << firstLine("\r\n");
    QTest::newRow("demo.csv: NULs only")
        << "demo.csv" << QByteArray(4096, '\0') << QList<int>{} << QByteArray(4096, '\0');
    QTest::newRow("data.csv: random bytes") << "data.csv"
                                            << "12\r\n" + noise << QList<int>{12} << dataLine;
    QTest::newRow("data.csv: NUL after the digits")
        << "data.csv" << QByteArray("1\r\n2\0\r\n3\r\n", 10) << QList<int>{1}
        << QByteArray("2\0", 2);
    QTest::newRow("data.csv: NULs only")
        << "data.csv" << QByteArray(4096, '\0') << QList<int>{} << QByteArray(4096, '\0');
    QTest::newRow("data.csv: 0x1A after the readings ends them")
        << "data.csv"
        << "5\r\n6\r\n\x1A" + noise << QList<int>{5, 6} << QByteArray();
}

void TestHostile::binaryInReadings() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, values);
    QFETCH(QByteArray, badLine);
    FormFixture fx;
    const bool playback = file == "demo.csv";
    fx.write("demo.csv", playback ? bytes : QByteArray("1\n"));
    if (!playback)
        fx.write("data.csv", bytes);
    TForm1& f = fx.create();
    if (playback)
        playToTheEnd(f, 100);
    else
        f.LoadDataButton->click();
    VERIFY_ERRORS(fx, badLine.isNull() ? QStringList() : QStringList{quoted(badLine)});
    QCOMPARE(seriesValues(f), values);
    QVERIFY(!f.PTimer->enabled());
    // The file is only read.
    QVERIFY(test::readFile(fx.path(file)) == bytes);
}

void TestHostile::binaryInSettings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QByteArray>("kept"); // bytes that the close must leave in place

    QTest::newRow("NUL inside an integer") << QByteArray("[GRAPH]\r\nmS=2\0"
                                                         "00\r\n",
                                                         15)
                                           << "COM1" << 100 << QByteArray("[GRAPH]\r\nmS=100\r\n");
    QTest::newRow("NUL inside a text value")
        << QByteArray("[PORT]\r\nport=CO\0M9\r\n", 20) << QStringLiteral("CO") + QChar(0) + "M9"
        << 100 << QByteArray("port=CO\0M9\r\n", 12);
    QTest::newRow("NUL inside a section name")
        << QByteArray("[GR\0APH]\r\nmS=700\r\n", 18) << "COM1" << 100
        << QByteArray("[GR\0APH]\r\nmS=700\r\n", 18);
    QTest::newRow("NUL before a key") << QByteArray("[GRAPH]\r\n\0mS=700\r\n", 18) << "COM1" << 100
                                      << QByteArray("[GRAPH]\r\n\0mS=700\r\n", 18);
    QTest::newRow("8-bit bytes in a text value")
        << QByteArray("[PORT]\r\nport=COM\xE9\xFF\r\n") << QStringLiteral("COM\u00E9\u00FF") << 100
        << QByteArray("port=COM\xE9\xFF\r\n");
    QTest::newRow("UTF-8 in a text value")
        << QByteArray("[PORT]\r\nport=COM\xC2\xB5\r\n") << QStringLiteral("COM\u00B5") << 100
        << QByteArray("port=COM\xC2\xB5\r\n");
    const QByteArray noise = randomBytes(64 * 1024, 11);
    QTest::newRow("random bytes") << noise << "COM1" << 100 << noise;
}

// Whatever bytes the file holds, start-up takes what it can and the close keeps the rest.
void TestHostile::binaryInSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, port);
    QFETCH(int, ms);
    QFETCH(QByteArray, kept);
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    fx.write("settings.ini", ini);
    TForm1& f = fx.create();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(f.PortBox->currentText(), port);
    QCOMPARE(f.TimerEdit->value(), ms);

    QVERIFY(f.queryClose());
    QCOMPARE(fx.errors, QStringList());
    const QByteArray after = test::readFile(fx.path("settings.ini"));
    QVERIFY2(after.contains(kept), after.left(200).toPercentEncoding().constData());
    QVERIFY(after.contains("mS=" + QByteArray::number(ms)));
    // Start-up reads back what the close wrote.
    FormFixture again;
    again.write("demo.csv", "1\n");
    again.write("settings.ini", after);
    TForm1& g = again.create();
    QCOMPARE(g.PortBox->currentText(), port);
    QCOMPARE(g.TimerEdit->value(), ms);
}

void TestHostile::longIniValues_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("kept");    // the file's start after the close
    QTest::addColumn<QByteArray>("written"); // the key's line after the close
    const QByteArray hundredThousand(100'000, 'A');
    QTest::newRow("text value: whole")
        << "[PORT]\r\nport=" + hundredThousand + "\r\n"
        << "port" << QString(100'000, 'A') << QByteArray("[PORT]\r\n")
        << "\r\nport=" + hundredThousand + "\r\n";
    QTest::newRow("integer value: cut, still no integer")
        << "[PORT]\r\ncalibrate=" + QByteArray(100'000, '1') + "\r\n"
        << "calibrate"
        << "1096000" << QByteArray("[PORT]\r\n") << QByteArray("\r\ncalibrate=1096000\r\n");
    QTest::newRow("blanks before an integer")
        << "[GRAPH]\r\nmS=" + QByteArray(100'000, ' ') + "700\r\n"
        << "mS"
        << "700"
        << "[GRAPH]\r\nmS=" + QByteArray(100'000, ' ') + "700\r\n"
        << QByteArray("700\r\n");
    QTest::newRow("another program's key is kept") << "[Notes]\r\nlong=" + hundredThousand + "\r\n"
                                                   << "port"
                                                   << "COM1"
                                                   << "[Notes]\r\nlong=" + hundredThousand + "\r\n"
                                                   << QByteArray("\r\nport=COM1\r\n");
    QTest::newRow("section name of 100,000 characters") << "[" + hundredThousand + "]\r\nmS=700\r\n"
                                                        << "mS"
                                                        << "100"
                                                        << "[" + hundredThousand + "]\r\nmS=700\r\n"
                                                        << QByteArray("\r\nmS=100\r\n");
    QTest::newRow("key name of 100,000 characters") << "[GRAPH]\r\n" + hundredThousand + "=700\r\n"
                                                    << "mS"
                                                    << "100"
                                                    << "[GRAPH]\r\n" + hundredThousand + "=700\r\n"
                                                    << QByteArray("\r\nmS=100\r\n");
}

void TestHostile::longIniValues() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, what);
    QFETCH(QString, shown);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, written);
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    fx.write("settings.ini", ini);
    TForm1& f = fx.create();
    QCOMPARE(fx.errors, QStringList());
    const QString value = what == "port"        ? f.PortBox->currentText()
                          : what == "calibrate" ? QString::number(f.SpinEdit1->value())
                                                : QString::number(f.TimerEdit->value());
    QVERIFY2(value == shown, qPrintable(value.left(100)));

    QVERIFY(f.queryClose());
    QCOMPARE(fx.errors, QStringList());
    const QByteArray after = test::readFile(fx.path("settings.ini"));
    QVERIFY(after.startsWith(kept));
    QVERIFY(after.contains(written));
}

void TestHostile::hundredMegabyteSettings_data() {
    QTest::addColumn<QString>("dataLimit"); // prlimit's --data for a child that runs the row
    QTest::newRow("memory within a part more than the file") << QString();
    // Less memory of the process's own than the file holds: the file must not be copied.
    QTest::newRow("less data memory than the file") << QStringLiteral("--data=%1").arg(80 << 20);
}

// A settings file of 100 MB, nearly all of it short lines of foreign sections between the
// first key and the others: the window starts with every key's value and closes with the file
// as it was, each in one pass over it, and memory stays within a small part more than the file.
void TestHostile::hundredMegabyteSettings() {
    QFETCH(QString, dataLimit);
    if (!dataLimit.isEmpty() && !qEnvironmentVariableIsSet(test::LimitedChild)) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("the sanitizer's shadow memory counts as data memory");
#endif
        const QString failure = test::runLimited({dataLimit}, {}, 120000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        return;
    }
    // Written and compared a piece at a time: the test holds no copy of the file.
    QByteArray filler;
    for (int s = 0; s < 100; ++s) {
        filler += "[S" + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < 40; ++k)
            filler += "k" + QByteArray::number(k) + "=v\r\n";
    }
    const QByteArray head = "[FORM]\r\ntop=0\r\nleft=0\r\n";
    // Values that the close writes back as they are.
    const QByteArray tail =
        "[PORT]\r\nport=COM7\r\nbaudrate=9600\r\ncalibrate=2000000\r\n"
        "[COLOR]\r\npanel=0\r\ngraph=255\r\ngrid=12632256\r\nvalues=16777215\r\nOSD=65280\r\n"
        "[GRAPH]\r\nYMax=700\r\nmS=250\r\nshift=-3\r\n";
    QList<QByteArray> pieces{head};
    for (qint64 size = head.size(); size < (100 << 20); size += filler.size())
        pieces += filler;
    pieces += tail;
    qint64 iniSize = 0;
    for (const QByteArray& piece : pieces)
        iniSize += piece.size();

    FormFixture fx;
    fx.write("demo.csv", "1\n");
    {
        QFile ini(fx.path("settings.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        for (const QByteArray& piece : pieces)
            QCOMPARE(ini.write(piece), piece.size());
    }

    MemoryProbe memory;
    TForm1& f = fx.create();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(f.PortBox->currentText(), QStringLiteral("COM7"));
    QCOMPARE(f.BitRateBox->currentText(), QStringLiteral("9600"));
    QCOMPARE(f.SpinEdit1->value(), 2000000);
    QCOMPARE(f.State.GraphColor, 255);
    QCOMPARE(f.State.YMax, 700);
    QCOMPARE(f.TimerEdit->value(), 250);
    QCOMPARE(f.ShiftSpinEdit->value(), -3);
    QCOMPARE(f.pos(), QPoint(0, 0));
    QVERIFY(f.queryClose());
    QCOMPARE(fx.errors, QStringList());
    // The file's pages as read at start-up and at the close; a buffer for the write.
    VERIFY_MEMORY(memory, iniSize, 1.3);
    QFile after(fx.path("settings.ini"));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.size(), iniSize);
    for (const QByteArray& piece : pieces)
        QVERIFY(after.read(piece.size()) == piece);
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
