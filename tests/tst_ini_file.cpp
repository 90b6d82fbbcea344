/*
 * Drives the INI reader and writer against real files in a temporary folder and compares the
 * resulting bytes and values exactly. A typical row writes the bytes of a file, builds an IniFile
 * on its path, reads or writes through it, then reads the raw file again to see what changed and
 * what stayed. Tables pair input bytes with expected output, so most rules of the format live in
 * the rows rather than in the test bodies. Failure tests make system calls fail, put obstacles at
 * the path or cut the file while a transaction holds it, and then check that the old content
 * survives. The one shared state is the temporary folder, which is made anew before a row and
 * removed after it.
 */
#include "platform/io/error.h"
#include "platform/io/ini_file.h"
#include "system_faults.h"
#include "utf16_text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

using namespace Qt::StringLiterals;
using lumetra::platform::Exception;
using lumetra::platform::IniFile;

namespace {

// Borrows the array's bytes without copying, so the array must outlive the view. The tests pass
// fetched locals, which live until the row ends.
std::string_view view(const QByteArray& bytes) {
    // The size is passed along because a view built from the pointer alone would stop at the first
    // NUL, and several rows carry NULs in names or values.
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Copies by length, not up to a terminator, so a value such as 01 FF 00 'z' compares as four bytes
// and not as two.
QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

using lumetra::test::utf16;
// Shortens the big-endian rows; the calls without the second argument produce the little-endian
// ones.
QByteArray utf16be(const QString& text) {
    return utf16(text, true);
}

// A settings file written by hand: foreign sections, comments, odd spacing, a binary byte.
const QByteArray kForeignFile = "; written by hand\r\n"
                                "[Other]\r\n"
                                "name = keep me  \r\n"
                                "\r\n"
                                "[GRAPH]\r\n"
                                "  YMax = 300 \r\n"
                                "; mS=5\r\n"
                                "mS=100\r\n"
                                "\r\n"
                                "[Tail]\r\n"
                                "bin=\x01\xff\r\n";

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data: the latter fills the table
// and the former runs once per row. A new test needs its declaration here under private slots, or
// it is never run.
class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before a test function, and again before each further row of a table, so
    // no row sees a file left by an earlier one.
    void init();
    void cleanup();

    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void readingMissingFileGivesDefault();
    void longValues_data();
    void longValues();

    void write_data();
    void write();
    void writeCreatesFile();
    void writeLongAndBinaryValue();
    void writeFailure_data();
    void writeFailure();
    void failedWriteKeepsOldFile();
    void fileThatCannotBeMappedIsRead();
    void unstorableNameIsRefused_data();
    void unstorableNameIsRefused();
    void damagingFormIsNotWritten_data();
    void damagingFormIsNotWritten();
    void fileCutWhileClosing_data();
    void fileCutWhileClosing();
    void textInTheFilesCodePage_data();
    void textInTheFilesCodePage();

private:
    // Only builds a name inside the folder and creates nothing, which lets tests use it for files
    // that must not exist yet. A relative name with a folder in it, such as plain/settings.ini,
    // works too.
    QString path(const QString& name = QStringLiteral("settings.ini")) const {
        return dir_->filePath(name);
    }
    // Opening for writing alone truncates, and without the text flag line ends go to disk as
    // given, which the CR and LF rows depend on. The file is flushed and closed when the helper
    // returns, before an IniFile opens the path. A check that fails here leaves this helper, not
    // the calling test, though the row is still recorded as failed.
    void writeFile(const QByteArray& bytes) const {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // Returns the raw bytes, again without line end translation. The marker for a file that does
    // not open keeps a vanished file distinct from an empty one in a comparison.
    QByteArray readFile() const {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll();
    }

    // Held by pointer so that it can be replaced between rows; destroying the object deletes the
    // folder with its content.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestIniFile::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Also runs after a row that failed, so its files do not stay behind.
void TestIniFile::cleanup() {
    dir_.reset();
}

void TestIniFile::readString_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    // Must be the same text as the default that readString() passes below, because rows expecting
    // it assert that the lookup found nothing.
    const QByteArray d = "<default>";
    QTest::newRow("exact") << QByteArray("[FORM]\r\ntop=5\r\n") << QByteArray("FORM")
                           << QByteArray("top") << QByteArray("5");
    QTest::newRow("section case") << QByteArray("[form]\r\ntop=5\r\n") << QByteArray("FORM")
                                  << QByteArray("top") << QByteArray("5");
    QTest::newRow("key case") << QByteArray("[COLOR]\r\nosd=7\r\n") << QByteArray("color")
                              << QByteArray("OSD") << QByteArray("7");
    QTest::newRow("blanks around section name")
        << QByteArray("  [ \tFORM  ]\r\ntop=5\r\n") << QByteArray("FORM") << QByteArray("top")
        << QByteArray("5");
    QTest::newRow("blanks around key and value")
        << QByteArray("[A]\r\n  \tk \t=  \t5 \t \r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("5");
    QTest::newRow("inner blanks of a value stay")
        << QByteArray("[A]\r\nport= COM 1 \r\n") << QByteArray("A") << QByteArray("port")
        << QByteArray("COM 1");
    // A key that is present with nothing after the equals sign counts as found, so callers get an
    // empty string and not their default.
    QTest::newRow("empty value is not the default")
        << QByteArray("[A]\r\nk=\r\n") << QByteArray("A") << QByteArray("k") << QByteArray("");
    // Only the first equals sign separates key from value; later ones belong to the value.
    QTest::newRow("equals sign inside value") << QByteArray("[A]\r\nk=a=b\r\n") << QByteArray("A")
                                              << QByteArray("k") << QByteArray("a=b");
    QTest::newRow("LF line ends") << QByteArray("[A]\nx=1\nk=2\n") << QByteArray("A")
                                  << QByteArray("k") << QByteArray("2");
    QTest::newRow("lone CR line ends")
        << QByteArray("[A]\rx=1\rk=2\r") << QByteArray("A") << QByteArray("k") << QByteArray("2");
    QTest::newRow("no final line break")
        << QByteArray("[A]\r\nk=2") << QByteArray("A") << QByteArray("k") << QByteArray("2");
    // The explicit length is needed because the literal holds a NUL: 5 bytes of header line, 2 of
    // "k=", 4 of value and 2 of line end make 13.
    QTest::newRow("binary bytes in value")
        << QByteArray("[A]\r\nk=\x01\xff\0z\r\n", 13) << QByteArray("A") << QByteArray("k")
        << QByteArray("\x01\xff\0z", 4);

    QTest::newRow("byte-order mark before the first section")
        << QByteArray("\xEF\xBB\xBF[FORM]\r\ntop=5\r\n") << QByteArray("FORM") << QByteArray("top")
        << QByteArray("5");
    // The mark must not turn the first line into something else: k=1 still stands before any
    // section, so the lookup in A gives 2.
    QTest::newRow("byte-order mark before a key")
        << QByteArray("\xEF\xBB\xBFk=1\r\n[A]\r\nk=2\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("2");
    // Here the mark is the start of the second line's text, so that line does not begin with a
    // bracket, opens no section, and top is not found.
    QTest::newRow("a mark past the start is text")
        << QByteArray("\r\n\xEF\xBB\xBF[FORM]\r\ntop=5\r\n") << QByteArray("FORM")
        << QByteArray("top") << d;

    // Notepad's "Unicode" and its kin: the text is read as UTF-8.
    QTest::newRow("UTF-16 LE with its mark")
        << utf16(u"\uFEFF[FORM]\r\ntop=5\r\n"_s) << QByteArray("FORM") << QByteArray("top")
        << QByteArray("5");
    // The expected literal is split after \xA9 because a hexadecimal escape takes as many hex
    // digits as follow, and the "e" of "es" would be read as one more.
    QTest::newRow("UTF-16 LE, a text value")
        << utf16(u"\uFEFF[PORT]\r\nport = Donn\u00E9es \u0414 \u6570 \U0001F600\r\n"_s)
        << QByteArray("PORT") << QByteArray("port")
        << QByteArray("Donn\xC3\xA9"
                      "es \xD0\x94 \xE6\x95\xB0 \xF0\x9F\x98\x80");
    QTest::newRow("UTF-16 LE, names in UTF-8")
        << utf16(u"\uFEFF[\u00C9TAT]\r\n\u00E9t\u00E9=1\r\n"_s) << QByteArray("\xC3\x89TAT")
        << QByteArray("\xC3\xA9t\xC3\xA9") << QByteArray("1");
    // A surrogate without its partner has no valid UTF-8 form. It is expected as the three bytes
    // that the UTF-8 scheme gives its number, D800 becoming ED A0 80, so that it is not lost or
    // replaced.
    QTest::newRow("UTF-16 LE, a lone surrogate")
        << utf16(u"\uFEFF[A]\r\nk=x"_s + QChar(0xD800) + u"y\r\n"_s) << QByteArray("A")
        << QByteArray("k") << QByteArray("x\xED\xA0\x80y");
    QTest::newRow("UTF-16 BE with its mark")
        << utf16be(u"\uFEFF[FORM]\nleft=-7\n"_s) << QByteArray("FORM") << QByteArray("left")
        << QByteArray("-7");
    QTest::newRow("UTF-16 LE without a mark")
        << utf16(u"[FORM]\r\ntop=5\r\n"_s) << QByteArray("FORM") << QByteArray("top")
        << QByteArray("5");
    QTest::newRow("UTF-16 BE without a mark")
        << utf16be(u"[FORM]\r\ntop=5\r\n"_s) << QByteArray("FORM") << QByteArray("top")
        << QByteArray("5");
    // The first eight bytes look like UTF-16, a character and a NUL in turn, and the total of 24
    // is even, so the size does not rule it out. Read as 8-bit text, the LF at the ninth byte ends
    // the odd line and a normal section follows.
    QTest::newRow("8-bit text with NULs is no UTF-16")
        << QByteArray("[\0F\0]\0\r\0\n[FORM]\r\ntop=5\r\n", 24) << QByteArray("FORM")
        << QByteArray("top") << QByteArray("5");

    QTest::newRow("missing section")
        << QByteArray("[B]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k") << d;
    QTest::newRow("missing key") << QByteArray("[A]\r\nj=1\r\n") << QByteArray("A")
                                 << QByteArray("k") << d;
    QTest::newRow("key of the next section")
        << QByteArray("[A]\r\nj=1\r\n[B]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k") << d;
    QTest::newRow("key before any section")
        << QByteArray("k=1\r\n[A]\r\n") << QByteArray("A") << QByteArray("k") << d;
    QTest::newRow("key name is a prefix")
        << QByteArray("[A]\r\nkey=1\r\n") << QByteArray("A") << QByteArray("k") << d;
    QTest::newRow("section name is a prefix")
        << QByteArray("[AB]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k") << d;
    // The bare "k" is neither a match with an empty value nor the end of the search; the lookup
    // goes on to k=3.
    QTest::newRow("line without equals sign")
        << QByteArray("[A]\r\nk\r\nk=3\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("3");
    QTest::newRow("comment never matches")
        << QByteArray("[A]\r\n;k=1\r\n  ; k=2\r\n") << QByteArray("A") << QByteArray("k") << d;
    QTest::newRow("commented section header")
        << QByteArray(";[A]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k") << d;
    // Comments are recognised before names are compared, so even a caller who asks for ";k" gets
    // the default.
    QTest::newRow("key named like a comment")
        << QByteArray("[A]\r\n;k=1\r\n") << QByteArray("A") << QByteArray(";k") << d;

    QTest::newRow("duplicate key: first wins")
        << QByteArray("[A]\r\nk=1\r\nK=2\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("1");
    QTest::newRow("duplicate section: first key wins")
        << QByteArray("[A]\r\nk=1\r\n[B]\r\n[a]\r\nk=2\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("1");
    // The search does not stop at the end of the first [A]. It passes over k=9, which belongs to
    // B, and takes k=2 from the second section named a.
    QTest::newRow("duplicate section: key only in the second")
        << QByteArray("[A]\r\nj=1\r\n[B]\r\nk=9\r\n[a]\r\nk=2\r\n") << QByteArray("A")
        << QByteArray("k") << QByteArray("2");
}

void TestIniFile::readString() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);

    writeFile(file);
    const IniFile ini(path());
    // Reads work on a const object. Names go in as views with a length, so nothing depends on
    // terminators.
    QCOMPARE(bytesOf(ini.readString(view(section), view(key), "<default>")), expected);
}

void TestIniFile::readInteger_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("expected");

    // Must equal the default passed in readInteger() below. No row with a valid number expects
    // -77, so a result of -77 always means that the text was refused.
    const int d = -77;
    QTest::newRow("0xFF") << QByteArray("[G]\r\nk=0xFF\r\n") << 255;
    QTest::newRow("0XFF") << QByteArray("[G]\r\nk=0XFF\r\n") << 255;
    QTest::newRow("$FF") << QByteArray("[G]\r\nk=$FF\r\n") << 255;
    QTest::newRow("255") << QByteArray("[G]\r\nk=255\r\n") << 255;
    QTest::newRow("x10") << QByteArray("[G]\r\nk=x10\r\n") << 16;
    QTest::newRow("0x0") << QByteArray("[G]\r\nk=0x0\r\n") << 0;
    QTest::newRow("negative") << QByteArray("[G]\r\nk=-1\r\n") << -1;
    QTest::newRow("blanks around") << QByteArray("[G]\r\nk =  42  \r\n") << 42;
    // Eight hex digits fill all 32 bits and are taken as the bit pattern of a signed integer,
    // hence -1. Decimal text gets no such wrap: 2147483648, one past the largest value, falls back
    // to the default.
    QTest::newRow("eight F digits") << QByteArray("[G]\r\nk=0xFFFFFFFF\r\n") << -1;
    QTest::newRow("0x alone") << QByteArray("[G]\r\nk=0x\r\n") << d;
    QTest::newRow("letters") << QByteArray("[G]\r\nk=abc\r\n") << d;
    QTest::newRow("empty") << QByteArray("[G]\r\nk=\r\n") << d;
    QTest::newRow("too large") << QByteArray("[G]\r\nk=2147483648\r\n") << d;
    QTest::newRow("nine hex digits") << QByteArray("[G]\r\nk=0x1FFFFFFFF\r\n") << d;
    // A sign is accepted before decimal digits, as in the -1 row, but not before a hexadecimal
    // prefix.
    QTest::newRow("sign before 0x") << QByteArray("[G]\r\nk=-0x10\r\n") << d;
    QTest::newRow("missing key") << QByteArray("[G]\r\nj=1\r\n") << d;
}

void TestIniFile::readInteger() {
    QFETCH(QByteArray, file);
    QFETCH(int, expected);

    writeFile(file);
    // The section and key are asked for in the opposite case to the file's [G] and k, so these
    // rows also depend on names matching without regard to case.
    QCOMPARE(IniFile(path()).readInteger("g", "K", -77), expected);
}

// Writes no file first: the folder from init() is empty, so the path does not exist and the
// defaults must come back without an exception.
void TestIniFile::readingMissingFileGivesDefault() {
    const IniFile ini(path());
    QCOMPARE(ini.readString("PORT", "port", "COM1"), std::string("COM1"));
    QCOMPARE(ini.readInteger("PORT", "calibrate", 1096000), 1096000);
    QVERIFY(!QFile::exists(path())); // reading never creates the file
}

// The lengths lie on both sides of the limit for integer text, 2047 characters, and far beyond it.
void TestIniFile::longValues_data() {
    QTest::addColumn<int>("length");

    QTest::newRow("2047") << 2047;
    QTest::newRow("2048") << 2048;
    QTest::newRow("100000") << 100000;
}

// A text value is read whole, however long; an integer key reads its first 2047 characters.
void TestIniFile::longValues() {
    QFETCH(int, length);

    QByteArray text(length, 'v');
    for (int i = 0; i < length; i += 100)
        text[i] = char('0' + i / 100 % 10); // so a cut anywhere shows
    // Leading zeros, then 42 ending at the given length.
    const QByteArray number = QByteArray(length - 2, '0') + "42";
    // Both keys share one file, and the long line of k comes first, so finding n also shows that
    // the reader gets past a very long line intact.
    writeFile("[A]\r\nk=" + text + "\r\nn=" + number + "\r\n");
    const IniFile ini(path());
    QCOMPARE(bytesOf(ini.readString("A", "k", "")), text);
    // At 2047 the number is read whole: 2045 zeros and 42. At 2048 the cut falls between the last
    // two digits, leaving 2046 zeros and a 4. At 100000 just zeros remain in the part read, giving
    // 0. None of these is the default of -1, so a refusal would show.
    QCOMPARE(ini.readInteger("A", "n", -1), length <= 2047 ? 42 : length == 2048 ? 4 : 0);
}

void TestIniFile::write_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    // Replacing a value keeps the line's indentation, the file's spelling of the key and the blank
    // after the equals sign. The blank that followed the old value goes with it. The write asks
    // for graph and ymax, yet [GRAPH] and YMax stay as they were typed.
    QByteArray inPlace = kForeignFile;
    inPlace.replace("  YMax = 300 \r\n", "  YMax = 1000\r\n");
    QTest::newRow("in place, every other line kept")
        << kForeignFile << QByteArray("graph") << QByteArray("ymax") << QByteArray("1000")
        << inPlace;
    // A new key goes after the section's last line that is not blank, so the empty line that
    // separates [GRAPH] from [Tail] keeps its place.
    QByteArray added = kForeignFile;
    added.replace("mS=100\r\n", "mS=100\r\nshift=-5\r\n");
    QTest::newRow("key added to a section in the middle")
        << kForeignFile << QByteArray("GRAPH") << QByteArray("shift") << QByteArray("-5") << added;
    // A new section is set off by one empty line from the text before it.
    QTest::newRow("section appended")
        << kForeignFile << QByteArray("PORT") << QByteArray("port") << QByteArray("COM3")
        << kForeignFile + "\r\n[PORT]\r\nport=COM3\r\n";

    // A NUL byte is a byte like any other: the line it ends has no break yet.
    QTest::newRow("key added after a last line that ends with NUL")
        << QByteArray("[A]\r\nx\0", 7) << QByteArray("A") << QByteArray("k") << QByteArray("1")
        << QByteArray("[A]\r\nx\0\r\nk=1\r\n", 14);
    QTest::newRow("in place, LF file")
        << QByteArray("[A]\nk=1\nj=2\n") << QByteArray("A") << QByteArray("k") << QByteArray("9")
        << QByteArray("[A]\nk=9\nj=2\n");
    // The write changes the same line that a read would return, the first of the duplicates;
    // otherwise the new value would never be read back.
    QTest::newRow("in place, first of duplicates")
        << QByteArray("[A]\r\nk=1\r\nk=2\r\n") << QByteArray("A") << QByteArray("K")
        << QByteArray("9") << QByteArray("[A]\r\nk=9\r\nk=2\r\n");
    // The first [A] is empty, but the key must not be added there while a later [A] already holds
    // it.
    QTest::newRow("in place, key in second occurrence of section")
        << QByteArray("[A]\r\n[B]\r\n[A]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("9") << QByteArray("[A]\r\n[B]\r\n[A]\r\nk=9\r\n");
    // Changing a value leaves the end of the file alone: no line break is added that the file did
    // not have.
    QTest::newRow("in place, last line without break")
        << QByteArray("[A]\r\nk=1") << QByteArray("A") << QByteArray("k") << QByteArray("22")
        << QByteArray("[A]\r\nk=22");
    QTest::newRow("in place, empty value")
        << QByteArray("[A]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k") << QByteArray("")
        << QByteArray("[A]\r\nk=\r\n");

    QTest::newRow("key added to an empty section")
        << QByteArray("[A]\r\n[B]\r\nb=1\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("1") << QByteArray("[A]\r\nk=1\r\n[B]\r\nb=1\r\n");
    // A line of spaces counts as blank too, so the key lands directly after a=1 and both blank
    // lines stay behind it.
    QTest::newRow("key added before blank lines")
        << QByteArray("[A]\r\na=1\r\n\r\n  \r\n[B]\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("1") << QByteArray("[A]\r\na=1\r\nk=1\r\n\r\n  \r\n[B]\r\n");
    // The last line needs a break before anything can follow it; without that the result would
    // read a=1k=1.
    QTest::newRow("key added after last line without break")
        << QByteArray("[A]\r\na=1") << QByteArray("A") << QByteArray("k") << QByteArray("1")
        << QByteArray("[A]\r\na=1\r\nk=1\r\n");
    QTest::newRow("key added, LF file")
        << QByteArray("[A]\na=1\n[B]\n") << QByteArray("A") << QByteArray("k") << QByteArray("1")
        << QByteArray("[A]\na=1\nk=1\n[B]\n");

    // The file's own break style (a lone CR here) would pair with the LF of the empty line that
    // follows and swallow it.
    QTest::newRow("key added before an empty line, lone-CR file")
        << QByteArray("x\r[s]\nk=1\n\n[t]\n") << QByteArray("s") << QByteArray("j")
        << QByteArray("v") << QByteArray("x\r[s]\nk=1\nj=v\r\n\n[t]\n");

    // New lines take the file's own line end, so a file with LF throughout gets no CR.
    QTest::newRow("section appended, LF file")
        << QByteArray("[A]\na=1\n") << QByteArray("B") << QByteArray("k") << QByteArray("1")
        << QByteArray("[A]\na=1\n\n[B]\nk=1\n");
    // The blank line already there serves as the separator, so a second one is not added.
    QTest::newRow("section appended after a blank last line")
        << QByteArray("[A]\r\na=1\r\n\r\n") << QByteArray("B") << QByteArray("k") << QByteArray("1")
        << QByteArray("[A]\r\na=1\r\n\r\n[B]\r\nk=1\r\n");
    QTest::newRow("section appended after last line without break")
        << QByteArray("[A]\na=1") << QByteArray("B") << QByteArray("k") << QByteArray("1")
        << QByteArray("[A]\na=1\n\n[B]\nk=1\n");
    // With nothing to separate from and no line ends to copy, the section starts at the first byte
    // and uses CR LF.
    QTest::newRow("section appended to an empty file")
        << QByteArray("") << QByteArray("B") << QByteArray("k") << QByteArray("1")
        << QByteArray("[B]\r\nk=1\r\n");
    QTest::newRow("commented section does not count")
        << QByteArray(";[B]\r\n") << QByteArray("B") << QByteArray("k") << QByteArray("1")
        << QByteArray(";[B]\r\n\r\n[B]\r\nk=1\r\n");

    QTest::newRow("byte-order mark kept, key in place")
        << QByteArray("\xEF\xBB\xBF[FORM]\r\ntop=1\r\n") << QByteArray("FORM") << QByteArray("top")
        << QByteArray("2") << QByteArray("\xEF\xBB\xBF[FORM]\r\ntop=2\r\n");
    QTest::newRow("byte-order mark kept, key added to the first section")
        << QByteArray("\xEF\xBB\xBF[FORM]\ntop=1\n") << QByteArray("FORM") << QByteArray("left")
        << QByteArray("3") << QByteArray("\xEF\xBB\xBF[FORM]\ntop=1\nleft=3\n");
    // A file with nothing but the mark is treated as empty: the section follows the mark directly,
    // with no blank line between.
    QTest::newRow("byte-order mark alone")
        << QByteArray("\xEF\xBB\xBF") << QByteArray("FORM") << QByteArray("top") << QByteArray("0")
        << QByteArray("\xEF\xBB\xBF[FORM]\r\ntop=0\r\n");

    // UTF-16 stays UTF-16 of its byte order, with its mark or without; every other line keeps
    // its code units.
    const QString notepad = u"\uFEFF; \u00E9crit \u00E0 la main\r\n[FORM]\r\ntop=1\r\n"_s;
    QTest::newRow("UTF-16 LE, key in place")
        << utf16(notepad) << QByteArray("FORM") << QByteArray("top") << QByteArray("2")
        << utf16(u"\uFEFF; \u00E9crit \u00E0 la main\r\n[FORM]\r\ntop=2\r\n"_s);
    QTest::newRow("UTF-16 LE, section appended with a UTF-8 value")
        << utf16(notepad) << QByteArray("PORT") << QByteArray("port")
        << QByteArray("COM\xC3\xA9\xF0\x9F\x98\x80")
        << utf16(notepad + u"\r\n[PORT]\r\nport=COM\u00E9\U0001F600\r\n"_s);
    // The stray DC00 passes through the rewrite unchanged, although a strict conversion to UTF-8
    // and back would replace it.
    QTest::newRow("UTF-16 LE, a lone surrogate kept")
        << utf16(u"\uFEFF[A]\r\nj="_s + QChar(0xDC00) + u"\r\n"_s) << QByteArray("A")
        << QByteArray("k") << QByteArray("1")
        << utf16(u"\uFEFF[A]\r\nj="_s + QChar(0xDC00) + u"\r\nk=1\r\n"_s);
    QTest::newRow("UTF-16 LE, the mark alone")
        << utf16(u"\uFEFF"_s) << QByteArray("FORM") << QByteArray("top") << QByteArray("0")
        << utf16(u"\uFEFF[FORM]\r\ntop=0\r\n"_s);
    QTest::newRow("UTF-16 BE, key added")
        << utf16be(u"\uFEFF[FORM]\ntop=1\n"_s) << QByteArray("FORM") << QByteArray("left")
        << QByteArray("3") << utf16be(u"\uFEFF[FORM]\ntop=1\nleft=3\n"_s);
    QTest::newRow("UTF-16 LE without a mark gets it")
        << utf16(u"[FORM]\r\ntop=1"_s) << QByteArray("FORM") << QByteArray("left")
        << QByteArray("3") << utf16(u"\uFEFF[FORM]\r\ntop=1\r\nleft=3\r\n"_s);

    // Kept as they are, the breaks would turn the rest of the value into a section header [B] and
    // a key j. Dropping them leaves one line, k=x[B]j=2.
    QTest::newRow("line breaks in a value are removed")
        << QByteArray("[A]\r\nk=1\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("x\r\n[B]\nj=2\r") << QByteArray("[A]\r\nk=x[B]j=2\r\n");
}

void TestIniFile::write() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    writeFile(before);
    IniFile ini(path());
    ini.writeString(view(section), view(key), view(value));
    QCOMPARE(readFile(), after);
    // What was written reads back (blanks and line breaks aside).
    QByteArray expectedValue = value;
    // Applies to the expected value the same removal of line breaks that the write makes, so the
    // row with breaks can be compared as well.
    expectedValue.replace('\r', "").replace('\n', "");
    // Reads through the object that has just written, so a copy of the old content kept inside it
    // would show here.
    QCOMPARE(bytesOf(ini.readString(view(section), view(key), "<default>")), expectedValue);
}

void TestIniFile::writeCreatesFile() {
    IniFile ini(path());
    ini.writeInteger("FORM", "top", 0);
    ini.writeInteger("FORM", "left", -12);
    ini.writeString("PORT", "port", "COM1");
    ini.writeInteger("COLOR", "graph", 65280);
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest value has
    // no plain int literal.
    ini.writeInteger("GRAPH", "YMax", -2147483647 - 1);
    // The second write of top replaces the first in place, which is why top stays ahead of left in
    // the expected file.
    ini.writeInteger("FORM", "top", 2147483647);

    QCOMPARE(readFile(), QByteArray("[FORM]\r\ntop=2147483647\r\nleft=-12\r\n"
                                    "\r\n[PORT]\r\nport=COM1\r\n"
                                    "\r\n[COLOR]\r\ngraph=65280\r\n"
                                    "\r\n[GRAPH]\r\nYMax=-2147483648\r\n"));
    QCOMPARE(ini.readInteger("graph", "ymax", 0), -2147483647 - 1);
    // The temporary file of each write is gone.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.ini"});
}

void TestIniFile::writeLongAndBinaryValue() {
    // A NUL and a high byte at the front and a different letter at the end make a value cut at
    // either end, or at the NUL, compare unequal.
    QByteArray value(100000, 'a');
    value[0] = '\0';
    value[1] = '\xff';
    value[99999] = 'z';
    IniFile ini(path());
    ini.writeString("A", "k", view(value));
    ini.writeString("A", "j", "1"); // a later write keeps the long line whole

    QCOMPARE(readFile(), "[A]\r\nk=" + value + "\r\nj=1\r\n");
    QCOMPARE(bytesOf(ini.readString("A", "k", "")), value);
    QCOMPARE(ini.readString("A", "j", ""), std::string("1"));
}

void TestIniFile::writeFailure_data() {
    QTest::addColumn<QString>("setup"); // what stands in the way
    QTest::addColumn<QString>("target");

    QTest::newRow("a directory where the file should be")
        << QStringLiteral("dir") << QStringLiteral("settings.ini");
    QTest::newRow("a path through a regular file")
        << QStringLiteral("file") << QStringLiteral("plain/settings.ini");
    // An empty setup means that nothing is prepared: the folder does not exist, and the write must
    // fail instead of creating it.
    QTest::newRow("a missing folder") << QString() << QStringLiteral("nowhere/settings.ini");
}

void TestIniFile::writeFailure() {
    QFETCH(QString, setup);
    QFETCH(QString, target);

    if (setup == "dir")
        QVERIFY(QDir(dir_->path()).mkdir("settings.ini"));
    if (setup == "file") {
        QFile plain(path("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    const QString fullPath = path(target);
    // Stands outside the try block: building the object on an unusable path is expected to
    // succeed, and the failure to appear at the write.
    IniFile ini(fullPath);
    try {
        ini.writeInteger("FORM", "top", 1);
        QFAIL("the write did not fail");
    } catch (const Exception& error) {
        // The path as the system writes it: "\\" on Windows.
        QCOMPARE(QString::fromStdString(error.what()),
                 "Unable to write to " + QDir::toNativeSeparators(fullPath));
    }
    // The failed write must not have removed or replaced the directory standing at the path.
    if (setup == "dir")
        QVERIFY(QFileInfo(fullPath).isDir());
}

void TestIniFile::failedWriteKeepsOldFile() {
    // No room past the first kilobyte makes the write of the new content fail half way; the
    // old file must survive whole.
    writeFile(kForeignFile);
    IniFile ini(path());

    // Carries the outcome out of the inner block, so that the checks and the reading of the file
    // run after the size limit's object is gone.
    bool threw = false;
    {
        lumetra::test::FailingCalls calls;
        // The old file is far below this limit and the new value of 4096 bytes far above it, so
        // the write starts normally and then runs out of room.
        calls.limitFileSize(1024);
        try {
            ini.writeString("GRAPH", "YMax", std::string(4096, '9'));
        } catch (const Exception& error) {
            // The message is part of the condition: an exception with another text leaves the flag
            // false and fails the test.
            threw = QString::fromStdString(error.what()) ==
                    "Unable to write to " + QDir::toNativeSeparators(path());
        }
    }

    QVERIFY(threw);
    QCOMPARE(readFile(), kForeignFile);
    // The listing includes hidden files, so a half-written temporary file left in the folder would
    // show up as a second entry.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.ini"});
}

// Where the system maps no file (no address space left), the file is read into memory: its
// keys are there, and a write keeps its other lines.
void TestIniFile::fileThatCannotBeMappedIsRead() {
    writeFile("; kept\r\n[GRAPH]\r\nYMax=7\r\n");
    // Lives to the end of the function, so the injected failure is in force for the read and for
    // the write that follows.
    lumetra::test::FailingCalls calls;
    calls.fail(lumetra::test::Call::Map, lumetra::test::Failure::NoMemory, 1, 0);
    IniFile ini(path());
    QCOMPARE(ini.readString("GRAPH", "YMax", ""), std::string("7"));
    ini.writeString("GRAPH", "mS", "5");
    QCOMPARE(readFile(), QByteArray("; kept\r\n[GRAPH]\r\nYMax=7\r\nmS=5\r\n"));
    // Shows that mapping was attempted at all. Without this the test would also pass if the file
    // were simply never mapped, and would say nothing about the fallback.
    QVERIFY(calls.count(lumetra::test::Call::Map) >= 1);
}

void TestIniFile::unstorableNameIsRefused_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");

    // Stored as a=b=1, this would read back as key a with value b=1, so the name cannot make the
    // round trip.
    QTest::newRow("key with equals sign") << QByteArray("A") << QByteArray("a=b");
    // Blanks around a name are not part of it, so a single space amounts to no name.
    QTest::newRow("empty key") << QByteArray("A") << QByteArray(" ");
    QTest::newRow("key with LF") << QByteArray("A") << QByteArray("a\nb");
    QTest::newRow("key with CR") << QByteArray("A") << QByteArray("a\rb");
    QTest::newRow("key like a comment") << QByteArray("A") << QByteArray(";a");
    QTest::newRow("key like a section") << QByteArray("A") << QByteArray("[a]");
    // The header would be [A]x], whose name ends at the first bracket, so a later read could not
    // find the section.
    QTest::newRow("section with bracket") << QByteArray("A]x") << QByteArray("k");
    // Written out, the break would start a line of its own in the file and plant a key k that
    // nobody asked to write.
    QTest::newRow("section with LF") << QByteArray("A\nk=1") << QByteArray("k");
}

void TestIniFile::unstorableNameIsRefused() {
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);

    writeFile(kForeignFile);
    IniFile ini(path());
    QVERIFY_THROWS_EXCEPTION(Exception, ini.writeString(view(section), view(key), "1"));
    // Refusal must come before the file is touched, so its bytes are compared and not just the
    // exception.
    QCOMPARE(readFile(), kForeignFile);
}

void TestIniFile::damagingFormIsNotWritten_data() {
    QTest::addColumn<QByteArray>("file");
    // The first two bytes equal the UTF-16 LE mark, and only the two NULs after them tell the
    // forms apart. Taken for UTF-16, the file would get lines of half its character width.
    QTest::newRow("UTF-32 LE mark") << QByteArray("\xFF\xFE\0\0[\0\0\0", 8);
    QTest::newRow("UTF-32 BE mark") << QByteArray("\0\0\xFE\xFF\0\0\0[", 8);
    // Six code units and one extra byte make 13 bytes, which cannot be whole UTF-16 units.
    QTest::newRow("UTF-16 of an odd size") << utf16(u"\uFEFF[A]\r\n"_s) + 'x';
}

// Lines of another width would break such a file: it stays as it was, and the write says so.
void TestIniFile::damagingFormIsNotWritten() {
    QFETCH(QByteArray, file);
    writeFile(file);
    IniFile ini(path());
    QVERIFY_THROWS_EXCEPTION(Exception, ini.writeString("FORM", "top", "1"));
    QCOMPARE(readFile(), file);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.ini"});
}

void TestIniFile::fileCutWhileClosing_data() {
    QTest::addColumn<bool>("secondName"); // which makes the close write the file in place
    QTest::newRow("replaced") << false;
    QTest::newRow("written in place") << true;
}

// Another program, one that ignores the lock, cuts the file shorter while a close holds it:
// the close writes from the file as it is then, never from the bytes that were cut off, and
// the process lives on. (Windows refuses to cut the file: the close writes from all of it.)
void TestIniFile::fileCutWhileClosing() {
    QFETCH(bool, secondName);
    // The part that survives the cut is a complete file of its own: it holds the key to be written
    // and ends on a line break, after a comment line of more than 64 KB.
    const QByteArray kept = "[GRAPH]\r\nYMax=1\r\n;" + QByteArray(65536, '-') + "\r\n";
    QByteArray rest;
    for (int i = 0; rest.size() < 300000; ++i)
        rest += "[S" + QByteArray::number(i) + "]\r\nk=v\r\n";
    writeFile(kept + rest);
    // A hard link gives the file a second name. Replacing the file by a new one would leave that
    // name on the old content, so this row needs the other way of writing.
    if (secondName && ::link(QFile::encodeName(path()), QFile::encodeName(path("other.ini"))) != 0)
        QSKIP("no second name for a file here");
    IniFile ini(path());
    // The order matters from here on: the transaction must hold the file before it is cut, and the
    // cut must come before the write, or the test covers an ordinary save.
    IniFile::Transaction close(ini);
    QFile other(path());
    QVERIFY(other.open(QIODevice::ReadWrite));
    // Remembers whether the system allowed the cut, since that decides which content the close is
    // expected to keep.
    const bool cut = other.resize(kept.size());
    other.close();
    close.writeString("GRAPH", "YMax", "2");
    close.writeAndRelease();
    QByteArray expected = cut ? kept : kept + rest;
    // The new value is as long as the old one, so the expected size stays that of the surviving
    // content.
    expected.replace("YMax=1", "YMax=2");
    const QByteArray now = readFile();
    // Sizes are compared first because a mismatch then prints two numbers; the content check after
    // it avoids dumping hundreds of kilobytes.
    QCOMPARE(now.size(), expected.size());
    QVERIFY(now == expected);
}

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_ini_file.moc"

void TestIniFile::textInTheFilesCodePage_data() {
    QTest::addColumn<uint>("codePage");   // the system's, as given to the service
    QTest::addColumn<QByteArray>("file"); // "<missing>": none
    QTest::addColumn<QString>("shown");   // the text of [PORT] port
    QTest::addColumn<QString>("typed");   // written to [PORT] port
    QTest::addColumn<QByteArray>("line"); // the key's line after the write

    const QByteArray none("<missing>");
    // As Notepad saves "ANSI" on a Western system: "COM€5".
    QTest::newRow("cp1252 file") << 1252u
                                 << QByteArray("[PORT]\r\nport=COM\x80"
                                               "5\r\n")
                                 << u"COM\u20AC5"_s << u"Zo\u00EB \u20AC"_s
                                 << QByteArray("port=Zo\xEB \x80\r\n");
    // The euro sign is byte 88 in this code page and 80 in cp1252, so a fixed table for one of
    // them would fail the other row.
    QTest::newRow("cp1251 file") << 1251u << QByteArray("[PORT]\r\nport=\xCF\xEE\xF0\xF2\r\n")
                                 << u"\u041F\u043E\u0440\u0442"_s << u"\u0414\u0430 \u20AC"_s
                                 << QByteArray("port=\xC4\xE0 \x88\r\n");
    // Bytes that the code page leaves undefined stay characters of their own.
    QTest::newRow("cp1252, an undefined byte")
        << 1252u << QByteArray("[PORT]\r\nport=A\x81\r\n") << u"A\u0081"_s << u"B\u0081"_s
        << QByteArray("port=B\x81\r\n");
    // A character without a place in the code page becomes one question mark, so the two that do
    // not fit give two, while the é before them is kept.
    QTest::newRow("cp1252 cannot hold Cyrillic or CJK")
        << 1252u << QByteArray("[PORT]\r\nport=\xE9\r\n") << u"\u00E9"_s << u"\u00E9\u0414\u6570"_s
        << QByteArray("port=\xE9??\r\n");
    QTest::newRow("cp1251 cannot hold CJK")
        << 1251u << QByteArray("[PORT]\r\nport=\xC4\r\n") << u"\u0414"_s << u"\u0414\u6570"_s
        << QByteArray("port=\xC4?\r\n");
    // No line of the file says which: the system's code page.
    QTest::newRow("ASCII file, cp1251") << 1251u << QByteArray("[PORT]\r\nport=COM1\r\n")
                                        << u"COM1"_s << u"\u041F"_s << QByteArray("port=\xCF\r\n");
    QTest::newRow("new file, cp1252")
        << 1252u << none << u"COM1"_s << u"COM\u20AC"_s << QByteArray("port=COM\x80\r\n");
    // A file in UTF-8 stays in it, whatever the system's code page.
    QTest::newRow("UTF-8 file, cp1251")
        << 1251u << QByteArray("; \xD0\x94\r\n[PORT]\r\nport=COM1\r\n") << u"COM1"_s
        << u"\u041F\u20AC"_s << QByteArray("port=\xD0\x9F\xE2\x82\xAC\r\n");
    // The mark settles the encoding by itself, so Cyrillic can be written although cp1252 has no
    // room for it.
    QTest::newRow("UTF-8 mark, cp1252")
        << 1252u << QByteArray("\xEF\xBB\xBF[PORT]\r\nport=\xC3\xA9\r\n") << u"\u00E9"_s
        << u"\u0414"_s << QByteArray("port=\xD0\x94\r\n");
    QTest::newRow("UTF-16, cp1251")
        << 1251u << utf16(u"\uFEFF[PORT]\r\nport=\u6570\r\n"_s) << u"\u6570"_s
        << u"\u0414\U0001F600"_s << utf16(u"port=\u0414\U0001F600\r\n"_s);
    // A system whose code page is UTF-8 reads a file that is not as Latin-1, and writes it so.
    QTest::newRow("8-bit file, UTF-8 system")
        << 65001u << QByteArray("[PORT]\r\nport=COM\xE9\r\n") << u"COM\u00E9"_s
        << u"Zo\u00EB\u0414"_s << QByteArray("port=Zo\xEB?\r\n");
    // Pure ASCII is valid UTF-8 as well, so on such a system the new text goes in as UTF-8 and not
    // as Latin-1.
    QTest::newRow("ASCII file, UTF-8 system")
        << 65001u << QByteArray("[PORT]\r\nport=COM1\r\n") << u"COM1"_s << u"Zo\u00EB"_s
        << QByteArray("port=Zo\xC3\xAB\r\n");
}

// Text goes in and out in the file's one code page: the system's for an 8-bit file that is
// not UTF-8, UTF-8 for one that is; the file never gets a second encoding.
void TestIniFile::textInTheFilesCodePage() {
    QFETCH(uint, codePage);
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QByteArray, line);
    // With the marker no file is created, and the first read must give the default COM1, which is
    // what that row expects.
    if (file != "<missing>")
        writeFile(file);
    IniFile ini(path(), codePage);
    QCOMPARE(ini.readText("PORT", "port", u"COM1"_s), shown);
    // The same read is made before and after the prefetch, so a value fetched ahead must be
    // decoded exactly like one looked up directly.
    ini.prefetch({{"PORT", "port"}});
    QCOMPARE(ini.readText("PORT", "port", u"COM1"_s), shown);

    ini.writeText("PORT", "port", typed);
    const QByteArray after = readFile();
    // Comparing the end is enough to find the key, since port is the last line in these files,
    // including the new one.
    QVERIFY2(after.endsWith(line), after.toPercentEncoding().constData());
    // Skipped where the bytes "port=" do not occur in the original: for the missing file, and for
    // UTF-16, where a NUL stands between the letters.
    if (const qsizetype at = file.indexOf("port="); at >= 0)
        QCOMPARE(after.left(at), file.left(at)); // the other lines as they were
    // Lines with a question mark have lost characters and cannot give the typed text back. For the
    // others a fresh object reads the file, so nothing remembered by the first one can help.
    if (!line.contains('?'))
        QCOMPARE(IniFile(path(), codePage).readText("PORT", "port", {}), typed);
}
