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

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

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

// The data tables hold their cells as meta-typed values, so addColumn and QFETCH need Framing to
// be known to the meta-type system.
Q_DECLARE_METATYPE(Framing)

namespace lumetra::platform {
// QCOMPARE finds this by argument-dependent lookup, which is why it stands in the namespace of
// ReceiveTotals. The test library frees the returned text, so it must come from QTest::toString
// and not point into a local buffer.
char* toString(const ReceiveTotals& totals) {
    return QTest::toString(QStringLiteral("%1 values, sum %2").arg(totals.count).arg(totals.sum));
}
} // namespace lumetra::platform

namespace {

// Feeds the stream to a fresh decoder in pieces that end at the given cuts. The cuts are byte
// positions in ascending order and may repeat: for a stream of 6 bytes, {2, 2} gives reads of 2, 0
// and 4 bytes. A cut smaller than the one before would make the length negative and turn it into a
// huge size_t.
ReceiveTotals decodeInPieces(Framing framing, const QByteArray& stream, QList<qsizetype> cuts,
                             std::uint64_t* bad = nullptr) {
    SerialDecoder decoder(framing);
    ReceiveTotals totals;
    qsizetype from = 0;
    // The end of the stream is the last cut, so an empty list means one read of the whole. The
    // list is a copy, and the caller's stays as it was.
    cuts.append(stream.size());
    for (const qsizetype cut : cuts) {
        // The time stays 0 for the whole stream, so the rule about gaps between reads plays no
        // part here; dropsHalfValuesAfterAGap covers it.
        decoder.feed(stream.constData() + from, std::size_t(cut - from), 0, totals);
        from = cut;
    }
    if (bad)
        *bad = decoder.bad();
    return totals;
}

// Builds a 16-bit stream with the high byte first: 0x0102 becomes the bytes 01 02. Values must lie
// in 0 to 0xFFFF, as higher bits are lost in the casts.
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
    // The results of take() are added up, so the sum comes out right only if a take hands over
    // just what arrived since the one before. A timeout is not reported here: the totals come back
    // short and the caller's QCOMPARE shows it.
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
    // One more take after a pause catches surplus values. Without it, a reader that delivered a
    // value twice could still pass, since the loop stops as soon as count is reached.
    const ReceiveTotals more = reader.take();
    totals.count += more.count;
    totals.sum += more.sum;
    return totals;
}

// A device silent for a pause after the open: its first line is known whole.
void pauseAfterTheOpen() {
    QTest::qWait(int(2 * SerialDecoder::kPauseMs));
}

// The caller owns the port, and dropping the pointer closes it. Cases that need the port to stay
// open must therefore keep the result in a variable. A failed open throws an Exception, which
// failureOf turns into text.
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

// How a device delivers its stream: each read with how long the line was seen silent before it.
struct Read {
    QByteArray bytes;
    int quietMs = 0;
};
using Reads = QList<Read>;

enum class Shape { Constant1000, Constant65535, Constant513, Sawtooth, SlowSine, Noise };
enum class Pace { Continuous, Every2Ms, Every50Ms };
enum class Upset { None, StartOneByteIn, StrayByte, StrayByteBeforeAValue, StallLikeAPause };

std::vector<int> valuesOf(Shape shape, int n) {
    std::vector<int> values;
    std::uint32_t noise = 12345;
    for (int i = 0; i < n; ++i) {
        switch (shape) {
        case Shape::Constant1000:
            values.push_back(1000);
            break;
        case Shape::Constant65535:
            values.push_back(65535);
            break;
        case Shape::Constant513:
            values.push_back(513);
            break;
        case Shape::Sawtooth: // an ADC's 0..1023, one step a value
            values.push_back(i % 1024);
            break;
        case Shape::SlowSine:
            values.push_back(int(std::lround(511.5 + 511.5 * std::sin(i * 2 * M_PI / 500))));
            break;
        case Shape::Noise:
            noise = noise * 1103515245u + 12345u;
            values.push_back(int(noise >> 16));
            break;
        }
    }
    return values;
}

// The values as a device sends them, upset at value `at`; a continuous stream comes in reads
// of sizes that fall on every byte of a value, a paced one a value a read.
Reads deliver(const std::vector<int>& values, Pace pace, Upset upset, int at) {
    const int quiet = pace == Pace::Every2Ms ? 2 : pace == Pace::Every50Ms ? 50 : 0;
    QList<QByteArray> pieces;
    for (int i = 0; i < int(values.size()); ++i) {
        QByteArray value = words({values[i]});
        if (i == at && upset == Upset::StrayByte)
            pieces.append(QByteArray("\x5A"));
        if (i == at && upset == Upset::StrayByteBeforeAValue)
            value.prepend('\x5A');
        pieces.append(value);
    }
    if (upset == Upset::StartOneByteIn)
        pieces.front().remove(0, 1);
    Reads reads;
    if (pace != Pace::Continuous) {
        for (const QByteArray& piece : pieces)
            reads.append({piece, quiet});
        return reads;
    }
    const QByteArray stream = pieces.join();
    int size = 1;
    for (qsizetype from = 0; from < stream.size(); from += size, size = size % 37 + 2)
        reads.append({stream.mid(from, size), 0});
    if (upset == Upset::StallLikeAPause) {
        // The program stopped while it waited for a value's second byte, so the wait seems a
        // pause of the device: the read that ends the stall begins in the middle of a value.
        for (qsizetype r = 0, bytes = 0; r < reads.size(); bytes += reads[r++].bytes.size())
            if (bytes >= 2 * at && bytes % 2 == 1) {
                reads[r].quietMs = 100;
                break;
            }
    }
    return reads;
}

std::vector<int> decodeReads(SerialDecoder& decoder, const Reads& reads) {
    ReceiveTotals totals;
    std::vector<std::int32_t> values;
    for (const Read& read : reads)
        decoder.feed(read.bytes.constData(), std::size_t(read.bytes.size()), read.quietMs, totals,
                     &values);
    if (totals.count != qint64(values.size()))
        return {-1};
    return {values.begin(), values.end()};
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

Q_DECLARE_METATYPE(Shape)
Q_DECLARE_METATYPE(Pace)
Q_DECLARE_METATYPE(Upset)

class TestSerialPort : public QObject {
    Q_OBJECT

private slots:
    void decodesEveryCut_data();
    void decodesEveryCut();
    void sumsPastThirtyTwoBits_data();
    void sumsPastThirtyTwoBits();
    void findsTheStep_data();
    void findsTheStep();
    void keepsOnlyAWholeFirstLine_data();
    void keepsOnlyAWholeFirstLine();
    void parsesBitRates_data();
    void parsesBitRates();

    void readsValuesInOrder_data();
    void readsValuesInOrder();
    void discardsWhatWaitedBeforeTheOpen();
    void findsTheStepThroughThePort_data();
    void findsTheStepThroughThePort();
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
    // The expected figures belong to the stream as a whole, whatever the cuts. Here bad counts the
    // lines refused; they add nothing to count or sum.
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("sum");
    QTest::addColumn<int>("bad");

    // The words are unsigned: 0xFFFF adds 65535 and not -1, and 0x8000 adds 32768.
    QTest::newRow("16-bit, high byte first")
        << Framing::Word16 << words({0x0102, 0xFFFF, 0, 0x8000, 0x00FF}) << qint64(5)
        << qint64(0x0102 + 0xFFFF + 0x8000 + 0xFF) << 0;
    // Nine words are 18 bytes, two steps of eight and a rest of two. 0xABCD is the last value of
    // the second step and 9 is the rest; 1 to 7 and 9 make the 37.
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
    // CR LF is one line end, but LF CR is two: after "4\n" the CR closes an empty line, which
    // counts as the one bad line. A CR and LF split between two reads must still count as one end.
    QTest::newRow("text, mixed ends, an LF CR pair ends an empty line")
        << Framing::TextLines << QByteArray("1\r\n2\r3\n4\n\r5\r\n") << qint64(5) << qint64(15)
        << 1;
    // $, x and 0x all mark hexadecimal, so three lines give 16. $FFFFFFFF is taken as the 32 bits
    // of a signed value, which is -1. Leading spaces, a plus sign and leading zeros are accepted.
    QTest::newRow("text, the other forms of the sample line")
        << Framing::TextLines << QByteArray("  42\r\n$10\nx10\r0x10\n+7\n$FFFFFFFF\n007\n")
        << qint64(7) << qint64(42 + 16 * 3 + 7 - 1 + 7) << 0;
    // The six refused are a trailing letter, an empty line, a trailing space, a sign before
    // hexadecimal, one past the int32 maximum, and bytes that are no digits. The 7 at the end
    // shows that decoding goes on after them.
    QTest::newRow("text, bad lines are skipped")
        << Framing::TextLines << QByteArray("12a\n\n42 \n-$10\n2147483648\n\x01\xFF\n7\n")
        << qint64(1) << qint64(7) << 6;
    // The two extremes add up to -1 and the 42 makes it 41; -0 counts as a value of 0. Only
    // -2147483649, one below the minimum, is bad.
    QTest::newRow("text, the extremes and leading zeros")
        << Framing::TextLines
        << QByteArray("2147483647\n-2147483648\n0000000000042\n-0\n-2147483649\n") << qint64(4)
        << qint64(2147483647LL - 2147483648LL + 42) << 1;
    // The line end is not part of the length: 62 spaces and "42" make 64 bytes and pass, 63 spaces
    // make 65 and fail. The line of 200 digits counts as one bad line however it is cut, and the 5
    // after it is read, giving 42 + 5 = 47.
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
    // The 25 lines of 12345 give 308625, -7 and x10 together give 9, and the 20 lines of 98765
    // give 1975300.
    QTest::newRow("text, plain blocks around a block of other forms")
        << Framing::TextLines
        << QByteArray("12345\r\n").repeated(25) + "-7\nx10\n" + QByteArray("98765\n").repeated(20)
        << qint64(47) << qint64(2283934) << 0;
    {
        // Lines of every length, so that their ends fall on every place of a block, some of
        // another form among them.
        QByteArray stream;
        qint64 sum = 0;
        // Lengths run from one to eight digits and start over. The odd lines out are -77777777 at
        // i = 15, x1F at i = 30 and -77777 at i = 44. The expected sum is built along with the
        // stream, so a change to a line must change both.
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
            // Mixing one-byte and two-byte ends shifts the later lines further against the blocks
            // than the digit counts alone would.
            stream += i % 5 == 0 ? "\n" : "\r\n";
        }
        QTest::newRow("text, line ends at every place of a block")
            << Framing::TextLines << stream << qint64(60) << sum << 0;
    }
    // The unfinished 6 is neither a value nor a bad line, since its next digit may still come.
    QTest::newRow("text, a partial last line is carried")
        << Framing::TextLines << QByteArray("5\n6") << qint64(1) << qint64(5) << 0;
}

// Decodes the stream in one read, then byte by byte, then with every pair of cuts. A stream of n
// bytes has (n + 1)(n + 2) / 2 such pairs, each decoded from the start, so the rows must stay
// short; the long streams are in sumsPastThirtyTwoBits.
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
        // Starting j at i gives an empty middle read when both are equal, and an i of 0 or a j at
        // the end gives an empty first or last one.
        for (qsizetype j = i; j <= stream.size(); ++j) {
            const ReceiveTotals got = decodeInPieces(framing, stream, {i, j}, &badLines);
            // A plain comparison with QFAIL names the two cuts that broke the result, which
            // QCOMPARE would not show.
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

    // 100000 times 65535 is 6553500000, more than 32 bits hold, so a 32-bit sum would wrap. The
    // text rows pass that limit in both directions.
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
    // 4093 is odd, so the first 16-bit read ends after 2046 words and a half. The text lines here
    // are 12 bytes long, and 4093 is 341 lines and one byte, so each cut falls one byte further
    // into a line than the last.
    for (qsizetype at = 4093; at < stream.size(); at += 4093)
        cuts.append(at);
    QCOMPARE(decodeInPieces(framing, stream, cuts), (ReceiveTotals{count, sum}));
}

// Whatever the phase at the start, after a stray byte and after a stall, the values are read
// in step again within `cost` values of the upset, and stay so.
void TestSerialPort::findsTheStep_data() {
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<Pace>("pace");
    QTest::addColumn<Upset>("upset");
    QTest::addColumn<int>("cost");

    const int window = SerialDecoder::kStepWindowBytes / 2;
    const struct {
        const char* name;
        Shape shape;
    } shapes[] = {{"1000", Shape::Constant1000},
                  {"65535", Shape::Constant65535},
                  {"sawtooth 0..1023", Shape::Sawtooth},
                  {"slow sine 0..1023", Shape::SlowSine}};
    const struct {
        const char* name;
        Pace pace;
        Upset upset;
        int cost;
    } cases[] = {
        {"continuous, in step", Pace::Continuous, Upset::None, 0},
        {"continuous, start 1 byte into a value", Pace::Continuous, Upset::StartOneByteIn, window},
        {"continuous, stray byte", Pace::Continuous, Upset::StrayByte, window},
        {"continuous, a stall taken for a pause", Pace::Continuous, Upset::StallLikeAPause, window},
        {"every 2 ms, start 1 byte into a value", Pace::Every2Ms, Upset::StartOneByteIn, window},
        {"every 2 ms, stray byte", Pace::Every2Ms, Upset::StrayByte, window},
        {"every 50 ms, start 1 byte into a value", Pace::Every50Ms, Upset::StartOneByteIn, 1},
        {"every 50 ms, stray byte", Pace::Every50Ms, Upset::StrayByte, 1},
        {"every 50 ms, stray byte before a value", Pace::Every50Ms, Upset::StrayByteBeforeAValue,
         1},
    };
    for (const auto& s : shapes)
        for (const auto& c : cases)
            QTest::addRow("%s, %s", s.name, c.name) << s.shape << c.pace << c.upset << c.cost;
    // No votes either way: read in the step it began in, never moved by chance.
    QTest::newRow("513, continuous, in step")
        << Shape::Constant513 << Pace::Continuous << Upset::None << 0;
    QTest::newRow("noise over the whole range, continuous, in step")
        << Shape::Noise << Pace::Continuous << Upset::None << 0;
}

void TestSerialPort::findsTheStep() {
    QFETCH(Shape, shape);
    QFETCH(Pace, pace);
    QFETCH(Upset, upset);
    QFETCH(int, cost);

    const int n = shape == Shape::Noise ? 50000 : 600;
    const int at = upset == Upset::StartOneByteIn ? 0 : 200;
    const std::vector<int> sent = valuesOf(shape, n);
    SerialDecoder decoder(Framing::Word16, true);
    const std::vector<int> got = decodeReads(decoder, deliver(sent, pace, upset, at));
    // Whatever the upset cost, the values from `cost` after it on are the values sent.
    const std::size_t tail = std::size_t(n - at - cost - 1);
    QVERIFY2(got.size() >= tail && got.size() <= sent.size() + 1,
             qPrintable(QStringLiteral("%1 values").arg(got.size())));
    const std::vector<int> wanted(sent.end() - tail, sent.end());
    const std::vector<int> last(got.end() - tail, got.end());
    if (last != wanted) {
        const auto wrong = std::mismatch(last.rbegin(), last.rend(), wanted.rbegin()).first;
        QFAIL(qPrintable(QStringLiteral("value %1 from the end reads %2 for %3")
                             .arg(wrong - last.rbegin())
                             .arg(*wrong)
                             .arg(*(wanted.rbegin() + (wrong - last.rbegin())))));
    }
    if (upset == Upset::None)
        QCOMPARE(decoder.stepChanges(), std::uint64_t(0));
}

// The open may cut the device's first line anywhere: that line is kept only when it is known
// whole, so the first value is never the tail of a number.
void TestSerialPort::keepsOnlyAWholeFirstLine_data() {
    QTest::addColumn<int>("cut");     // the bytes of the first line that went before the open
    QTest::addColumn<int>("quietMs"); // the silence seen before the first read
    QTest::addColumn<int>("count");

    const QByteArray line("1023\r\n");
    // Nine lines follow the first in every case; the first counts only when known whole.
    for (int cut = 0; cut < line.size(); ++cut)
        QTest::addRow("cut at byte %d", cut) << cut << 0 << 9;
    QTest::newRow("after a pause: the line began after the open") << 0 << 30 << 10;
    QTest::newRow("a short silence tells nothing") << 0 << 19 << 9;
}

void TestSerialPort::keepsOnlyAWholeFirstLine() {
    QFETCH(int, cut);
    QFETCH(int, quietMs);
    QFETCH(int, count);
    const QByteArray stream = QByteArray("1023\r\n").repeated(10).mid(cut);
    for (qsizetype first = 1; first <= stream.size(); ++first) {
        SerialDecoder decoder(Framing::TextLines, true);
        const std::vector<int> got =
            decodeReads(decoder, {{stream.left(first), quietMs}, {stream.mid(first), 0}});
        QCOMPARE(got, std::vector<int>(std::size_t(count), 1023));
        QCOMPARE(decoder.bad(), std::uint64_t(0));
    }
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
    // This is 2 to the power of 32, which would become 0 if cut to 32 bits; it must be refused and
    // not wrapped.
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
    // When parsing throws, got keeps its 0 and matches the table. The message check then tells a
    // refusal from a 0 that was simply returned.
    QCOMPARE(got, bitRate);
    QCOMPARE(message, bitRate ? QString() : "'" + text + "' is not a valid bit rate");
}

// --- The port ---

void TestSerialPort::readsValuesInOrder_data() {
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<QList<qint64>>("sums");

    // The last piece adds up to 0x1234 + 1 = 0x1235. Counts and sums are per piece, not running
    // totals.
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
    pauseAfterTheOpen();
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
    pauseAfterTheOpen();
    device->send("7\n");
    QCOMPARE(takeValues(reader, 1), (ReceiveTotals{1, 7}));
}

void TestSerialPort::findsTheStepThroughThePort_data() {
    QTest::addColumn<Upset>("upset");
    QTest::newRow("start 1 byte into a value") << Upset::StartOneByteIn;
    QTest::newRow("a stray byte") << Upset::StrayByte;
}

// The device at the other end sends without pause, as a board's loop does; the reader hands
// every value over in order.
void TestSerialPort::findsTheStepThroughThePort() {
    QFETCH(Upset, upset);
    MAKE_DEVICE(device);
    const int n = 2000;
    const int at = upset == Upset::StartOneByteIn ? 0 : 1000;
    const std::vector<int> sent = valuesOf(Shape::SlowSine, n);
    QByteArray stream;
    for (const Read& read : deliver(sent, Pace::Continuous, upset, at))
        stream += read.bytes;
    PortReader reader(openPort(device->portName()), Framing::Word16,
                      lumetra::platform::Delivery::EveryValue);
    device->send(stream);
    std::vector<std::int32_t> got;
    QElapsedTimer waited;
    waited.start();
    while (got.size() < std::size_t(n - at - 1 - 32) && waited.elapsed() < 5000) {
        QTest::qWait(5);
        reader.takeEveryValue(got);
    }
    QTest::qWait(20);
    reader.takeEveryValue(got);
    const std::size_t tail = std::size_t(n - at - SerialDecoder::kStepWindowBytes / 2 - 1);
    QVERIFY2(got.size() >= tail, qPrintable(QString::number(got.size())));
    QVERIFY(
        std::equal(got.end() - std::ptrdiff_t(tail), got.end(), sent.end() - std::ptrdiff_t(tail)));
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
    // The port must stay open while the device reads the settings back, hence the variable.
    const auto port = openPort(device->portName(), bitRate);
    // In words: eight data bits, no parity, one stop bit, no hardware or software flow control,
    // and raw input and output without echo, signals or changed line ends. Without these the
    // terminal would swallow or alter some of the bytes that sendsBytesExactly sends.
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
        // The line end first: a first line with nothing before it may be one the open cut.
        device->send("\n5\n");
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
    // The second byte is NUL, so both branches pass the length along; taken as a C string the
    // bytes would end after the C.
    if (whileReading) {
        PortReader reader(openPort(device->portName()), Framing::Word16);
        reader.send(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        QCOMPARE(device->received(bytes.size()), bytes);
        // Besides showing that a second send works, this would reveal a surplus byte after the
        // first thirteen, which would arrive in place of the z.
        reader.send("z");
        QCOMPARE(device->received(1), QByteArray("z"));
    } else {
        // The port is a temporary and closes at the end of this statement, before the device
        // reads, so the bytes must outlive the close.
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
    // The line end first: the reader wrote all along and saw no pause before the first line.
    device->send("\n8\n");
    QCOMPARE(takeValues(reader, 1), (ReceiveTotals{1, 8}));
    QCOMPARE(lost.size(), 0);
}

void TestSerialPort::listsThePortsOfTheMachine() {
    const QStringList ports = lumetra::platform::availablePorts();
    qInfo() << "ports of this machine:" << ports;
    // Comparing with a sorted copy without duplicates checks order and uniqueness at once. The
    // order is that of plain text, so COM10 comes before COM2. A machine without ports gives an
    // empty list, which passes.
    QStringList sorted = ports;
    sorted.sort();
    sorted.removeDuplicates();
    QCOMPARE(ports, sorted);
    for (const QString& port : ports)
        QVERIFY2(TestDevice::looksLikeAPort(port), qPrintable(port));
}

// Creates the application object that the waits and signals need. The moc output is included after
// it because a class with Q_OBJECT in a source file needs its generated code in the same file.
QTEST_MAIN(TestSerialPort)
#include "tst_serial_port.moc"
