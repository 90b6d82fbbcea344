// "Save image" through the window: the PNG file it leaves in the program's folder, its name
// from the clock, its pixels against what the window shows, and its failures.

#include "form_fixture.h"
#include "limited_child.h"
#include "series_support.h"
#include "snapshot_clock.h"
#include "system_faults.h"
#include "test_support.h"

#include "files/snapshot.h"
#include "platform/chart/chart.h"
#include "platform/widgets/label.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/timer.h"
#include "plot/statistics.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTest>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumetra;
using lumetra::test::FormFixture;
using test::FixedClock;

namespace {

// The picture is two columns wider than the area copied from the window: columns 0 to 1014 show
// the window, and columns 1015 and 1016 stay white. Tests therefore compare the two parts
// separately.
constexpr int PictureWidth = 1017;
constexpr int PictureHeight = 610;
constexpr int CopiedWidth = 1015; // the client width less one

// Day, month, hour, minute and second are all single digits, so the expected name also checks that
// each is padded to two.
const QDateTime FifthOfMarch(QDate(2026, 3, 5), QTime(9, 7, 2));
const QString FifthOfMarchName = QStringLiteral("05-03-2026_09-07-02.png");

// Sets the default locale for a scope and puts the old one back at its end, so a row's language
// does not leak into later tests. Copying is deleted because a copy would restore the locale a
// second time, at another moment.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(old_); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    // A default-constructed QLocale is the default at that moment. The member is initialised
    // before the constructor's body sets the new default, so it holds the earlier one.
    QLocale old_;
};

// A window on screen with a few readings plotted, without the start-up messages.
TForm1& shownForm(FormFixture& fx) {
    // The values run from 0 to 289 in jumps of 37, wrapping at 290: 0, 37, 74 and so on, with 296
    // becoming 6. They fit the default axis of 0 to 300 and give a line with many steep parts.
    QByteArray demo;
    for (int i = 0; i < 400; ++i)
        demo += QByteArray::number((i * 37) % 290) + "\n";
    fx.write("demo.csv", demo);
    TForm1& f = fx.create();
    fx.errors.clear();
    f.StartButtonClick(&f);
    // The timer's handler is called directly, so 300 readings are plotted without waiting for real
    // ticks. demo.csv has 400, so the data does not run out on the way.
    for (int i = 0; i < 300; ++i)
        f.PTimerTimer(&f);
    f.StopButtonClick(&f);
    f.show();
    // Several tests compare the picture with a grab of the screen, which needs a window that has
    // really been drawn. If it is not exposed, the warning explains the pixel differences that may
    // follow.
    if (!QTest::qWaitForWindowExposed(&f))
        qWarning("window not exposed");
    QTest::qWait(20); // let pending repaints reach the screen
    return f;
}

// Looks in the current folder and includes hidden files, so a leftover under another name ending
// in .png would be noticed.
QStringList pngFiles() {
    return QDir::current().entryList({"*.png"}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Hidden entries are listed too, so a temporary file left behind makes a comparison fail. The
// order is by name, which puts a picture's leading digit before "demo.csv".
QStringList folderEntries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The type is the four letters and data is the content alone; the length and the CRC are checked
// while splitting and not kept.
struct Chunk {
    QByteArray type;
    QByteArray data;
};

// Bytes are read as unsigned char so that values from 0x80 up do not turn negative, and widened
// before the shift so that the top byte cannot run into a sign bit. The bytes 00 00 03 F9 give 3 *
// 256 + 249 = 1017.
std::uint32_t bigEndian32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
           std::uint32_t{b[3]};
}

// The chunks after the signature; empty with a reason when the file is not well formed.
QList<Chunk> chunksOf(const QByteArray& file, QString& problem) {
    QList<Chunk> chunks;
    if (!file.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) {
        problem = "no signature";
        return {};
    }
    // A chunk is four bytes of length, four of type, the data and four of CRC, so it takes 12
    // bytes more than its data. IHDR starts at 8 with 13 bytes of data, and the next chunk
    // therefore starts at 33.
    for (qsizetype at = 8; at < file.size();) {
        if (file.size() - at < 12) {
            problem = "truncated at " + QString::number(at);
            return {};
        }
        const qsizetype length = bigEndian32(file.constData() + at);
        // The first check leaves at least 12 bytes, so this difference cannot be negative.
        // Comparing what remains with the length keeps a wrong length from leading the CRC step
        // beyond the end of the data.
        if (file.size() - at - 12 < length) {
            problem = "truncated at " + QString::number(at);
            return {};
        }
        // The CRC covers the type and the data but not the length field, hence the start at 4 and
        // the 4 added to the length.
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(file.constData() + at + 4), uInt(length + 4));
        if (crc != bigEndian32(file.constData() + at + 8 + length)) {
            problem = "bad CRC at " + QString::number(at);
            return {};
        }
        chunks.append({file.mid(at + 4, 4), file.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// The whole zlib stream inflated; empty unless it ends exactly at the end of its input.
QByteArray inflated(const QByteArray& stream, qsizetype expected) {
    QByteArray out(expected + 1, '\0'); // a spare byte shows data beyond the rows
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // One call must do everything: reach the end of the stream, leave no input over and yield
    // exactly the expected size. One byte too many would fill the spare byte and make total_out
    // expected + 1, and bytes after the stream would remain in avail_in.
    const bool whole = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0 &&
                       qsizetype(z.total_out) == expected;
    inflateEnd(&z);
    return whole ? out.left(expected) : QByteArray();
}

// The file's pixels as libpng reads them.
QImage decoded(const QByteArray& file) {
    // Decoding with libpng gives a reading of the file that does not rest on the chunk checks
    // above. A null image is returned on failure, and its size then fails the caller's comparison.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.constData(), std::size_t(file.size())))
        return {};
    // libpng converts palettes and low depths to 8-bit RGB here, so pictures of all depths can be
    // compared pixel by pixel in the same way.
    image.format = PNG_FORMAT_RGB;
    QImage out(int(image.width), int(image.height), QImage::Format_RGB888);
    // QImage pads its rows to a multiple of four bytes: 1017 pixels take 3051 bytes, but a row
    // takes 3052. The row length is passed on so that libpng steps over the padding.
    if (!png_image_finish_read(&image, nullptr, out.bits(), int(out.bytesPerLine()), nullptr)) {
        png_image_free(&image);
        return {};
    }
    return out;
}

// Brings grabs and renderings to the format of decoded(), without alpha, so that a difference in
// pixel values is a difference in visible colour.
QImage opaque(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB888);
}

// What the screen shows of the window's client area.
QImage screenGrab(TForm1& f) {
    return opaque(f.screen()->grabWindow(f.winId()).toImage());
}

// The first pixel where two images differ within the area, or an empty text.
QString firstDifference(const QImage& a, const QImage& b, const QRect& area) {
    // Goes row by row, so the position reported is the topmost difference and the leftmost in its
    // row. The area has to lie inside both images. The colours appear as eight hexadecimal digits,
    // alpha first.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("at %1,%2: %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return {};
}

bool allWhite(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

// Permission bits mean nothing to root. As root, runs the current row again in a fresh
// process of this program as an ordinary user of this run's own and returns what it reported
// (empty when it passed); otherwise returns nothing and the row runs here. (A fork alone would
// not do: the forked child has lost the painting threads it would wait for.)
std::optional<QString> rerunUnprivileged() {
    if (::geteuid() != 0)
        return std::nullopt;
    QString reason;
    const QString user = test::runUser("second", &reason);
    return user.isEmpty() ? reason : test::runLimited({}, user, 60000);
}

// The depth that snapshots take for the window's screen while the guard lives.
class FixedDisplayDepth {
public:
    // The function installed ignores the widget and answers with the same number of bits for any
    // screen. Installing it returns the function used before, which the destructor puts back.
    explicit FixedDisplayDepth(int bits)
        : old_(setSnapshotDisplayDepth([bits](const QWidget&) { return bits; })) {}
    ~FixedDisplayDepth() { setSnapshotDisplayDepth(old_); }
    FixedDisplayDepth(const FixedDisplayDepth&) = delete;
    FixedDisplayDepth& operator=(const FixedDisplayDepth&) = delete;

private:
    SnapshotDisplayDepth old_;
};

} // namespace

// Most slots follow one path: shownForm() plots readings in a visible window, FixedClock settles
// the file name, ImgButton is clicked, and the file is read back and taken apart by chunksOf() or
// decoded(). The clock has to be set before the click, because the name is made from it. The
// guards for clock, locale and depth last for their scope, so nothing carries over into the next
// slot.
class TestSnapshot : public QObject {
    Q_OBJECT

private slots:
    void writesThePngLayout();
    void pictureIsTheWindowAsShown();
    void nameFromTheClock_data();
    void nameFromTheClock();
    void twoSnapshotsInOneSecondLeaveOne();
    void snapshotOfEmptyChart();
    void snapshotDuringRunLeavesItGoing();
    void cannotCreateFile_data();
    void cannotCreateFile();
    void writeFailingPartWayLeavesNoFile();
    void pictureTakesTheScreensDepth_data();
    void pictureTakesTheScreensDepth();
    void saveImageUnderLimits_data();
    void saveImageUnderLimits();
    void widenedSeriesLooksTheSame_data();
    void widenedSeriesLooksTheSame();
};

// Also run under a screen scale factor of 2 (see CMakeLists.txt): the picture keeps the
// chart's size in pixels.
void TestSnapshot::writesThePngLayout() {
    FormFixture fx;
    TForm1& f = shownForm(fx);
    FixedClock clock(FifthOfMarch);
    f.ImgButton->click();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(pngFiles(), QStringList{FifthOfMarchName});
    const QByteArray file = test::readFile(fx.path(FifthOfMarchName));

    QString problem;
    const QList<Chunk> chunks = chunksOf(file, problem);
    QVERIFY2(!chunks.isEmpty(), qPrintable(problem));
    QByteArrayList types;
    QByteArray stream;
    for (int i = 0; i < chunks.size(); ++i) {
        types << chunks[i].type;
        // An IDAT followed by another one must be full, with 65535 bytes of data; just the last
        // may be shorter. The data of all of them is joined, because the chunks are slices of one
        // stream.
        if (chunks[i].type == "IDAT") {
            stream += chunks[i].data;
            if (chunks[i + 1].type == "IDAT")
                QCOMPARE(chunks[i].data.size(), 65535);
        }
    }
    // The expected list has as many entries as the file has chunks, with IHDR first, IEND last and
    // IDAT everywhere between. Any additional kind of chunk, such as a text or a resolution, would
    // fail the comparison.
    QByteArrayList expectedTypes{"IHDR"};
    for (int i = 1; i < types.size() - 1; ++i)
        expectedTypes << "IDAT";
    expectedTypes << "IEND";
    QCOMPARE(types, expectedTypes);
    QVERIFY(types.size() >= 3);

    // Width, height, depth 8, truecolour, compression 0, filter 0, no interlace.
    const QByteArray ihdr = chunks[0].data;
    QCOMPARE(ihdr.size(), 13);
    QCOMPARE(bigEndian32(ihdr.constData()), std::uint32_t(PictureWidth));
    QCOMPARE(bigEndian32(ihdr.constData() + 4), std::uint32_t(PictureHeight));
    QCOMPARE(ihdr.mid(8), QByteArray("\x08\x02\x00\x00\x00", 5));
    QVERIFY(chunks.last().data.isEmpty());

    // One zlib stream: deflate, 32 KiB window, the level bits of levels 7 to 9, no dictionary.
    QVERIFY(stream.size() >= 2);
    QCOMPARE(quint8(stream[0]), quint8(0x78));
    // Shifting by 5 leaves the two level bits and the dictionary bit. For a second byte of 0xDA,
    // binary 11011010, the result is 110: level 3, no dictionary.
    QCOMPARE(quint8(stream[1]) >> 5, 0b110); // FLEVEL 3, FDICT 0
    // zlib requires the two header bytes, read as one number, to be a multiple of 31. 0x78DA is
    // 30938, which is 31 * 998.
    QCOMPARE((quint8(stream[0]) * 256 + quint8(stream[1])) % 31, 0);
    // Each row is a filter byte and three bytes per pixel: 1 + 3 * 1017 = 3052. The 610 rows make
    // 1861720 bytes, which the stream has to give exactly.
    const qsizetype rowSize = 1 + 3 * PictureWidth;
    const QByteArray rows = inflated(stream, rowSize * PictureHeight);
    QVERIFY(!rows.isEmpty());
    // The first byte of a row names its filter. 1 is Sub, where each byte is stored as its
    // difference from the same channel of the pixel to its left.
    for (int y = 0; y < PictureHeight; ++y)
        QVERIFY2(rows[y * rowSize] == 1, qPrintable(QString("row %1").arg(y)));

    const QImage picture = decoded(file);
    QCOMPARE(picture.size(), QSize(PictureWidth, PictureHeight));
    QVERIFY(allWhite(picture, QRect(CopiedWidth, 0, 2, PictureHeight)));
    // Unchanged window, so the same picture as the handler's.
    QCOMPARE(firstDifference(picture, opaque(snapshotImage(f)), picture.rect()), QString());
}

void TestSnapshot::pictureIsTheWindowAsShown() {
    FormFixture fx;
    TForm1& f = shownForm(fx);
    // Both controls lie over the chart and are changed before the grab, so a picture drawn from
    // the chart alone would differ from the screen.
    f.RXShape->show();
    f.Label12->setCaption(QStringLiteral("max: 289"));
    QTest::qWait(20);
    // The copy rectangle is the client area less one column and one row.
    QCOMPARE(f.size(), QSize(CopiedWidth + 1, 712));
    // The screen is grabbed before the click, so the picture is compared with what was visible
    // when the image was asked for.
    const QImage screen = screenGrab(f);
    QCOMPARE(screen.size(), f.size());

    FixedClock clock(FifthOfMarch);
    f.ImgButton->click();
    QCOMPARE(fx.errors, QStringList());
    const QImage picture = decoded(test::readFile(fx.path(FifthOfMarchName)));
    QCOMPARE(picture.size(), QSize(PictureWidth, PictureHeight));
    // The window is 712 rows high and the picture 610, so the comparison covers the upper part of
    // the window.
    QCOMPARE(firstDifference(picture, screen, QRect(0, 0, CopiedWidth, PictureHeight)), QString());
    QVERIFY(allWhite(picture, QRect(CopiedWidth, 0, 2, PictureHeight)));
    // The picture is no plain chart: the controls lying on it are in it.
    const QPoint rx = f.RXShape->mapTo(&f, f.RXShape->rect().center());
    // RXShape takes the OSD colour, whose default of 65280 is full green.
    QCOMPARE(picture.pixel(rx), qRgb(0, 255, 0));
}

void TestSnapshot::nameFromTheClock_data() {
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("name");
    QTest::newRow("5 March, 09:07:02") << FifthOfMarch << "C" << FifthOfMarchName;
    // The name must not follow the locale. Egyptian Arabic would by default write other digits,
    // and a US clock would turn 21 into 9, yet the digits stay plain and the hour stays in 24-hour
    // form.
    QTest::newRow("German") << FifthOfMarch << "de_DE" << FifthOfMarchName;
    QTest::newRow("Arabic digits") << FifthOfMarch << "ar_EG" << FifthOfMarchName;
    QTest::newRow("US, 12-hour clock")
        << QDateTime(QDate(2026, 11, 30), QTime(21, 45, 9)) << "en_US"
        << "30-11-2026_21-45-09.png";
    QTest::newRow("just before midnight")
        << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)) << "C"
        << "31-12-2025_23-59-59.png";
    QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)) << "C"
                              << "01-01-2026_00-00-00.png";
    // The year is padded to four digits, so 999 becomes 0999.
    QTest::newRow("three-digit year") << QDateTime(QDate(999, 7, 4), QTime(12, 0, 0)) << "C"
                                      << "04-07-0999_12-00-00.png";
}

void TestSnapshot::nameFromTheClock() {
    QFETCH(QDateTime, moment);
    QFETCH(QString, locale);
    QFETCH(QString, name);
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    // The locale is changed after the window exists, so start-up and the reading of demo.csv run
    // under the usual one and the row tests nothing but the name.
    DefaultLocale language{QLocale(locale)};
    FixedClock clock(moment);
    f.ImgButton->click();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(pngFiles(), QStringList{name});
}

void TestSnapshot::twoSnapshotsInOneSecondLeaveOne() {
    FormFixture fx;
    TForm1& f = shownForm(fx);
    FixedClock clock(FifthOfMarch);
    f.ImgButton->click();
    // The first picture has to be decoded now, because the second click will write to the same
    // name.
    const QImage first = decoded(test::readFile(fx.path(FifthOfMarchName)));
    f.ClearButtonClick(&f);
    QTest::qWait(20);
    f.ImgButton->click();
    QCOMPARE(fx.errors, QStringList());
    // One picture beside demo.csv: the second neither took a new name nor left a temporary file.
    QCOMPARE(folderEntries(fx.path(".")), (QStringList{FifthOfMarchName, "demo.csv"}));
    const QImage second = decoded(test::readFile(fx.path(FifthOfMarchName)));
    // Clearing the chart made the window look different. Were the two equal, the first picture
    // would still be there and the second lost.
    QVERIFY(second != first);
    QCOMPARE(firstDifference(second, screenGrab(f), QRect(0, 0, CopiedWidth, PictureHeight)),
             QString());
}

void TestSnapshot::snapshotOfEmptyChart() {
    FormFixture fx;
    TForm1& f = shownForm(fx);
    f.ClearButtonClick(&f);
    QTest::qWait(20);
    FixedClock clock(FifthOfMarch);
    f.ImgButton->click();
    QCOMPARE(fx.errors, QStringList());
    const QImage picture = decoded(test::readFile(fx.path(FifthOfMarchName)));
    QCOMPARE(picture.size(), QSize(PictureWidth, PictureHeight));
    QCOMPARE(firstDifference(picture, screenGrab(f), QRect(0, 0, CopiedWidth, PictureHeight)),
             QString());
}

void TestSnapshot::snapshotDuringRunLeavesItGoing() {
    FormFixture fx;
    TForm1& f = shownForm(fx);
    f.StartButtonClick(&f);
    QTRY_VERIFY(f.State.SampleNo > 2); // the run is going
    const int before = f.State.SampleNo;
    f.ImgButton->click();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(pngFiles().size(), 1);
    QVERIFY(f.PTimer->enabled());
    QVERIFY(!f.StartButton->isEnabled());
    QTRY_VERIFY(f.State.SampleNo > before + 1);
    f.StopButtonClick(&f);
}

void TestSnapshot::cannotCreateFile_data() {
    QTest::addColumn<QString>("setup");
    QTest::newRow("program folder missing") << "missing folder";
    QTest::newRow("program folder read-only") << "read-only folder";
    QTest::newRow("read-only file of that name") << "read-only file";
    QTest::newRow("folder of that name") << "folder";
}

void TestSnapshot::cannotCreateFile() {
    QFETCH(QString, setup);
    const bool needsPermissions = setup.startsWith("read-only");
    if (needsPermissions) {
        if (const std::optional<QString> failure = rerunUnprivileged()) {
            QVERIFY2(failure->isEmpty(), qPrintable(*failure));
            return;
        }
    }
    FormFixture fx;
    fx.write("demo.csv", "1\n2\n");
    const QString folder = fx.path("program");
    if (setup != "missing folder")
        QVERIFY(QDir().mkdir(folder));
    fx.form = std::make_unique<TForm1>(folder);
    TForm1& f = *fx.form;
    fx.errors.clear();
    f.StartButtonClick(&f);
    f.PTimerTimer(&f);

    const QString path = folder + "/" + FifthOfMarchName;
    if (setup == "read-only file") {
        test::writeFile(path, "old");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther));
    }
    if (setup == "read-only folder")
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    if (setup == "folder")
        QVERIFY(QDir().mkdir(path));

    FixedClock clock(FifthOfMarch);
    f.ImgButton->click();
    QCOMPARE(fx.errors, QStringList{"Cannot create file " + QDir::toNativeSeparators(path) + "."});
    QCOMPARE(f.State.SampleNo, 1);
    QVERIFY(f.PTimer->enabled());
    if (setup == "read-only file")
        QCOMPARE(test::readFile(path), QByteArray("old"));
    const QStringList left = setup == "missing folder" || setup == "read-only folder"
                                 ? QStringList()
                                 : QStringList{FifthOfMarchName};
    QCOMPARE(folderEntries(folder), left);
    if (setup == "read-only folder")
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    f.StopButtonClick(&f);
}

void TestSnapshot::writeFailingPartWayLeavesNoFile() {
    FormFixture fx;
    TForm1& f = shownForm(fx);
    FixedClock clock(FifthOfMarch);
    const QString path = fx.path(FifthOfMarchName);
    test::writeFile(path, "an older picture");
    {
        // The limit lasts for this block. At 1024 bytes the file can be opened and begun but not
        // finished, which makes the failure come in the middle of writing and not at the start.
        test::FailingCalls calls;
        calls.limitFileSize(1024);
        f.ImgButton->click();
    }
    QCOMPARE(fx.errors,
             QStringList{"Cannot write file " + QDir::toNativeSeparators(path) + ": Disk full."});
    // The older picture survives whole, so the new one cannot have been written over it directly.
    // The folder list then shows that the unfinished data was removed.
    QCOMPARE(test::readFile(path), QByteArray("an older picture"));
    QCOMPARE(folderEntries(fx.path(".")), (QStringList{FifthOfMarchName, "demo.csv"}));
    // Nothing is left open: the next snapshot goes through.
    f.ImgButton->click();
    // The count is still 1, the message from the failed attempt, so the second click added none.
    QCOMPARE(fx.errors.size(), 1);
    QCOMPARE(decoded(test::readFile(path)).size(), QSize(PictureWidth, PictureHeight));
}

void TestSnapshot::pictureTakesTheScreensDepth_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<QByteArray>("ihdrTail"); // bit depth, colour type, methods
    QTest::addColumn<QRgb>("grid");           // the default grid grey as written
    const QByteArray truecolour("\x08\x02\x00\x00\x00", 5);
    QTest::newRow("32 bits") << 32 << truecolour << qRgb(192, 192, 192);
    QTest::newRow("24 bits") << 24 << truecolour << qRgb(192, 192, 192);
    // At 16 bits red and blue keep five bits and green six. 192 becomes 24 in five bits, which
    // expands to 24 * 8 + 6 = 198, and 48 in six bits, which expands to 48 * 4 + 3 = 195.
    QTest::newRow("16 bits") << 16 << truecolour << qRgb(198, 195, 198);
    QTest::newRow("8 bits") << 8 << QByteArray("\x08\x03\x00\x00\x00", 5) << qRgb(192, 192, 192);
    QTest::newRow("4 bits") << 4 << QByteArray("\x04\x03\x00\x00\x00", 5) << qRgb(192, 192, 192);
    // With one bit there is only black and white, and a grey of 192 is nearer to white.
    QTest::newRow("1 bit") << 1 << QByteArray("\x01\x03\x00\x00\x00", 5) << qRgb(255, 255, 255);
}

// The picture shows the colours of the screen the window is on: reduced on 16 bits, a palette
// image on fewer.
void TestSnapshot::pictureTakesTheScreensDepth() {
    QFETCH(int, depth);
    QFETCH(QByteArray, ihdrTail);
    QFETCH(QRgb, grid);
    FormFixture fx;
    TForm1& f = shownForm(fx);
    FixedClock clock(FifthOfMarch);
    FixedDisplayDepth display(depth);
    f.ImgButton->click();
    QCOMPARE(fx.errors, QStringList());
    const QByteArray file = test::readFile(fx.path(FifthOfMarchName));
    QString problem;
    const QList<Chunk> chunks = chunksOf(file, problem);
    QVERIFY2(chunks.size() >= 3, qPrintable(problem));
    QCOMPARE(chunks[0].data.mid(8), ihdrTail);
    const bool palette = ihdrTail[1] == 3;
    // A palette image needs its PLTE chunk before the data, while a truecolour one goes straight
    // to IDAT.
    QCOMPARE(chunks[1].type, palette ? QByteArray("PLTE") : QByteArray("IDAT"));
    if (palette)
        QCOMPARE(chunks[2].type, QByteArray("IDAT"));

    // A pixel of a grid line, found in the window's own rendering.
    const QImage rendering = snapshotImage(f);
    QPoint onGrid(-1, -1);
    for (int y = 30; y < rendering.height() && onGrid.x() < 0; ++y)
        for (int x = 100; x < CopiedWidth && onGrid.x() < 0; ++x)
            if (rendering.pixel(x, y) == qRgb(192, 192, 192))
                onGrid = QPoint(x, y);
    QVERIFY(onGrid.x() >= 0);
    const QImage picture = decoded(file);
    QCOMPARE(picture.pixel(onGrid), grid);
    // The white margin must stay pure white after every reduction, palettes included.
    QCOMPARE(picture.pixel(CopiedWidth, 0), qRgb(255, 255, 255));
}

void TestSnapshot::saveImageUnderLimits_data() {
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<bool>("asSecondUser");
    QTest::addColumn<int>("readings");
    QTest::addColumn<bool>("loaded");   // by Load data of a file large enough for threads
    QTest::addColumn<bool>("mustWork"); // else a message will do
    QTest::newRow("6 threads") << QStringList{"--nproc=6"} << true << 300 << false << true;
    // Two: the test's own thread and its watchdog; none to spare.
    QTest::newRow("2 threads") << QStringList{"--nproc=2"} << true << 300 << false << true;
    QTest::newRow("6 threads, a large file loaded first")
        << QStringList{"--nproc=6"} << true << 2'000'000 << true << true;
    QTest::newRow("2 threads, a large file loaded first")
        << QStringList{"--nproc=2"} << true << 2'000'000 << true << true;
    // 209715200 is 200 * 1024 * 1024. The test's own array of ten million 32-bit readings takes 40
    // MB of that before the picture is drawn, so the drawing has to manage with little additional
    // memory.
    QTest::newRow("200 MB of address space, 10M readings")
        << QStringList{"--as=209715200"} << false << 10'000'000 << false << true;
    // The counts step through the range where opening files begins to fail, so that the shortage
    // falls on different steps of the save. Hence a message is accepted here as well as a picture.
    for (int descriptors = 11; descriptors <= 15; ++descriptors)
        QTest::addRow("%d descriptors", descriptors)
            << QStringList{"--nofile=" + QString::number(descriptors)} << false << 300 << false
            << false;
}

// Save image in a process that cannot start threads, or has few descriptors: it writes the
// picture or reports why not, and neither hangs nor ends the process.
void TestSnapshot::saveImageUnderLimits() {
    QFETCH(QStringList, limits);
    QFETCH(bool, asSecondUser);
    QFETCH(int, readings);
    QFETCH(bool, loaded);
    QFETCH(bool, mustWork);
    if (!qEnvironmentVariableIsSet(test::LimitedChild)) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (limits.first().startsWith("--as"))
            QSKIP("the sanitizer reserves more address space than the limit");
#endif
#if defined(__SANITIZE_THREAD__)
        if (limits.first() == "--nproc=2")
            QSKIP(
                "ThreadSanitizer's runtime keeps a thread of its own, which two leave no room for");
#endif
        QString user;
        if (asSecondUser) {
            QString reason = QStringLiteral("needs root to create a second user");
            if (::geteuid() == 0)
                user = test::runUser("second", &reason);
            if (user.isEmpty())
                QSKIP(qPrintable(reason));
        }
        QStringList environment;
        // glibc gives each thread that allocates a heap of its own, 64 MB of address space
        // (128 MB while it is being made), as many as eight per processor: how many a run
        // makes, and when, depends on the machine and its load, not on Lumetra. One heap for
        // all threads leaves the limit to what the program itself maps.
        if (limits.first().startsWith("--as"))
            environment << QStringLiteral("MALLOC_ARENA_MAX=1");
        // The leak check stops the process with a thread of its own at the end, which a
        // process limit may not leave it (the sanitizer build; others do not read this).
        if (limits.first().startsWith("--nproc"))
            environment << QStringLiteral("ASAN_OPTIONS=detect_leaks=0");
        if (limits.first().startsWith("--nofile")) {
            // The sanitizer build's runtime needs descriptors of its own for one of its checks
            // (see the file); other builds do not read this.
            QString options = qEnvironmentVariable("UBSAN_OPTIONS");
            if (!options.isEmpty())
                options += ':';
            environment << "UBSAN_OPTIONS=" + options +
                               "suppressions=" LUMETRA_DESCRIPTOR_LIMIT_SUPPRESSIONS;
        }
        const QString failure = test::runLimited(limits, user, 30000, environment);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        return;
    }

    FormFixture fx;
    TForm1& f = shownForm(fx);
    if (readings > 300) {
        std::vector<std::int32_t> values(static_cast<std::size_t>(readings));
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = std::int32_t(i * 7919 % 290);
        if (loaded) {
            QByteArray bytes;
            std::int64_t sum = 0;
            for (const std::int32_t v : values) {
                bytes += QByteArray::number(v) + "\r\n";
                sum += v;
            }
            fx.write("data.csv", bytes);
            f.LoadDataButton->click();
            QCOMPARE(fx.errors, QStringList());
            QVERIFY(test::readingsOf(*f.Series1) == values);
            QCOMPARE(f.State.ValueSum, sum);
        } else {
            test::appendReadings(*f.Series1, values.data(), values.size());
            f.State.SampleNo = readings;
        }
        f.Chart1DblClick(&f); // the whole series in view
        QTest::qWait(20);
    }
    FixedClock clock(FifthOfMarch);
    f.ImgButton->click();
    const QByteArray file = test::readFile(fx.path(FifthOfMarchName));
    if (fx.errors.isEmpty()) {
        QCOMPARE(decoded(file).size(), QSize(PictureWidth, PictureHeight));
    } else {
        QVERIFY2(!mustWork, qPrintable(fx.errors.join('|')));
        QCOMPARE(fx.errors.size(), 1);
        QCOMPARE(pngFiles(), QStringList());
    }
}

void TestSnapshot::widenedSeriesLooksTheSame_data() {
    QTest::addColumn<int>("wideAt"); // the first reading outside 0..65535; -1 none
    // The replacement values leave the 16-bit range at both ends: 65536 is the first above it and
    // -1 the first below. In the wideAt column, by contrast, -1 means that no reading is replaced.
    QTest::addColumn<int>("reading");
    QTest::newRow("16 bits throughout") << -1 << 0;
    QTest::newRow("wide from the first reading") << 0 << 65536;
    QTest::newRow("wide from a middle reading") << 2500 << -1;
    QTest::newRow("wide at the last reading") << 4999 << 70000;
}

// Loaded readings stored in 16 bits, up to where the series widened, give the same picture,
// Save data and statistics as the same readings stored in 32 bits from the start.
void TestSnapshot::widenedSeriesLooksTheSame() {
    QFETCH(int, wideAt);
    QFETCH(int, reading);
    std::vector<std::int32_t> values(5000);
    QByteArray file;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Every thousandth reading from the seventh on gets a peak of 900. Reading 7 is 43 + 900 =
        // 943, far above the others but still within 16 bits, so a peak lost in drawing would
        // show.
        values[i] = std::int32_t(i * 7919 % 290 + (i % 1000 == 7 ? 900 : 0));
        if (int(i) == wideAt)
            values[i] = reading;
        file += QByteArray::number(values[i]) + "\r\n";
    }
    struct Seen {
        QByteArray picture, saved;
        QStringList labels;
    };
    const auto run = [&](bool wideFromStart) {
        FormFixture fx;
        TForm1& f = shownForm(fx);
        fx.write("data.csv", file);
        f.LoadDataButton->click();
        // The loaded readings are dropped and added again after widen(), so the series holds the
        // same values in 32 bits from the first one on. State keeps what loading put there.
        if (wideFromStart) {
            f.Series1->clear();
            f.Series1->widen();
            f.Series1->append(values.data(), values.size());
        }
        // On failure QCOMPARE returns without a value, which a lambda that returns Seen cannot do,
        // so it sits in a small one of its own. A failure is still recorded, but the run
        // continues.
        [&] { QCOMPARE(f.Series1->wide(), wideFromStart || wideAt >= 0); }();
        f.Chart1DblClick(&f); // the whole series in view
        QTest::qWait(20);
        FixedClock clock(FifthOfMarch);
        f.ImgButton->click();
        // The loaded file goes before saving, so what is read back under that name can come only
        // from Save data.
        QFile::remove(fx.path("data.csv"));
        f.SaveDataButton->click();
        [&] { QCOMPARE(fx.errors, QStringList()); }();
        return Seen{test::readFile(fx.path(FifthOfMarchName)), test::readFile(fx.path("data.csv")),
                    test::labels(f)};
    };
    const Seen narrow = run(false);
    const Seen wide = run(true);
    QVERIFY(!narrow.picture.isEmpty());
    // The files are compared byte for byte, which asks for more than equal pixels: the compressed
    // data must be the same too.
    QVERIFY(narrow.picture == wide.picture);
    QVERIFY(narrow.saved == file);
    QVERIFY(wide.saved == file);
    // The expected captions are worked out from the values one by one, independently of the
    // loading. account() is given the readings and the count is set afterwards; the labels come in
    // the order maximum, minimum, average and last reading.
    RunStatistics expected;
    for (const std::int32_t v : values)
        account(expected, v);
    expected.SampleNo = std::int32_t(values.size());
    QCOMPARE(narrow.labels, (QStringList{maxCaption(expected), minCaption(expected),
                                         avgCaption(expected), QString::number(values.back())}));
    QCOMPARE(wide.labels, narrow.labels);
}

QTEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
