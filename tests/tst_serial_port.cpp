// The serial port: the decoder against every way a stream can be cut into reads, and the real
// port layer against a device at the other end of a pseudo-terminal (on Windows, through a COM
// port that Wine maps to one, with the other end held by tests/windows/serial_device.py).

#include "platform/io/error.h"
#include "platform/serial/port_reader.h"
#include "platform/serial/serial_decoder.h"
#include "platform/serial/serial_port.h"

#include "serial_test_device.h"
#include "system_faults.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#ifndef Q_OS_WIN
#include "platform/sys/system_calls.h"

#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using lumetra::platform::Exception;
using lumetra::platform::Framing;
using lumetra::platform::PortReader;
using lumetra::platform::ReceiveTotals;
using lumetra::platform::SerialDecoder;
using lumetra::platform::SerialPort;
using lumetra::test::TestDevice;

Q_DECLARE_METATYPE(Framing)

namespace lumetra::platform {
char* toString(const ReceiveTotals& totals) {
    return QTest::toString(QStringLiteral("%1 values, sum %2").arg(totals.count).arg(totals.sum));
}
} // namespace lumetra::platform

namespace {

ReceiveTotals decodeInPieces(Framing framing, const QByteArray& stream, QList<qsizetype> cuts,
                             std::uint64_t* bad = nullptr) {
    SerialDecoder decoder(framing);
    ReceiveTotals totals;
    qsizetype from = 0;
    cuts.append(stream.size());
    for (const qsizetype cut : cuts) {
        decoder.feed(stream.constData() + from, std::size_t(cut - from), 0, totals);
        from = cut;
    }
    if (bad)
        *bad = decoder.bad();
    return totals;
}

QByteArray words(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values) {
        bytes.append(char(value >> 8));
        bytes.append(char(value & 0xFF));
    }
    return bytes;
}

// What the reader takes until it has count values or the wait is over.
ReceiveTotals takeValues(PortReader& reader, qint64 count) {
    ReceiveTotals totals;
    QElapsedTimer waited;
    waited.start();
    while (totals.count < count && waited.elapsed() < 5000) {
        QTest::qWait(5);
        const ReceiveTotals more = reader.take();
        totals.count += more.count;
        totals.sum += more.sum;
    }
    // Nothing more comes.
    QTest::qWait(20);
    const ReceiveTotals more = reader.take();
    totals.count += more.count;
    totals.sum += more.sum;
    return totals;
}

std::unique_ptr<SerialPort> openPort(const QString& name, std::int64_t bitRate = 115200) {
    return SerialPort::openPort(name.toStdString(), bitRate);
}

QString failureOf(const QString& name, std::int64_t bitRate = 115200) {
    try {
        openPort(name, bitRate);
    } catch (const Exception& failure) {
        return QString::fromStdString(failure.message());
    }
    return QStringLiteral("<opened>");
}

// A device for a case, or a skip with the reason.
#define MAKE_DEVICE(device)                                                                        \
    QString skipReason;                                                                            \
    const std::unique_ptr<TestDevice> device = TestDevice::make(&skipReason);                      \
    if (!device)                                                                                   \
        QSKIP(qPrintable(skipReason));

#ifndef Q_OS_WIN
bool writeSmallFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// While it lives, what the port layer opens for writing and how often it takes a lock, through
// the table of calls.
class OpenWatch {
public:
    OpenWatch() {
        namespace calls = lumetra::platform::sys::calls;
        seen() = {};
        calls::replace<OpenAt>("openat", [](int dir, const char* name, int flags, mode_t mode) {
            if ((flags & O_ACCMODE) != O_RDONLY) {
                const std::lock_guard hold(seen().lock);
                seen().writes << QString::fromLocal8Bit(name);
            }
            return calls::real<OpenAt>("openat")(dir, name, flags, mode);
        });
        calls::replace<decltype(::flock)>("flock", [](int fd, int operation) noexcept {
            {
                const std::lock_guard hold(seen().lock);
                ++seen().locks;
            }
            return calls::real<decltype(::flock)>("flock")(fd, operation);
        });
    }
    ~OpenWatch() { lumetra::platform::sys::calls::restoreAll(); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    QStringList writes() const {
        const std::lock_guard hold(seen().lock);
        return seen().writes;
    }
    int locks() const {
        const std::lock_guard hold(seen().lock);
        return seen().locks;
    }

private:
    using OpenAt = int(int, const char*, int, mode_t);
    struct Seen {
        std::mutex lock;
        QStringList writes;
        int locks = 0;
        Seen& operator=(const Seen&) {
            writes.clear();
            locks = 0;
            return *this;
        }
    };
    static Seen& seen() {
        static Seen s;
        return s;
    }
};

// A process that lives until the case ends, its standard input from stdinFrom when given.
std::unique_ptr<QProcess> sleeper(const QString& stdinFrom = {}) {
    auto process = std::make_unique<QProcess>();
    if (!stdinFrom.isEmpty())
        process->setStandardInputFile(stdinFrom);
    process->start("sleep", {"60"});
    process->waitForStarted();
    return process;
}
#endif

} // namespace

class TestSerialPort : public QObject {
    Q_OBJECT

private slots:
    void decodesEveryCut_data();
    void decodesEveryCut();
    void sumsPastThirtyTwoBits_data();
    void sumsPastThirtyTwoBits();
    void dropsHalfValuesAfterAGap_data();
    void dropsHalfValuesAfterAGap();
    void parsesBitRates_data();
    void parsesBitRates();

    void readsValuesInOrder_data();
    void readsValuesInOrder();
    void discardsWhatWaitedBeforeTheOpen();
    void setsTheLineUp_data();
    void setsTheLineUp();
    void reportsOpenFailures_data();
    void reportsOpenFailures();
    void refusesASecondOpen();
    void refusesWhatIsNoSerialLine_data();
    void refusesWhatIsNoSerialLine();
    void namesTheProgramThatHasThePort_data();
    void namesTheProgramThatHasThePort();
    void takesTheLockFileWhileOpen();
    void putsTheLineBackAtTheClose();
    void deniesAnotherUser_data();
    void deniesAnotherUser();
    void reopensALostPort_data();
    void reopensALostPort();
    void stopsPromptly_data();
    void stopsPromptly();
    void sendsBytesExactly_data();
    void sendsBytesExactly();
    void aWriteThatTimesOutKeepsReading();
    void listsThePortsOfTheMachine();
};

// --- The decoder ---

void TestSerialPort::decodesEveryCut_data() {
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("sum");
    QTest::addColumn<int>("bad");

    QTest::newRow("16-bit, high byte first")
        << Framing::Word16 << words({0x0102, 0xFFFF, 0, 0x8000, 0x00FF}) << qint64(5)
        << qint64(0x0102 + 0xFFFF + 0x8000 + 0xFF) << 0;
    QTest::newRow("16-bit, nine values (the eight-byte steps and the rest)")
        << Framing::Word16 << words({1, 2, 3, 4, 5, 6, 7, 0xABCD, 9}) << qint64(9)
        << qint64(37 + 0xABCD) << 0;
    QTest::newRow("16-bit, a last half value waits")
        << Framing::Word16 << words({7, 9}) + '\x01' << qint64(2) << qint64(16) << 0;
    QTest::newRow("text, LF") << Framing::TextLines << QByteArray("1\n22\n-3\n") << qint64(3)
                              << qint64(20) << 0;
    QTest::newRow("text, CR LF") << Framing::TextLines << QByteArray("10\r\n20\r\n-5\r\n")
                                 << qint64(3) << qint64(25) << 0;
    QTest::newRow("text, CR") << Framing::TextLines << QByteArray("10\r20\r") << qint64(2)
                              << qint64(30) << 0;
    QTest::newRow("text, mixed ends, an LF CR pair ends an empty line")
        << Framing::TextLines << QByteArray("1\r\n2\r3\n4\n\r5\r\n") << qint64(5) << qint64(15)
        << 1;
    QTest::newRow("text, the other forms of the sample line")
        << Framing::TextLines << QByteArray("  42\r\n$10\nx10\r0x10\n+7\n$FFFFFFFF\n007\n")
        << qint64(7) << qint64(42 + 16 * 3 + 7 - 1 + 7) << 0;
    QTest::newRow("text, bad lines are skipped")
        << Framing::TextLines << QByteArray("12a\n\n42 \n-$10\n2147483648\n\x01\xFF\n7\n")
        << qint64(1) << qint64(7) << 6;
    QTest::newRow("text, the extremes and leading zeros")
        << Framing::TextLines
        << QByteArray("2147483647\n-2147483648\n0000000000042\n-0\n-2147483649\n") << qint64(4)
        << qint64(2147483647LL - 2147483648LL + 42) << 1;
    QTest::newRow("text, 64 bytes are a line, 65 too long")
        << Framing::TextLines
        << QByteArray(62, ' ') + "42\n" + QByteArray(63, ' ') + "42\n" + QByteArray(200, '7') +
               "\r\n5\n"
        << qint64(2) << qint64(47) << 2;
    // Long enough for the conversion many bytes at a time, in blocks of every kind.
    QTest::newRow("text, many blocks of mixed lines")
        << Framing::TextLines
        << QByteArray("1\r\n-22\n$1F\r333\r\n\n  7\n12a\r\n4444444\n55555555\r\n666666666\n")
               .repeated(5)
        << qint64(40) << qint64(3633335075) << 10;
    QTest::newRow("text, plain blocks around a block of other forms")
        << Framing::TextLines
        << QByteArray("12345\r\n").repeated(25) + "-7\nx10\n" + QByteArray("98765\n").repeated(20)
        << qint64(47) << qint64(2283934) << 0;
    {
        // Lines of every length, so that their ends fall on every place of a block, some of
        // another form among them.
        QByteArray stream;
        qint64 sum = 0;
        for (int i = 0; i < 60; ++i) {
            const int digits = i % 8 + 1;
            const qint64 value = QByteArray(digits, '7').toLongLong();
            if (i == 15 || i == 44) {
                stream += "-" + QByteArray(digits, '7');
                sum -= value;
            } else if (i == 30) {
                stream += "x1F";
                sum += 31;
            } else {
                stream += QByteArray(digits, '7');
                sum += value;
            }
            stream += i % 5 == 0 ? "\n" : "\r\n";
        }
        QTest::newRow("text, line ends at every place of a block")
            << Framing::TextLines << stream << qint64(60) << sum << 0;
    }
    QTest::newRow("text, a partial last line is carried")
        << Framing::TextLines << QByteArray("5\n6") << qint64(1) << qint64(5) << 0;
}

void TestSerialPort::decodesEveryCut() {
    QFETCH(Framing, framing);
    QFETCH(QByteArray, stream);
    QFETCH(qint64, count);
    QFETCH(qint64, sum);
    QFETCH(int, bad);
    const ReceiveTotals expected{count, sum};

    std::uint64_t badLines = 0;
    QCOMPARE(decodeInPieces(framing, stream, {}, &badLines), expected);
    QCOMPARE(badLines, std::uint64_t(bad));
    QList<qsizetype> bytes;
    for (qsizetype i = 1; i < stream.size(); ++i)
        bytes.append(i);
    QCOMPARE(decodeInPieces(framing, stream, bytes), expected);
    // Every cut in two and in three, empty reads among them.
    for (qsizetype i = 0; i <= stream.size(); ++i) {
        for (qsizetype j = i; j <= stream.size(); ++j) {
            const ReceiveTotals got = decodeInPieces(framing, stream, {i, j}, &badLines);
            if (got != expected || badLines != std::uint64_t(bad))
                QFAIL(qPrintable(QStringLiteral("cut at %1 and %2: %3 values, sum %4, %5 bad")
                                     .arg(i)
                                     .arg(j)
                                     .arg(got.count)
                                     .arg(got.sum)
                                     .arg(badLines)));
        }
    }
}

void TestSerialPort::sumsPastThirtyTwoBits_data() {
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("sum");

    QByteArray fullScale;
    for (int i = 0; i < 100000; ++i)
        fullScale += words({0xFFFF});
    QTest::newRow("16-bit full scale")
        << Framing::Word16 << fullScale << qint64(100000) << qint64(100000) * 0xFFFF;
    QTest::newRow("text, int32 maximum")
        << Framing::TextLines << QByteArray("2147483647\r\n").repeated(3000) << qint64(3000)
        << qint64(3000) * 2147483647;
    QTest::newRow("text, int32 minimum")
        << Framing::TextLines << QByteArray("-2147483648\n").repeated(3000) << qint64(3000)
        << qint64(3000) * -2147483648LL;
}

void TestSerialPort::sumsPastThirtyTwoBits() {
    QFETCH(Framing, framing);
    QFETCH(QByteArray, stream);
    QFETCH(qint64, count);
    QFETCH(qint64, sum);
    // Reads of an odd size, as a device delivers them.
    QList<qsizetype> cuts;
    for (qsizetype at = 4093; at < stream.size(); at += 4093)
        cuts.append(at);
    QCOMPARE(decodeInPieces(framing, stream, cuts), (ReceiveTotals{count, sum}));
}

void TestSerialPort::dropsHalfValuesAfterAGap_data() {
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("sum");
    QTest::addColumn<int>("dropped");

    QTest::newRow("20 ms later the pair still holds")
        << Framing::Word16 << QList<QByteArray>{"\x01", "\x02"} << QList<int>{0, 20} << qint64(1)
        << qint64(0x0102) << 0;
    QTest::newRow("a stray byte costs one value, then the stream is in step")
        << Framing::Word16 << QList<QByteArray>{"\xAA", words({1, 2}), words({3})}
        << QList<int>{0, 21, 25} << qint64(3) << qint64(6) << 1;
    QTest::newRow("each half value alone after a gap")
        << Framing::Word16 << QList<QByteArray>{words({5}) + '\x01', "\x02", "\x03", "\x04\x05"}
        << QList<int>{0, 30, 60, 61} << qint64(2) << qint64(5 + 0x0304) << 2;
    QTest::newRow("an empty read changes nothing")
        << Framing::Word16 << QList<QByteArray>{"\x01", "", "\x02"} << QList<int>{0, 100, 10}
        << qint64(1) << qint64(0x0102) << 0;
    QTest::newRow("text lines wait for their end")
        << Framing::TextLines << QByteArray("12,3\n").split(',') << QList<int>{0, 5000} << qint64(1)
        << qint64(123) << 0;
}

void TestSerialPort::dropsHalfValuesAfterAGap() {
    QFETCH(Framing, framing);
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<int>, times);
    QFETCH(qint64, count);
    QFETCH(qint64, sum);
    QFETCH(int, dropped);

    SerialDecoder decoder(framing);
    ReceiveTotals totals;
    for (qsizetype i = 0; i < reads.size(); ++i)
        decoder.feed(reads[i].constData(), std::size_t(reads[i].size()), times[i], totals);
    QCOMPARE(totals, (ReceiveTotals{count, sum}));
    QCOMPARE(decoder.dropped(), std::uint64_t(dropped));
}

void TestSerialPort::parsesBitRates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bitRate"); // 0: not a bit rate

    QTest::newRow("115200") << "115200" << qint64(115200);
    QTest::newRow("1") << "1" << qint64(1);
    QTest::newRow("leading zero") << "09600" << qint64(9600);
    QTest::newRow("int32 maximum") << "2147483647" << qint64(2147483647);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("negative") << "-9600" << qint64(0);
    QTest::newRow("plus sign") << "+9600" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("space before") << " 9600" << qint64(0);
    QTest::newRow("space after") << "9600 " << qint64(0);
    QTest::newRow("hexadecimal") << "$1C200" << qint64(0);
    QTest::newRow("a word") << "fast" << qint64(0);
    QTest::newRow("past 32 bits") << "4294967296" << qint64(0);
}

void TestSerialPort::parsesBitRates() {
    QFETCH(QString, text);
    QFETCH(qint64, bitRate);
    QString message;
    qint64 got = 0;
    try {
        got = lumetra::platform::parseBitRate(text);
    } catch (const Exception& failure) {
        message = QString::fromStdString(failure.message());
    }
    QCOMPARE(got, bitRate);
    QCOMPARE(message, bitRate ? QString() : "'" + text + "' is not a valid bit rate");
}

// --- The port ---

void TestSerialPort::readsValuesInOrder_data() {
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<QList<qint64>>("sums");

    QTest::newRow("16-bit") << Framing::Word16
                            << QList<QByteArray>{words({1, 2, 3}), words({0xFFFF}),
                                                 words({0x1234, 0x0001})}
                            << QList<qint64>{3, 1, 2} << QList<qint64>{6, 0xFFFF, 0x1235};
    QTest::newRow("text") << Framing::TextLines
                          << QList<QByteArray>{"1\r\n2\r\n", "-7\r\n", "bad\r\n$10\n"}
                          << QList<qint64>{2, 1, 1} << QList<qint64>{3, -7, 16};
}

// Each piece arrives whole and alone before the next is sent, so the values come in order.
void TestSerialPort::readsValuesInOrder() {
    QFETCH(Framing, framing);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<qint64>, counts);
    QFETCH(QList<qint64>, sums);
    MAKE_DEVICE(device);

    PortReader reader(openPort(device->portName()), framing);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        device->send(pieces[i]);
        QCOMPARE(takeValues(reader, counts[i]), (ReceiveTotals{counts[i], sums[i]}));
    }
    QCOMPARE(reader.bad(), std::uint64_t(framing == Framing::TextLines));
}

void TestSerialPort::discardsWhatWaitedBeforeTheOpen() {
    MAKE_DEVICE(device);
    // Whole lines: a terminal that no one has set up yet holds its input by lines.
    device->send("1000\n2000\n");
    device->settle(10);
    PortReader reader(openPort(device->portName()), Framing::TextLines);
    device->send("7\n");
    QCOMPARE(takeValues(reader, 1), (ReceiveTotals{1, 7}));
}

void TestSerialPort::setsTheLineUp_data() {
    QTest::addColumn<qint64>("bitRate");

    QTest::newRow("9600") << qint64(9600);
    QTest::newRow("115200") << qint64(115200);
    QTest::newRow("2000000") << qint64(2000000);
}

void TestSerialPort::setsTheLineUp() {
    QFETCH(qint64, bitRate);
    MAKE_DEVICE(device);
    const auto port = openPort(device->portName(), bitRate);
    QCOMPARE(device->settings(), QString::number(bitRate) +
                                     " cs8 -parenb -cstopb -crtscts -ixon -ixoff clocal "
                                     "cread -icanon -echo -isig -opost -icrnl");
}

void TestSerialPort::reportsOpenFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    for (const QString& name : TestDevice::missingPorts())
        QTest::newRow(qPrintable("missing " + name))
            << name << "Cannot open port " + name + ": no such port";
    for (const QString& name : TestDevice::otherDevices())
        QTest::newRow(qPrintable("not a port " + name))
            << name << "Cannot open port " + name + ": not a serial port";
    QTest::newRow("no name") << QString() << "Cannot open port: no port name";
}

void TestSerialPort::reportsOpenFailures() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QCOMPARE(failureOf(name), message);
}

void TestSerialPort::refusesASecondOpen() {
    MAKE_DEVICE(device);
    const auto first = openPort(device->portName());
    QCOMPARE(failureOf(device->portName()),
             "Cannot open port " + device->portName() + ": in use by another program");
    // The first is still the port's: the failed open (which root makes past the exclusive
    // mark, up to the lock) left the first one's mark alone.
    QVERIFY(device->isExclusive());
    first->writeAll("ok");
    QCOMPARE(device->received(2), QByteArray("ok"));
}

void TestSerialPort::refusesWhatIsNoSerialLine_data() {
    QTest::addColumn<QString>("name");    // "device": the test's pseudo-terminal
    QTest::addColumn<QString>("failure"); // %1: the name as the message shows it

    const QString notSerial = "Cannot open port %1: not a serial port";
    const QString ownTerminal = "Cannot open port %1: it is the terminal the program runs in";
    QTest::newRow("a pseudo-terminal's slave") << "device"
                                               << "<opened>";
    QTest::newRow("/dev/tty") << "/dev/tty" << ownTerminal;
    QTest::newRow("tty, a bare name") << "tty" << ownTerminal;
    QTest::newRow("the program's controlling terminal") << "controlling" << ownTerminal;
    QTest::newRow("/dev/stdin, the standard input a terminal") << "/dev/stdin" << ownTerminal;
    QTest::newRow("ptmx, a bare name") << "ptmx" << notSerial;
    QTest::newRow("/dev/pts/ptmx") << "/dev/pts/ptmx" << notSerial;
    QTest::newRow("/dev/null") << "/dev/null" << notSerial;
    QTest::newRow("a regular file") << "file" << notSerial;
    QTest::newRow("a FIFO") << "fifo" << notSerial;
    QTest::newRow("a folder") << "folder" << notSerial;
    QTest::newRow("a path longer than the system takes")
        << "/dev/" + QString(5000, 'x') << "Cannot open port %1: the name is too long";
    QTest::newRow("one name longer than the system takes")
        << "/dev/" + QString(300, 'x') << "Cannot open port %1: the name is too long";
}

// What is no serial line is refused before it is opened for writing or locked: a FIFO or a
// device of another kind is never set up or taken.
void TestSerialPort::refusesWhatIsNoSerialLine() {
#ifdef Q_OS_WIN
    QSKIP("a COM port's name leads to a serial port or to nothing");
#else
    QFETCH(QString, name);
    QFETCH(QString, failure);
    MAKE_DEVICE(device);
    QTemporaryDir scratch;
    const QString file = scratch.filePath("file");
    QVERIFY(writeSmallFile(file, "1\n"));
    const QString fifo = scratch.filePath("fifo");
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QMap<QString, QString> made = {{"device", device->portName()},
                                         {"file", file},
                                         {"fifo", fifo},
                                         {"folder", scratch.path()},
                                         {"controlling", device->portName()}};
    const QString port = made.value(name, name);
    const QString shown = port.size() > 60 ? port.left(60) + "..." : port;
    if (failure.contains("%1"))
        failure = failure.arg(shown);

    if (name == "controlling") {
        // A child that has the device as its controlling terminal, as a shell started it.
        const QString got = QString::fromUtf8(lumetra::test::inChild([&] {
            if (::setsid() < 0)
                return QByteArray("<no session>");
            const int terminal = ::open(port.toLocal8Bit().constData(), O_RDWR);
            if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0)
                return QByteArray("<no controlling terminal>");
            return failureOf(port).toUtf8();
        }));
        QCOMPARE(got, failure);
        return;
    }
    if (name == "/dev/stdin") {
        // A child whose standard input is the device, as a terminal's program has it.
        const QString got = QString::fromUtf8(lumetra::test::inChild([&] {
            const int terminal =
                ::open(device->portName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            if (terminal < 0 || ::dup2(terminal, 0) != 0)
                return QByteArray("<no standard input>");
            return failureOf(port).toUtf8();
        }));
        QCOMPARE(got, failure);
        return;
    }
    const OpenWatch watch;
    QCOMPARE(failureOf(port), failure);
    if (failure != "<opened>") {
        QCOMPARE(watch.writes(), QStringList());
        QCOMPARE(watch.locks(), 0);
    }
#endif
}

void TestSerialPort::namesTheProgramThatHasThePort_data() {
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("named");

    QTest::newRow("a process of the user has it open") << "open" << true;
    QTest::newRow("a live process's lock file in /run/lock") << "lock file" << true;
    QTest::newRow("a lock file left by a process that has ended") << "stale lock file" << false;
}

void TestSerialPort::namesTheProgramThatHasThePort() {
#ifdef Q_OS_WIN
    QSKIP("Windows does not tell which program has a port: the open fails as another's");
#else
    QFETCH(QString, holder);
    QFETCH(bool, named);
    MAKE_DEVICE(device);
    const QString port = device->portName();
    std::unique_ptr<QProcess> other = sleeper(holder == "open" ? port : QString());
    QVERIFY(other->state() == QProcess::Running);
    qint64 pid = other->processId();
    QString lockFile;
    if (holder != "open") {
        if (holder == "stale lock file") {
            QProcess ended;
            ended.start("true");
            QVERIFY(ended.waitForFinished());
            pid = ended.processId();
            // The number of a process that has ended, unless another took it since.
            if (QDir("/proc/" + QString::number(pid)).exists())
                QSKIP("the ended process's number is taken again");
        }
        // The UUCP convention: LCK.. and the name under /dev/, its slashes as underscores.
        lockFile = "/run/lock/LCK.." + port.mid(5).replace('/', '_');
        if (!writeSmallFile(lockFile, QByteArray::number(pid).rightJustified(10) + "\n"))
            QSKIP("cannot write lock files in /run/lock");
    }
    const QString failure = failureOf(port);
    if (!lockFile.isEmpty())
        QFile::remove(lockFile);
    other->kill();
    other->waitForFinished();
    QCOMPARE(failure, named ? QStringLiteral("Cannot open port %1: in use by another program "
                                             "(sleep, process %2)")
                                  .arg(port)
                                  .arg(pid)
                            : QStringLiteral("<opened>"));
#endif
}

// Serial programs that keep the UUCP convention see the port as taken while it is open; a
// failed open of the same port leaves the holder's file alone.
void TestSerialPort::takesTheLockFileWhileOpen() {
#ifdef Q_OS_WIN
    QSKIP("Windows has no UUCP lock files");
#else
    MAKE_DEVICE(device);
    const QString port = device->portName();
    const QString lockFile = "/run/lock/LCK.." + port.mid(5).replace('/', '_');
    if (::access("/run/lock", W_OK) != 0)
        QSKIP("cannot write lock files in /run/lock");
    const QByteArray mine = QByteArray::number(::getpid()).rightJustified(10) + "\n";
    {
        const auto first = openPort(port);
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mine);
        QCOMPARE(file.permissions() & QFileDevice::WriteOther, QFileDevice::Permissions());
        QCOMPARE(failureOf(port), "Cannot open port " + port + ": in use by another program");
        QVERIFY(QFile::exists(lockFile));
    }
    QVERIFY(!QFile::exists(lockFile));
#endif
}

// The line's settings of before the open come back at the close: a terminal left raw would
// keep a shell on it without echo.
void TestSerialPort::putsTheLineBackAtTheClose() {
#ifdef Q_OS_WIN
    QSKIP("Wine sets a raw line of its own at every open of a COM port, whatever came before");
#endif
    MAKE_DEVICE(device);
    const QString before = device->allSettings();
    {
        PortReader reader(openPort(device->portName(), 9600), Framing::TextLines);
        device->send("5\n");
        QCOMPARE(takeValues(reader, 1), (ReceiveTotals{1, 5}));
        QVERIFY(device->allSettings() != before);
    }
    QCOMPARE(device->allSettings(), before);
}

void TestSerialPort::deniesAnotherUser_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("failure"); // %1: the port, %2: its group (or who has it)

    QTest::newRow("the port's group may use it")
        << 0660 << "Cannot open port %1: access denied; the user must be a member of the group %2";
    QTest::newRow("only its owner may use it") << 0600 << "Cannot open port %1: access denied";
    // The exclusive mark goes with the port: a terminal that outlives the close keeps it.
    QTest::newRow("everyone may use it, after this user's run") << 0666 << "<opened>";
    // The other user learns who has it from the lock file, which all may read.
    QTest::newRow("everyone may use it, during this user's run")
        << 0666 << "Cannot open port %1: in use by another program%2";
}

void TestSerialPort::deniesAnotherUser() {
    QFETCH(int, mode);
    QFETCH(QString, failure);
    MAKE_DEVICE(device);
    QString group;
    QString reason;
    if (!device->restrictTo(mode_t(mode), &group, &reason))
        QSKIP(qPrintable(reason));
    auto run = openPort(device->portName());
    if (!QByteArray(QTest::currentDataTag()).contains("during"))
        run.reset();
    // %2 of a port in use: this process, as its lock file names it where it could write one.
    QString second = group;
#ifndef Q_OS_WIN
    if (failure.contains("in use")) {
        QFile comm("/proc/self/comm");
        QVERIFY(comm.open(QIODevice::ReadOnly));
        second = ::access("/run/lock", W_OK) != 0
                     ? QString()
                     : QStringLiteral(" (%1, process %2)")
                           .arg(QString::fromLocal8Bit(comm.readAll().trimmed()))
                           .arg(::getpid());
    }
#endif
    // Arguments the text does not use are left out, so that Qt has nothing to warn about.
    failure = failure.contains("%2")   ? failure.arg(device->portName(), second)
              : failure.contains("%1") ? failure.arg(device->portName())
                                       : failure;
    QCOMPARE(device->failureOfAnotherUser([](const QString& name) { return failureOf(name); }),
             failure);
}

void TestSerialPort::reopensALostPort_data() {
    QTest::addColumn<bool>("unplug"); // else a read fails and the device stays

    QTest::newRow("unplugged, then back under the same name") << true;
    QTest::newRow("a read that fails, the device still there") << false;
}

// The reader keeps the port's name and bit rate, says once that the port is lost and opens it
// again as soon as it is back, in step from its first value.
void TestSerialPort::reopensALostPort() {
    QFETCH(bool, unplug);
    MAKE_DEVICE(device);
    QTemporaryDir folder;
    const QString name = device->stableName(folder.path());
    PortReader reader(openPort(name, 2000000), Framing::Word16);
    QSignalSpy lost(&reader, &PortReader::lost);
    QSignalSpy back(&reader, &PortReader::back);
    device->send(words({3}));
    QCOMPARE(takeValues(reader, 1), (ReceiveTotals{1, 3}));

    if (unplug) {
        device->unplug();
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
        QVERIFY(reader.isLost());
        QTest::qWait(3 * PortReader::kAbsentRetryMs);
        QCOMPARE(back.size(), 0);
        QString reason;
        QVERIFY2(device->replug(&reason), qPrintable(reason));
    } else {
        lumetra::test::FailingCalls faults;
        faults.fail(lumetra::test::Call::Read, lumetra::test::Failure::IoError);
        device->send(words({4}));
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
    }
    QCOMPARE(lost.at(0).at(0).toString(), "Port " + name + " was lost");
    QTRY_COMPARE_WITH_TIMEOUT(back.size(), 1, 5000);
    QVERIFY(!reader.isLost());
    QVERIFY2(device->settings().startsWith("2000000 cs8 -parenb -cstopb -crtscts"),
             qPrintable(device->settings()));
    // What came around the loss is gone by now (Windows reads, and fails, without waiting for
    // bytes: the value sent during the fault may come after the reopen).
    QTest::qWait(100);
    reader.take();
    device->send(words({0x1234, 0x00FF}));
    QCOMPARE(takeValues(reader, 2), (ReceiveTotals{2, 0x1234 + 0xFF}));
    QCOMPARE(lost.size(), 1);
}

void TestSerialPort::stopsPromptly_data() {
    QTest::addColumn<QString>("doing");

    QTest::newRow("waiting for bytes") << "waiting";
    QTest::newRow("writing to a device that reads nothing") << "writing";
    QTest::newRow("waiting for a lost port to come back") << "lost";
}

void TestSerialPort::stopsPromptly() {
    QFETCH(QString, doing);
    MAKE_DEVICE(device);
    auto reader = std::make_unique<PortReader>(openPort(device->portName()), Framing::TextLines);
    if (doing == "writing") {
        // More than the terminal holds: the write waits for room, up to its bound of 1 s.
        reader->send(std::string(1 << 20, 'x'));
        QTest::qWait(50);
    } else if (doing == "lost") {
        device->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(reader->isLost(), 5000);
    } else {
        QTest::qWait(50);
    }
    QElapsedTimer timer;
    timer.start();
    reader.reset();
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed()) + " ms"));
    // The port is free again at once.
    if (doing != "lost")
        QVERIFY(openPort(device->portName()) != nullptr);
}

void TestSerialPort::sendsBytesExactly_data() {
    QTest::addColumn<bool>("whileReading");

    QTest::newRow("through the open port, while reading") << true;
    QTest::newRow("opened, written and closed") << false;
}

void TestSerialPort::sendsBytesExactly() {
    QFETCH(bool, whileReading);
    MAKE_DEVICE(device);
    // Line ends, flow-control characters and NUL bytes go out as they are.
    const QByteArray bytes("C\x00\r\n\x11\x13\xFF\x7F:123\r", 13);
    if (whileReading) {
        PortReader reader(openPort(device->portName()), Framing::Word16);
        reader.send(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        QCOMPARE(device->received(bytes.size()), bytes);
        reader.send("z");
        QCOMPARE(device->received(1), QByteArray("z"));
    } else {
        openPort(device->portName())
            ->writeAll(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        QCOMPARE(device->received(bytes.size()), bytes);
    }
}

// Bytes that cannot leave within the write's bound are reported; the port is not lost for it.
void TestSerialPort::aWriteThatTimesOutKeepsReading() {
    MAKE_DEVICE(device);
    PortReader reader(openPort(device->portName()), Framing::TextLines);
    QSignalSpy failed(&reader, &PortReader::writeFailed);
    QSignalSpy lost(&reader, &PortReader::lost);
    // More than the terminal holds while the other end reads nothing.
    reader.send(std::string(1 << 20, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
    QCOMPARE(failed.at(0).at(0).toString(), "Cannot write to port " + device->portName());
    device->send("8\n");
    QCOMPARE(takeValues(reader, 1), (ReceiveTotals{1, 8}));
    QCOMPARE(lost.size(), 0);
}

void TestSerialPort::listsThePortsOfTheMachine() {
    const QStringList ports = lumetra::platform::availablePorts();
    qInfo() << "ports of this machine:" << ports;
    QStringList sorted = ports;
    sorted.sort();
    sorted.removeDuplicates();
    QCOMPARE(ports, sorted);
    for (const QString& port : ports)
        QVERIFY2(TestDevice::looksLikeAPort(port), qPrintable(port));
}

QTEST_MAIN(TestSerialPort)
#include "tst_serial_port.moc"
