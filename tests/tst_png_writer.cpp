/*
 * Writes pictures with writePng and takes the resulting files apart again to check the format, the
 * pixels and what is left in the folder after a failure. parseChunks splits a file into chunks,
 * inflateAll unpacks the joined IDAT data into scanlines, and the tests undo the row filter by
 * hand. decodeWithLibpng gives a second opinion on the same pixels, so a mistake in the
 * hand-written decoding does not go unnoticed. Each test works in a temporary folder of its own,
 * and failures are compared by the full text of their message.
 */
#include "platform/io/error.h"
#include "platform/io/png_writer.h"
#include "system_faults.h"
#include "test_support.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using lumetra::platform::Exception;
using lumetra::platform::failPngCompressionForTests;
using lumetra::platform::writePng;

using lumetra::test::inChild;

namespace {

// The number of data bytes in each IDAT chunk but the last, which takes the rest.
constexpr int kIdatSize = 65535;

// One chunk without its length and CRC, which parseChunks has already checked. Both arrays are
// copies, so a Chunk may outlive the file bytes it came from.
struct Chunk {
    QByteArray type;
    QByteArray data;
};

// Needs four readable bytes at p. They are read as unsigned because a plain char may be signed,
// and 0x89 would then widen to 0xFFFFFF89. Each is widened to 32 bits before the shift, so the top
// byte is not shifted into the sign of an int.
std::uint32_t bigEndian32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
           std::uint32_t{b[3]};
}

// Splits a PNG file into its chunks, checking the signature, the lengths and every CRC.
bool parseChunks(const QByteArray& file, QList<Chunk>& chunks, QString& problem) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!file.startsWith(signature)) {
        problem = "no PNG signature";
        return false;
    }
    qsizetype at = signature.size();
    while (at < file.size()) {
        // 12 bytes is the smallest chunk: 4 for the length, 4 for the type, 4 for the CRC and no
        // data.
        if (file.size() - at < 12) {
            problem = "truncated chunk header at " + QString::number(at);
            return false;
        }
        const qsizetype length = bigEndian32(file.constData() + at);
        // The check above makes the left side at least 0. Subtracting there, instead of adding to
        // the length, keeps a huge length in a damaged file from being used as an offset.
        if (file.size() - at - 12 < length) {
            problem = "truncated chunk at " + QString::number(at);
            return false;
        }
        Chunk chunk{file.mid(at + 4, 4), file.mid(at + 8, length)};
        // The CRC covers the type and the data but not the length field, hence the start at + 4
        // and the size length + 4. The inner call returns the start value.
        const uLong crc =
            crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(file.constData() + at + 4),
                  static_cast<uInt>(length + 4));
        if (crc != bigEndian32(file.constData() + at + 8 + length)) {
            problem = "bad CRC in chunk " + QString::fromLatin1(chunk.type);
            return false;
        }
        // Chunks read before a problem stay in the list, so callers have to look at the return
        // value first.
        chunks.append(chunk);
        at += 12 + length;
    }
    return true;
}

// Unpacks a complete zlib stream in one call. It returns true when the stream ends cleanly, uses
// up its input and yields exactly expectedSize bytes.
bool inflateAll(const QByteArray& stream, QByteArray& out, qsizetype expectedSize) {
    out.resize(expectedSize + 1); // one spare byte shows data beyond the rows
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    // next_in may be declared without const, but inflate does not write to its input, so the cast
    // does not endanger the shared data of the array.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    // Three separate faults are caught: a stream cut short, bytes left over after its end, and too
    // few or too many rows. The total has to be read before inflateEnd.
    const bool whole =
        result == Z_STREAM_END && z.avail_in == 0 && qsizetype(z.total_out) == expectedSize;
    inflateEnd(&z);
    // The spare byte is dropped on failure too, so the size of out says nothing about success.
    out.resize(expectedSize);
    return whole;
}

// The yardstick for the size check: the same scanlines compressed as one stream at level 7 with a
// 32 KiB window. The buffer is sized for the worst case, so a single Z_FINISH call can complete
// the stream.
QByteArray deflateAt7(const QByteArray& data) {
    QByteArray out(static_cast<qsizetype>(compressBound(static_cast<uLong>(data.size()))), '\0');
    z_stream z{};
    deflateInit2(&z, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

// A file that cannot be opened looks like an empty one. The tests then fail on the missing
// signature or on the comparison with the old contents.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's pixels as libpng itself decodes them, R G B, top row first; false when libpng
// refuses the file or warns about it.
bool decodeWithLibpng(const QString& path, QByteArray& pixels) {
    // The simplified libpng interface wants the structure zeroed and the version set before the
    // first call.
    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    // Held in a variable because libpng goes on reading from this memory until
    // png_image_finish_read; a temporary would be gone by then.
    const QByteArray file = fileBytes(path);
    if (!png_image_begin_read_from_memory(&decoded, file.constData(), std::size_t(file.size())))
        return false;
    // Must come after begin_read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
    // which depends on it. Asking for RGB also expands palette pictures, so callers compare plain
    // colours at any depth.
    decoded.format = PNG_FORMAT_RGB;
    pixels = QByteArray(qsizetype(PNG_IMAGE_SIZE(decoded)), '\0');
    // The row stride 0 means rows without padding, three bytes per pixel. A mere warning does not
    // fail this call, so the second condition checks for it.
    return png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr) &&
           decoded.warning_or_error == 0;
}

// Deterministic pseudo-random pixels: they barely compress, so the stream spans many IDATs.
QImage noise(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    // A fixed start value gives the same pixels in each run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        // Runs over bytesPerLine() and so fills the padding at the end of a row as well. A writer
        // that took padding for pixels would then write visible rubbish.
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) {
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after a short
            // period.
            row[i] = static_cast<uchar>(state >> 24);
        }
    }
    if (format == QImage::Format_RGB32) {
        // Keep the unused byte at 0xff, as the format requires.
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                row[x] |= 0xff000000u;
            }
        }
    }
    return image;
}

// Sets each pixel, since a new QImage starts with undefined contents. The blue part wraps at 256,
// which gives jumps between neighbours as well as smooth slopes.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x + y) & 0xff));
        }
    }
    return image;
}

// A white picture with a few lines across it, like a chart.
QImage chartLike(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int x = 0; x < width; ++x) {
        // x % 97 - 48 runs from -48 to 48, so the sawtooth needs 48 rows above and below the
        // middle. Pictures much lower than 100 rows would put pixels outside the image.
        image.setPixel(x, height / 2 + (x % 97) - 48, qRgb(200, 0, 0));
        image.setPixel(x, height - 20, qRgb(0, 0, 0));
    }
    return image;
}

// Turns the message of a platform Exception into a value to compare. When nothing is thrown, the
// text "no failure" makes the comparison fail readably; exceptions of other types are not caught
// here.
QString failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const Exception& error) {
        return QString::fromUtf8(error.what());
    }
    return "no failure";
}

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, so every row starts
// in an empty folder and the lists from entries() hold nothing from earlier rows.
class TestPngWriter : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writesTheChunkLayout_data();
    void writesTheChunkLayout();
    void replacesExistingFile();
    void createFailure_data();
    void createFailure();
    void refusesEmptyImage();
    void writeFailingPartWayLeavesNoFile_data();
    void writeFailingPartWayLeavesNoFile();
    void compressionFailure_data();
    void compressionFailure();
    void picturesFromBands();
    void displayDepth_data();
    void displayDepth();

private:
    QString at(const QString& name) const { return dir_->path() + '/' + name; }
    // Hidden and system entries are included so that a temporary file left behind under a dotted
    // name is noticed.
    QStringList entries() const {
        return QDir(dir_->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestPngWriter::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    // A failed check in init keeps the test function from running, so the tests can rely on the
    // folder.
    QVERIFY(dir_->isValid());
}

void TestPngWriter::cleanup() {
    // Destroying the QTemporaryDir deletes the folder with whatever the test left in it.
    dir_.reset();
}

void TestPngWriter::writesTheChunkLayout_data() {
    QTest::addColumn<QImage>("image");
    QImage tiny(2, 1, QImage::Format_RGB32);
    tiny.setPixel(0, 0, qRgb(10, 20, 30));
    tiny.setPixel(1, 0, qRgb(5, 250, 30));
    // The smallest case, easy to follow by hand. Its row is the filter byte 1, then 10 20 30 for
    // the first pixel and the differences 251 230 0 for the second.
    QTest::newRow("2 x 1") << tiny;
    QTest::newRow("odd sizes, gradient") << gradient(7, 5);
    // 301 * 3 = 903 bytes, which QImage pads to 904. Rows read without regard to the stride would
    // drift by one byte per row.
    QTest::newRow("padded RGB888 rows") << noise(301, 40, QImage::Format_RGB888);
    QTest::newRow("snapshot size, chart-like") << chartLike(1017, 610);
    QTest::newRow("snapshot size, gradient") << gradient(1017, 610);
    // 610 rows of 1 + 3 * 1017 = 3052 bytes make 1861720 bytes. Noise hardly shrinks, so the data
    // fills some 28 chunks of 65535 bytes.
    QTest::newRow("snapshot size, noise") << noise(1017, 610, QImage::Format_RGB32);
    QTest::newRow("larger, chart-like") << chartLike(2400, 1000);
}

void TestPngWriter::writesTheChunkLayout() {
    QFETCH(QImage, image);
    const QString path = at("picture.png");
    writePng(image, path);
    // Nothing besides the picture may remain, not even a file used while writing.
    QCOMPARE(entries(), QStringList{"picture.png"});

    QList<Chunk> chunks;
    QString problem;
    QVERIFY2(parseChunks(fileBytes(path), chunks, problem), qPrintable(problem));

    // IHDR, one or more IDAT, IEND and nothing else.
    QVERIFY(chunks.size() >= 3);
    QList<QByteArray> types;
    QList<QByteArray> expectedTypes{"IHDR"};
    QByteArray stream;
    for (const Chunk& chunk : chunks) {
        types.append(chunk.type);
        if (chunk.type == "IDAT") {
            stream += chunk.data;
        }
    }
    // Expects IDAT at each place between the first and the last chunk. With 5 chunks that is 3 of
    // them, so any other type in between makes the lists differ.
    for (qsizetype i = 1; i + 1 < chunks.size(); ++i) {
        expectedTypes.append("IDAT");
    }
    expectedTypes.append("IEND");
    QCOMPARE(types, expectedTypes);
    QVERIFY(chunks.last().data.isEmpty());

    const QByteArray& ihdr = chunks.first().data;
    QCOMPARE(ihdr.size(), 13);
    QCOMPARE(bigEndian32(ihdr.constData()), std::uint32_t(image.width()));
    QCOMPARE(bigEndian32(ihdr.constData() + 4), std::uint32_t(image.height()));
    QCOMPARE(ihdr.mid(8), QByteArray("\x08\x02\x00\x00\x00", 5)); // 8 bits, RGB, no interlace

    // Every IDAT but the last carries exactly 65535 bytes.
    for (qsizetype i = 1; i + 2 < chunks.size(); ++i) {
        QCOMPARE(chunks[i].data.size(), kIdatSize);
    }
    const qsizetype lastIdat = chunks[chunks.size() - 2].data.size();
    QVERIFY(lastIdat > 0 && lastIdat <= kIdatSize);

    // One zlib stream; level 7 shows as FLEVEL 3 in its header.
    const auto cmf = static_cast<unsigned char>(stream[0]);
    const auto flg = static_cast<unsigned char>(stream[1]);
    // The low four bits name the method, where 8 is deflate. The first two bytes, read as one
    // number, must be a multiple of 31.
    QCOMPARE(cmf & 0x0f, 8);
    QCOMPARE((cmf * 256 + flg) % 31, 0);
    QCOMPARE(flg & 0x20, 0); // no preset dictionary
    // zlib writes FLEVEL 3 for levels 7 to 9, so the header alone does not single out level 7; the
    // size comparison at the end adds to it.
    QCOMPARE(flg >> 6, 3);

    // One filter byte and three bytes per pixel: 7 bytes for the picture 2 pixels wide.
    const qsizetype rowSize = 1 + 3 * qsizetype(image.width());
    QByteArray scanlines;
    QVERIFY2(inflateAll(stream, scanlines, rowSize * image.height()),
             "the IDAT data is not one zlib stream of exactly the scanlines");

    // Filter Sub on every row; undoing it gives the image's pixels, top row first, R G B.
    for (int y = 0; y < image.height(); ++y) {
        const auto* row =
            reinterpret_cast<const unsigned char*>(scanlines.constData()) + y * rowSize;
        QCOMPARE(int(row[0]), 1);
        // Starts from 0 in each row, because Sub treats the missing pixel to the left of the first
        // one as 0.
        unsigned char pixel[3] = {0, 0, 0};
        for (int x = 0; x < image.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                // The sum is taken modulo 256. In the 2 x 1 picture, red goes from 10 to 5, stored
                // as 251: 10 + 251 = 261, which is 5 again.
                pixel[c] = static_cast<unsigned char>(pixel[c] + row[1 + 3 * x + c]);
            }
            const QRgb expected = image.pixel(x, y);
            if (pixel[0] != qRed(expected) || pixel[1] != qGreen(expected) ||
                pixel[2] != qBlue(expected)) {
                QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
            }
        }
    }

    // libpng itself reads the file back to the same pixels.
    QByteArray pixels;
    QVERIFY(decodeWithLibpng(path, pixels));
    // RGB888 has the same byte order as libpng's output, so rows can be compared as memory.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        // Row by row, since QImage pads its rows to four bytes and the decoded pixels are packed.
        QVERIFY(std::memcmp(pixels.constData() + y * 3 * qsizetype(image.width()),
                            rgb.constScanLine(y), 3 * std::size_t(image.width())) == 0);
    }

    // It ends on the Adler-32 of those scanlines, and compresses them about as well as a
    // single level-7 deflate does: its parts meet at a few bytes' cost, so a few bytes for
    // each 64 KiB of rows.
    QCOMPARE(bigEndian32(stream.constData() + stream.size() - 4),
             std::uint32_t(adler32(adler32(0, nullptr, 0),
                                   reinterpret_cast<const Bytef*>(scanlines.constData()),
                                   static_cast<uInt>(scanlines.size()))));
    const qsizetype single = deflateAt7(scanlines).size();
    // Allows 1 % plus 16 bytes for each started 64 KiB of rows. For 1861720 bytes that is 28 + 1 =
    // 29 parts, or 464 bytes.
    QVERIFY2(stream.size() <= single + single / 100 + 16 * (scanlines.size() / 65536 + 1),
             qPrintable(QString("%1 bytes against %2").arg(stream.size()).arg(single)));
}

void TestPngWriter::replacesExistingFile() {
    const QString path = at("picture.png");
    // The first picture differs in size and content from the second, so reading it back would show
    // at once if it had stayed in place.
    writePng(noise(200, 100, QImage::Format_RGB32), path);
    const QImage second = gradient(30, 20);
    writePng(second, path);
    QCOMPARE(entries(), QStringList{"picture.png"});
    const QImage read(path);
    QCOMPARE(read.size(), second.size());
    // The loader may choose another format than the ARGB32 of the gradient; both sides are
    // converted so that the pixels alone decide.
    QCOMPARE(read.convertToFormat(QImage::Format_RGB32),
             second.convertToFormat(QImage::Format_RGB32));
}

void TestPngWriter::createFailure_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("folder in the file's place") << "folder";
    QTest::newRow("folder does not exist") << "missing/picture.png";
    QTest::newRow("path through a regular file") << "plain.txt/picture.png";
    QTest::newRow("relative name, folder missing") << "relative";
}

void TestPngWriter::createFailure() {
    QFETCH(QString, name);
    // The folder and the plain file are made for all rows, needed or not, so one expected list of
    // entries fits them all.
    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QFile plain(at("plain.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    QString path = at(name);
    QString shown = path;
    // The current folder belongs to the whole process, so the old one is kept to be put back.
    const QString oldCurrent = QDir::currentPath();
    if (name == "relative") {
        // The message names the absolute path even when given a relative one.
        QVERIFY(QDir::setCurrent(dir_->path()));
        path = "missing/picture.png";
        shown = QDir(dir_->path()).absoluteFilePath(path);
    }
    const QString failure = failureOf([&] { writePng(gradient(4, 4), path); });
    // Put back before the checks: a failing QCOMPARE returns at once and would leave later tests
    // inside a folder that cleanup deletes.
    QDir::setCurrent(oldCurrent);
    QCOMPARE(failure, "Cannot create file " + QDir::toNativeSeparators(shown));
    // The failed attempt must not create the folder "missing", nor leave a partial file or touch
    // the two entries.
    QCOMPARE(entries(), (QStringList{"folder", "plain.txt"}));
}

void TestPngWriter::refusesEmptyImage() {
    const QString path = at("picture.png");
    // An empty image is refused with a message that names no file, and before anything appears in
    // the folder.
    QCOMPARE(failureOf([&] { writePng(QImage(), path); }), QString("Cannot write an empty image"));
    QVERIFY(entries().isEmpty());
}

void TestPngWriter::writeFailingPartWayLeavesNoFile_data() {
    QTest::addColumn<bool>("oldFile");
    QTest::newRow("new file") << false;
    QTest::newRow("replacing a file") << true;
}

void TestPngWriter::writeFailingPartWayLeavesNoFile() {
    QFETCH(bool, oldFile);
    const QString path = at("picture.png");
    const QByteArray old = "not really a picture";
    if (oldFile) {
        // The inner block closes the file, so its contents are on disk before writePng is called.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }

    // About 1.8 MB of rows that hardly compress, far above the limit of 100000 bytes. The write
    // therefore fails after a good part of the file has gone out, not at the start.
    const QImage image = noise(1017, 610, QImage::Format_RGB888);
    QByteArray report;
    {
        // Lives just for the one call: the block ends before the checks, and the message is kept
        // in report outside it.
        lumetra::test::FailingCalls calls;
        calls.limitFileSize(100000);
        report = failureOf([&] { writePng(image, path); }).toUtf8();
    }

    QCOMPARE(QString::fromUtf8(report),
             "Cannot write file " + QDir::toNativeSeparators(path) + ": Disk full");
    if (oldFile) {
        QCOMPARE(entries(), QStringList{"picture.png"});
        // The old contents survive byte for byte, which rules out writing the new picture directly
        // over the old file.
        QCOMPARE(fileBytes(path), old);
    } else {
        QVERIFY(entries().isEmpty());
    }
}

void TestPngWriter::compressionFailure_data() {
    QTest::addColumn<int>("zlibResult");
    QTest::addColumn<int>("width"); // a chart-sized picture is compressed on helper threads
    QTest::addColumn<QString>("reason");
    // Z_STREAM_ERROR is -2, the number the message quotes. Z_MEM_ERROR is reported in words
    // instead, without a number.
    QTest::newRow("stream error, one band")
        << Z_STREAM_ERROR << 40 << "compression failed (zlib error -2)";
    QTest::newRow("stream error, bands on threads")
        << Z_STREAM_ERROR << 1017 << "compression failed (zlib error -2)";
    QTest::newRow("out of memory, bands on threads") << Z_MEM_ERROR << 1017 << "Out of memory";
}

// A compression that fails is the file's failure, with zlib's reason, and leaves the old file.
void TestPngWriter::compressionFailure() {
    QFETCH(int, zlibResult);
    QFETCH(int, width);
    QFETCH(QString, reason);
    const QString path = at("picture.png");
    const QByteArray old = "not really a picture";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
    // Makes the compression report this zlib result, so the error path runs without a real
    // shortage.
    failPngCompressionForTests(zlibResult);
    const QString failure =
        failureOf([&] { writePng(noise(width, 610, QImage::Format_RGB888), path); });
    // Switched off before the first check, since a failing check leaves the function. failureOf
    // has caught the exception, so this line is reached.
    failPngCompressionForTests(0);
    QCOMPARE(failure, "Cannot write file " + QDir::toNativeSeparators(path) + ": " + reason);
    QCOMPARE(entries(), QStringList{"picture.png"});
    QCOMPARE(fileBytes(path), old);
}

// A picture given a few rows at a time, larger than its bands: the bands' pixels in place, the
// columns beyond them and the rows after the last white.
void TestPngWriter::picturesFromBands() {
    // 7 x 10 pixels for a picture of 9 x 12, which leaves two columns and two rows for the white
    // margin.
    const QImage source = gradient(7, 10);
    QList<int> asked;
    const lumetra::platform::PngBands bands = [&](int first) {
        // Records which rows are asked for, so that the order of the requests can be checked as
        // well as the pixels.
        asked << first;
        return first < source.height() ? source.copy(0, first, 7, std::min(3, 10 - first))
                                       : QImage();
    };
    const QString path = at("picture.png");
    lumetra::platform::writePng(bands, QSize(9, 12), path);
    // Each request starts where the rows received so far end: three bands of 3 rows, then one of a
    // single row at 9. The empty image returned for row 10 ends the requests, though the picture
    // has 12 rows.
    QCOMPARE(asked, (QList<int>{0, 3, 6, 9, 10}));
    const QImage read = QImage(path).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(read.size(), QSize(9, 12));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 9; ++x) {
            const QRgb expected = x < 7 && y < 10 ? source.pixel(x, y) : qRgb(255, 255, 255);
            QVERIFY2(read.pixel(x, y) == expected, qPrintable(QString("at %1,%2").arg(x).arg(y)));
        }
}

void TestPngWriter::displayDepth_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<QByteArray>("ihdrTail"); // bit depth, colour type, methods
    QTest::addColumn<QList<QRgb>>("expected");
    // The pixels written: black, white, the default grid grey, lime, a red of no table.
    const QByteArray truecolour("\x08\x02\x00\x00\x00", 5);
    QTest::newRow("32 bits") << 32 << truecolour
                             << QList<QRgb>{0x000000, 0xffffff, 0xc0c0c0, 0x00ff00, 0xc80000};
    QTest::newRow("24 bits") << 24 << truecolour
                             << QList<QRgb>{0x000000, 0xffffff, 0xc0c0c0, 0x00ff00, 0xc80000};
    // On 16 bits, red and blue keep 5 bits and green 6: c0 becomes 24 of 31 and expands to c6, for
    // green 48 of 63 and c3. c8 becomes 25 of 31 and expands to ce.
    QTest::newRow("16 bits") << 16 << truecolour
                             << QList<QRgb>{0x000000, 0xffffff, 0xc6c3c6, 0x00ff00, 0xce0000};
    // Green has 5 bits here too, so the grey stays neutral: c6c6c6 instead of c6c3c6.
    QTest::newRow("15 bits") << 15 << truecolour
                             << QList<QRgb>{0x000000, 0xffffff, 0xc6c6c6, 0x00ff00, 0xce0000};
    // In the header tail the first byte is the bit depth and the second the colour type, 3 for a
    // palette. The red c80000 is not in the table and comes out as cc0000.
    QTest::newRow("8 bits") << 8 << QByteArray("\x08\x03\x00\x00\x00", 5)
                            << QList<QRgb>{0x000000, 0xffffff, 0xc0c0c0, 0x00ff00, 0xcc0000};
    QTest::newRow("4 bits") << 4 << QByteArray("\x04\x03\x00\x00\x00", 5)
                            << QList<QRgb>{0x000000, 0xffffff, 0xc0c0c0, 0x00ff00, 0xff0000};
    // With two colours the light grey turns white, while lime and the red both turn black.
    QTest::newRow("1 bit") << 1 << QByteArray("\x01\x03\x00\x00\x00", 5)
                           << QList<QRgb>{0x000000, 0xffffff, 0xffffff, 0x000000, 0x000000};
}

// A picture from a display of fewer than 16 bits per pixel is a palette image of that depth;
// on 15 and 16 bits it holds the colours such a display shows.
void TestPngWriter::displayDepth() {
    QFETCH(int, depth);
    QFETCH(QByteArray, ihdrTail);
    QFETCH(QList<QRgb>, expected);
    const QList<QRgb> colours{0x000000, 0xffffff, 0xc0c0c0, 0x00ff00, 0xc80000};
    // Several rows of a width that leaves part of a byte, each colour in a run of 3 pixels.
    QImage image(int(colours.size()) * 3, 4, QImage::Format_RGB32);
    // Each row shifts the pattern by one colour, so neighbouring rows differ and a mixed-up row
    // order shows.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, 0xff000000u | colours[(x / 3 + y) % colours.size()]);
    const QString path = at("picture.png");
    writePng(image, path, depth);

    QList<Chunk> chunks;
    QString problem;
    QVERIFY2(parseChunks(fileBytes(path), chunks, problem), qPrintable(problem));
    QList<QByteArray> types;
    for (const Chunk& chunk : chunks)
        types.append(chunk.type);
    // The second byte is the colour type; 3 means palette, and the checks below branch on it.
    const bool palette = ihdrTail[1] == 3;
    QCOMPARE(types.first(), QByteArray("IHDR"));
    QCOMPARE(chunks.first().data.mid(8), ihdrTail);
    if (palette) {
        // PLTE between IHDR and the first IDAT: the display's whole table, no colour twice.
        QCOMPARE(types.at(1), QByteArray("PLTE"));
        const QByteArray& table = chunks.at(1).data;
        // Three bytes for each of 2^depth colours: 48 bytes at 4 bits, 6 bytes at 1 bit.
        QCOMPARE(table.size(), 3 * (qsizetype(1) << depth));
        QSet<QByteArray> distinct;
        for (qsizetype i = 0; i < table.size(); i += 3)
            distinct.insert(table.mid(i, 3));
        QCOMPARE(distinct.size(), table.size() / 3);
        // With PLTE taken out, one expected list serves palette and truecolour pictures alike. The
        // picture is small enough for a single IDAT.
        types.removeAt(1);
    }
    QCOMPARE(types, (QList<QByteArray>{"IHDR", "IDAT", "IEND"}));

    // Filter Sub on every row.
    const qsizetype rowSize = 1 + (qsizetype(image.width()) * (palette ? depth : 24) + 7) / 8;
    QByteArray scanlines;
    // PLTE pushes the IDAT from place 1 to place 2; chunks, unlike types, still contains it.
    QVERIFY(inflateAll(chunks[palette ? 2 : 1].data, scanlines, rowSize * image.height()));
    for (int y = 0; y < image.height(); ++y)
        QCOMPARE(int(scanlines[y * rowSize]), 1);

    QByteArray pixels;
    QVERIFY(decodeWithLibpng(path, pixels));
    const auto* rgb = reinterpret_cast<const unsigned char*>(pixels.constData());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const unsigned char* p = rgb + 3 * (qsizetype(y) * image.width() + x);
            // Built without an alpha byte, because the expected colours are plain 0xRRGGBB
            // numbers; qRgb would set the top byte to ff and nothing would match.
            const QRgb got = QRgb(p[0]) << 16 | QRgb(p[1]) << 8 | p[2];
            const QRgb want = expected[(x / 3 + y) % expected.size()];
            if (got != want)
                QFAIL(qPrintable(QString("pixel %1,%2: %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got, 6, 16, QChar('0'))
                                     .arg(want, 6, 16, QChar('0'))));
        }
}

// Images are drawn and read in memory, without windows, so a QCoreApplication is enough and the
// tests run without a display.
QTEST_GUILESS_MAIN(TestPngWriter)
#include "tst_png_writer.moc"
