// The INI service side by side with the system's own profile-string functions (their UTF-16
// forms), over hand-made settings files in 8-bit text and in UTF-16: what each reads, and what
// the file holds after each writes one key. Names and values go to the system as UTF-16 and
// come back from it as UTF-8, the service's text.
//
// A row whose difference column is filled names a known difference and why it stays; the
// comparison is then expected to fail, so a row where the two come to agree shows up too.
#include "../utf16_text.h"
#include "platform/io/ini_file.h"
#include "platform/sys/code_page.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <iterator>
#include <string>

using namespace Qt::StringLiterals;
using lumetra::platform::IniFile;

namespace {

// A file that cannot be opened comes back as the text "<missing>", so a side that left no file can
// be told from one that left an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY and QCOMPARE return from the function they stand in, so a failure here is recorded
// against the row but ends only this helper, not the test that called it.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Opened without QIODevice::Text, so no line end is translated: the rows about LF and CR line
    // ends need their bytes on disk exactly as the table gives them.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The system's calls get a full path with backslashes; given a bare file name, they would look in
// the Windows folder instead of the test's own.
std::wstring nativeName(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// wchar_t has 16 bits on Windows, so the result is UTF-16: a character beyond U+FFFF, such as
// U+1F600, becomes a surrogate pair of two elements.
std::wstring wide(const QByteArray& utf8) {
    return QString::fromUtf8(utf8).toStdWString();
}

using lumetra::test::utf16;

} // namespace

// Four of the tests are driven by tables. Qt Test pairs each with the function of the same name
// plus _data, then runs it once per row. No table holds an expected result: the system's answer,
// taken during the run, is what the service is compared with.
class TestProfileStrings : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each row, not only once per test function, so raising the number
    // here is what gives two rows different files.
    void init() {
        QVERIFY(folder_.isValid());
        ++file_;
    }
    // Runs once after the last test, while folder_ still exists: the member goes only with the
    // test object.
    void cleanupTestCase() {
        // The system keeps profiles in a cache; drop it before the folder goes.
        ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    }

    void readsTheSame_data();
    void readsTheSame();
    void writesTheSame_data();
    void writesTheSame();
    void systemCodePage();
    void readsAnsiTheSame_data();
    void readsAnsiTheSame();
    void writesAnsiTheSame_data();
    void writesAnsiTheSame();

private:
    // A fresh name for each row: the system's cache knows a file by name and time stamp.
    QString path(const char* side) const {
        // With file_ at 3, path("ours") gives settings-3-ours.ini and path("system") gives
        // settings-3-system.ini in the temporary folder. Within one row the name stays the same,
        // so a test may ask for it again.
        return folder_.filePath(QStringLiteral("settings-%1-%2.ini").arg(file_).arg(side));
    }

    // Owns the settings files of the run: its destructor removes the folder with what is in it.
    QTemporaryDir folder_;
    // The number of the current row's files; init() raises it before use, so the first row gets 1.
    int file_ = 0;
};

// The column names and types must match the QFETCH lines of readsTheSame(). An empty difference
// means that both sides must agree.
void TestProfileStrings::readsTheSame_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("difference");

    const QByteArray plain = "[FORM]\r\ntop=40\r\nleft=30\r\n\r\n[COLOR]\r\ngraph=255\r\n";
    QTest::newRow("key") << plain << QByteArray("FORM") << QByteArray("left") << QString();
    QTest::newRow("other section")
        << plain << QByteArray("COLOR") << QByteArray("graph") << QString();
    // Both sides are handed the same "<default>", so here the comparison is between two defaults.
    QTest::newRow("missing key") << plain << QByteArray("FORM") << QByteArray("width") << QString();
    QTest::newRow("missing section")
        << plain << QByteArray("PORT") << QByteArray("port") << QString();
    QTest::newRow("letter case") << QByteArray("[form]\r\nTOP=40\r\n") << QByteArray("FORM")
                                 << QByteArray("top") << QString();
    QTest::newRow("blanks around the value")
        << QByteArray("[FORM]\r\ntop = \t 40 \t \r\n") << QByteArray("FORM") << QByteArray("top")
        << QString();
    QTest::newRow("blanks before the key and the section")
        << QByteArray("  [FORM]\r\n\t top=40\r\n") << QByteArray("FORM") << QByteArray("top")
        << QString();
    // Since the default is not empty, an empty answer (key found, no value) differs from that of a
    // key not found.
    QTest::newRow("empty value") << QByteArray("[FORM]\r\ntop=\r\n") << QByteArray("FORM")
                                 << QByteArray("top") << QString();
    // The file holds "COM 2" with its quotes: the system answers with the five characters inside
    // them, the service with all seven.
    QTest::newRow("double quotes")
        << QByteArray("[PORT]\r\nport=\"COM 2\"\r\n") << QByteArray("PORT") << QByteArray("port")
        << QString("The system takes one pair of quotes off a value; the INI service removes "
                   "blanks alone, as "
                   "its description says, and keeps the quotes");
    QTest::newRow("single quotes")
        << QByteArray("[PORT]\r\nport='COM2'\r\n") << QByteArray("PORT") << QByteArray("port")
        << QString("The system takes one pair of quotes off a value; the INI service removes "
                   "blanks alone, as "
                   "its description says, and keeps the quotes");
    QTest::newRow("comment") << QByteArray("[FORM]\r\n;top=40\r\ntop=41\r\n") << QByteArray("FORM")
                             << QByteArray("top") << QString();
    // The two lines carry different values, 40 and 41, so the answer tells which one was taken.
    QTest::newRow("key twice") << QByteArray("[FORM]\r\ntop=40\r\ntop=41\r\n") << QByteArray("FORM")
                               << QByteArray("top") << QString();
    QTest::newRow("section twice, key in the first")
        << QByteArray("[FORM]\r\ntop=40\r\n[FORM]\r\ntop=41\r\n") << QByteArray("FORM")
        << QByteArray("top") << QString();
    // The key stands only under the second [FORM]: the service finds 41, while the system stops at
    // the first and gives the default.
    QTest::newRow("section twice, key in the second")
        << QByteArray("[FORM]\r\nleft=1\r\n[FORM]\r\ntop=41\r\n") << QByteArray("FORM")
        << QByteArray("top")
        << QString("The system looks in the first of a section's occurrences only; the "
                   "service searches them all in file order, its documented rule");
    QTest::newRow("LF line ends") << QByteArray("[FORM]\ntop=40\nleft=30\n") << QByteArray("FORM")
                                  << QByteArray("left") << QString();
    QTest::newRow("CR line ends") << QByteArray("[FORM]\rtop=40\rleft=30\r") << QByteArray("FORM")
                                  << QByteArray("left") << QString();
    QTest::newRow("no line end at the end")
        << QByteArray("[FORM]\r\ntop=40") << QByteArray("FORM") << QByteArray("top") << QString();
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[FORM]\r\ntop=40\r\n")
                                     << QByteArray("FORM") << QByteArray("top") << QString();
    QTest::newRow("blanks in the brackets") << QByteArray("[ FORM ]\r\ntop=40\r\n")
                                            << QByteArray("FORM") << QByteArray("top") << QString();
    QTest::newRow("text after the brackets")
        << QByteArray("[FORM] ; window\r\ntop=40\r\n") << QByteArray("FORM") << QByteArray("top")
        << QString();
    // The bare "top" comes before "top=40", so the system answers with the default and the service
    // with 40.
    QTest::newRow("line without an equals sign")
        << QByteArray("[FORM]\r\ntop\r\ntop=40\r\n") << QByteArray("FORM") << QByteArray("top")
        << QString("Wine takes a line without an equals sign for the key with no value "
                   "and gives the default; the service skips such a line");
    QTest::newRow("blank in the key") << QByteArray("[FORM]\r\nto p=40\r\n") << QByteArray("FORM")
                                      << QByteArray("to p") << QString();
    // Shows where the line is split: at the first equals sign the value is "a=b", at the last it
    // would be "b".
    QTest::newRow("equals sign in the value")
        << QByteArray("[PORT]\r\nport=a=b\r\n") << QByteArray("PORT") << QByteArray("port")
        << QString();
    QTest::newRow("key before any section") << QByteArray("top=40\r\n[FORM]\r\nleft=30\r\n")
                                            << QByteArray("FORM") << QByteArray("top") << QString();

    // Notepad's "Unicode" and its kin.
    const QString notepad = u"\uFEFF; \u00E9crit \u00E0 la main\r\n[FORM]\r\ntop=40\r\n"
                            u"left=30\r\n\r\n[PORT]\r\nport = Donn\u00E9es \u0414\u0430 "
                            u"\u6570\u636E \U0001F600\r\n"_s;
    // utf16() adds no mark of its own. The U+FEFF that begins the text becomes the bytes FF FE
    // here, and FE FF when the same text is made in big-endian order.
    QTest::newRow("UTF-16 LE with its mark")
        << utf16(notepad) << QByteArray("FORM") << QByteArray("left") << QString();
    QTest::newRow("UTF-16 LE, a value in Latin, Cyrillic and CJK")
        << utf16(notepad) << QByteArray("PORT") << QByteArray("port") << QString();
    // The file holds the names in UTF-16, while the columns give them in UTF-8: U+00C9 is the
    // bytes C3 89. Both sides have to convert before they can match.
    QTest::newRow("UTF-16 LE, a name in Latin")
        << utf16(u"\uFEFF[\u00C9TAT]\r\n\u00E9t\u00E9=1\r\n"_s) << QByteArray("\xC3\x89TAT")
        << QByteArray("\xC3\xA9t\xC3\xA9") << QString();
    QTest::newRow("UTF-16 LE, LF line ends")
        << utf16(u"\uFEFF[FORM]\ntop=40\nleft=30\n"_s) << QByteArray("FORM") << QByteArray("left")
        << QString();
    QTest::newRow("UTF-16 BE with its mark")
        << utf16(notepad, true) << QByteArray("PORT") << QByteArray("port") << QString();
    // Without U+FEFF the file begins 5B 00 46 00, the characters "[F" with their zero bytes.
    QTest::newRow("UTF-16 LE without a mark")
        << utf16(u"[FORM]\r\ntop=40\r\n"_s) << QByteArray("FORM") << QByteArray("top")
        << QString("The system takes UTF-16 by its mark alone and finds nothing in such a file; "
                   "the service also knows it by the zero bytes beside its first characters");
}

// One file serves both sides: it is written once, then read by the service and by the system.
void TestProfileStrings::readsTheSame() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QString, difference);
    const QString ours = path("ours");
    writeAll(ours, file);

    const std::string got =
        IniFile(ours).readString(section.toStdString(), key.toStdString(), "<default>");
    // Room for 4095 characters and the closing null; the call cuts a longer value short, so a new
    // row must stay below that.
    wchar_t buffer[4096];
    const DWORD n =
        ::GetPrivateProfileStringW(wide(section).c_str(), wide(key).c_str(), L"<default>", buffer,
                                   DWORD(std::size(buffer)), nativeName(ours).c_str());
    // n counts the characters copied without the closing null, which makes it the exact length to
    // convert.
    const QByteArray system = QString::fromWCharArray(buffer, qsizetype(n)).toUtf8();
    // The empty first argument would apply the expectation to any row, so the condition limits it
    // to rows that name a difference. It must stand before the comparison it is meant for;
    // Continue lets the test go on after the expected failure.
    if (!difference.isEmpty())
        QEXPECT_FAIL("", qPrintable(difference), Continue);
    QCOMPARE(QByteArray::fromStdString(got), system);
}

void TestProfileStrings::writesTheSame_data() {
    // Shared by the rows whose file has something the rewrite changes: a blank line, blanks around
    // an equals sign or bare LF line ends. Since whole files are compared, those rows differ even
    // where the written key comes out the same.
    const char* const kRewritten =
        "Wine writes the whole file back from what it parsed: blank lines go, "
        "\"key = value\" becomes \"key=value\", LF becomes CR LF; the service "
        "keeps every other line as it was, as its description says";
    QTest::addColumn<QByteArray>("file"); // "<missing>": no file
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("difference");

    const QByteArray plain = "[FORM]\r\ntop=40\r\nleft=30\r\n\r\n[COLOR]\r\ngraph=255\r\n";
    QTest::newRow("new file") << QByteArray("<missing>") << QByteArray("FORM") << QByteArray("top")
                              << QByteArray("40") << QString();
    // The difference lies in the blank line before [COLOR] in plain, which the system drops and
    // the service keeps; the line top=41 is not the cause.
    QTest::newRow("existing key") << plain << QByteArray("FORM") << QByteArray("top")
                                  << QByteArray("41") << QString(kRewritten);
    QTest::newRow("new key") << plain << QByteArray("FORM") << QByteArray("width")
                             << QByteArray("7") << QString(kRewritten);
    QTest::newRow("new key in the last section")
        << plain << QByteArray("COLOR") << QByteArray("grid") << QByteArray("7")
        << QString(kRewritten);
    QTest::newRow("new section") << plain << QByteArray("PORT") << QByteArray("port")
                                 << QByteArray("COM1") << QString(kRewritten);
    QTest::newRow("letter case kept") << QByteArray("[form]\r\nTOP=40\r\n") << QByteArray("FORM")
                                      << QByteArray("top") << QByteArray("41") << QString();
    QTest::newRow("blanks around the equals sign")
        << QByteArray("[FORM]\r\ntop = 40\r\n") << QByteArray("FORM") << QByteArray("top")
        << QByteArray("41") << QString(kRewritten);
    QTest::newRow("comments and other lines kept")
        << QByteArray("; kept by hand\r\n[Notes]\r\nowner = e2e\r\n\r\n[FORM]\r\ntop=40\r\n")
        << QByteArray("FORM") << QByteArray("top") << QByteArray("41") << QString(kRewritten);
    QTest::newRow("LF line ends") << QByteArray("[FORM]\ntop=40\n") << QByteArray("FORM")
                                  << QByteArray("left") << QByteArray("30") << QString(kRewritten);
    // The last line has no end, so a line break must go in before the new key; otherwise the two
    // would run together as "top=40left=30".
    QTest::newRow("no line end at the end") << QByteArray("[FORM]\r\ntop=40") << QByteArray("FORM")
                                            << QByteArray("left") << QByteArray("30") << QString();
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF[FORM]\r\ntop=40\r\n") << QByteArray("FORM") << QByteArray("top")
        << QByteArray("41") << QString();
    // The system adds top=41 under the first [FORM] and leaves top=40 in the second; the service
    // changes that 40 to 41 in place.
    QTest::newRow("section twice")
        << QByteArray("[FORM]\r\nleft=1\r\n[FORM]\r\ntop=40\r\n") << QByteArray("FORM")
        << QByteArray("top") << QByteArray("41")
        << QString("Each writes to the occurrence its reading finds: the system to the "
                   "first, the service to the one holding the key");
    // The values 40, 50 and the new 41 are all different, so the bytes show which of the two lines
    // was replaced.
    QTest::newRow("key twice") << QByteArray("[FORM]\r\ntop=40\r\ntop=50\r\n") << QByteArray("FORM")
                               << QByteArray("top") << QByteArray("41") << QString();
    QTest::newRow("blank lines in a section")
        << QByteArray("[FORM]\r\ntop=40\r\n\r\n\r\n[COLOR]\r\n") << QByteArray("FORM")
        << QByteArray("left") << QByteArray("30") << QString(kRewritten);
    // The value reaches the system as a pointer to an empty string. A null pointer would mean
    // something else to it: delete the key.
    QTest::newRow("empty value") << plain << QByteArray("FORM") << QByteArray("top")
                                 << QByteArray("") << QString(kRewritten);

    // As Notepad saves "Unicode" a file that has no blank lines.
    const QString notepad = u"\uFEFF[FORM]\r\ntop=40\r\nleft=30\r\n[PORT]\r\n"
                            u"port=Donn\u00E9es\r\n"_s;
    // The literal is split after \xA9 because a hex escape takes in as many hex digits as follow,
    // and the "e" of "es" is one.
    const QByteArray nonAscii = "Donn\xC3\xA9"
                                "es \xD0\x94\xD0\xB0 \xE6\x95\xB0 \xF0\x9F\x98\x80";
    QTest::newRow("UTF-16 LE, existing key") << utf16(notepad) << QByteArray("FORM")
                                             << QByteArray("top") << QByteArray("41") << QString();
    QTest::newRow("UTF-16 LE, a value in Latin, Cyrillic and CJK")
        << utf16(notepad) << QByteArray("PORT") << QByteArray("port") << nonAscii << QString();
    QTest::newRow("UTF-16 LE, new key") << utf16(notepad) << QByteArray("FORM")
                                        << QByteArray("width") << QByteArray("7") << QString();
    QTest::newRow("UTF-16 LE, new section")
        << utf16(notepad) << QByteArray("GRAPH") << QByteArray("mS") << QByteArray("100")
        << QString("The service puts a blank line before a section it adds, as in any file; "
                   "the system adds none");
    QTest::newRow("UTF-16 LE, comments and other lines")
        << utf16(u"\uFEFF; \u00E9crit \u00E0 la main\r\n[Notes]\r\nowner = e2e\r\n\r\n"
                 u"[FORM]\r\ntop=40\r\n"_s)
        << QByteArray("FORM") << QByteArray("top") << QByteArray("41") << QString(kRewritten);
    QTest::newRow("UTF-16 BE, existing key") << utf16(notepad, true) << QByteArray("FORM")
                                             << QByteArray("top") << QByteArray("41") << QString();
    QTest::newRow("UTF-16 LE without a mark")
        << utf16(u"[FORM]\r\ntop=40\r\n"_s) << QByteArray("FORM") << QByteArray("top")
        << QByteArray("41")
        << QString("The system reads such a file as 8-bit text and writes it back as a few "
                   "stray lines; the service keeps its text and writes it in UTF-16 with the "
                   "mark");
}

// Each side changes its own copy of the same starting bytes, then the two files are compared
// whole, so a change to a line that was not asked for shows up too.
void TestProfileStrings::writesTheSame() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QString, difference);
    const QString ours = path("ours"), system = path("system");
    // For "<missing>" neither copy is made, and each side has to create its file itself.
    if (file != "<missing>") {
        writeAll(ours, file);
        writeAll(system, file);
    }

    IniFile(ours).writeString(section.toStdString(), key.toStdString(), value.toStdString());
    // The name serves two calls: the write, then one with null section, key and value, which has
    // the system flush its cached copy before the file is read back.
    const std::wstring name = nativeName(system);
    QVERIFY(::WritePrivateProfileStringW(wide(section).c_str(), wide(key).c_str(),
                                         wide(value).c_str(), name.c_str()));
    ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, name.c_str());
    // Placed after the QVERIFY on purpose: the system's write has to succeed in rows with a known
    // difference too, and only the comparison may fail.
    if (!difference.isEmpty())
        QEXPECT_FAIL("", qPrintable(difference), Continue);
    QCOMPARE(readAll(ours), readAll(system));
}

// The code page the service takes for ANSI files is the system's, which Wine sets from the
// locale (LC_ALL): the run names the one it expects.
void TestProfileStrings::systemCodePage() {
    // Comes before the skip below, so the service's code page is checked against the system's even
    // when the run names none.
    QCOMPARE(lumetra::platform::sys::ansiCodePage(), ::GetACP());
    // A decimal number such as 1252. Unset and empty are treated alike; text that is not a number
    // converts to 0 and fails the comparison.
    const QByteArray expected = qgetenv("LUMETRA_EXPECT_ACP");
    if (expected.isEmpty())
        QSKIP("the run names no code page");
    QCOMPARE(::GetACP(), expected.toUInt());
}

namespace {

// Every byte beyond ASCII, between two letters (the system trims some of them at a value's
// ends).
QByteArray everyHighByte() {
    // Gives 130 bytes: the two letters and the 128 values from 0x80 to 0xFF. The counter is an int
    // because a signed char could not count up to 0xFF.
    QByteArray bytes("a");
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += char(b);
    return bytes + "z";
}

// Bytes read as the system reads them in its code page.
QString ansiText(const QByteArray& bytes) {
    // Two UTF-16 units of room for each byte, so 260 for the 130 bytes of everyHighByte().
    std::wstring text(std::size_t(bytes.size()) * 2, L'\0');
    // With flags 0 a byte that the code page does not define does not make the call fail. The byte
    // count is passed, so no closing null is counted in n; in a double-byte code page n can be
    // smaller than the number of bytes.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.constData(), int(bytes.size()),
                                        text.data(), int(text.size()));
    return QString::fromWCharArray(text.data(), n > 0 ? n : 0);
}

} // namespace

// Section and key are fixed as PORT and port in the test, so the table needs only the file.
void TestProfileStrings::readsAnsiTheSame_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("difference");
    QTest::newRow("every byte beyond ASCII") << "[PORT]\r\nport=" + everyHighByte() + "\r\n"
                                             << QString();
    // Neither E9 C0 nor a lone 80 is valid UTF-8, so the service cannot take this file for UTF-8
    // and has to use the code page.
    QTest::newRow("a value in the code page beside a comment in it")
        << QByteArray("; \xE9\xC0\r\n[PORT]\r\nport=COM\x80\xCF\r\n") << QString();
    // The "e" is written \x65 because as a plain letter it would be read as one more digit of the
    // escape \xA9.
    QTest::newRow("a file in UTF-8")
        << QByteArray("[PORT]\r\nport=Donn\xC3\xA9\x65s \xD0\x94\r\n")
        << QString("The system reads every file without a mark in the ANSI code page; the "
                   "service reads one that holds UTF-8 as UTF-8");
}

// An ANSI file reads as the system reads it, in the system's code page.
void TestProfileStrings::readsAnsiTheSame() {
    QFETCH(QByteArray, file);
    QFETCH(QString, difference);
    const QString ours = path("ours");
    writeAll(ours, file);
    // readText() hands back a QString, so this comparison is made on UTF-16 text, without the step
    // through UTF-8 that readsTheSame() takes.
    const QString got = IniFile(ours).readText("PORT", "port", u"<default>"_s);
    wchar_t buffer[4096];
    const DWORD n = ::GetPrivateProfileStringW(L"PORT", L"port", L"<default>", buffer,
                                               DWORD(std::size(buffer)), nativeName(ours).c_str());
    if (!difference.isEmpty())
        QEXPECT_FAIL("", qPrintable(difference), Continue);
    QCOMPARE(got, QString::fromWCharArray(buffer, qsizetype(n)));
}

// Here the value is a QString, since it may hold characters that the code page lacks.
void TestProfileStrings::writesAnsiTheSame_data() {
    QTest::addColumn<QByteArray>("file"); // "<missing>": no file
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("difference");
    // Latin, the euro sign, Cyrillic, CJK, a letter with a look-alike, an emoji: some in the
    // code page, some not.
    const QString mixed = u"Zo\u00EB \u20AC \u0414\u0430 \u6570 \u0100 \U0001F600"_s;
    // The byte E9 before a line end is not valid UTF-8, which marks the file as ANSI before
    // anything is written to it.
    QTest::newRow("ANSI file") << QByteArray("[PORT]\r\nport=\xE9\r\n") << mixed << QString();
    // The E9 sits under another key, so it stays in the file and port is added beside it.
    QTest::newRow("ANSI file, new key")
        << QByteArray("[PORT]\r\nbaudrate=\xE9\r\n") << mixed << QString();
    QTest::newRow("new file") << QByteArray("<missing>") << mixed << QString();
    // The value is made by decoding bytes in the system's own code page, so which characters it
    // holds depends on the locale of the run.
    QTest::newRow("every character of the code page")
        << QByteArray("[PORT]\r\nport=1\r\n") << ansiText(everyHighByte()) << QString();
}

// Text written to an ANSI file goes in as the system writes it: in its code page, a character
// it cannot hold as the system's conversion puts it.
void TestProfileStrings::writesAnsiTheSame() {
    QFETCH(QByteArray, file);
    QFETCH(QString, value);
    QFETCH(QString, difference);
    const QString ours = path("ours"), system = path("system");
    if (file != "<missing>") {
        writeAll(ours, file);
        writeAll(system, file);
    }
    // Takes the text as a QString, where writesTheSame() passes UTF-8 to writeString(); the
    // system's copy gets the same text as UTF-16 below.
    IniFile(ours).writeText("PORT", "port", value);
    const std::wstring name = nativeName(system);
    QVERIFY(
        ::WritePrivateProfileStringW(L"PORT", L"port", value.toStdWString().c_str(), name.c_str()));
    ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, name.c_str());
    if (!difference.isEmpty())
        QEXPECT_FAIL("", qPrintable(difference), Continue);
    // Compares raw bytes, not text read back, so the substitute stored for a character outside the
    // code page must be the same on both sides.
    QCOMPARE(readAll(ours), readAll(system));
}

// No test here opens a window, so a plain QCoreApplication without a GUI is enough.
QTEST_GUILESS_MAIN(TestProfileStrings)
#include "tst_profile_strings.moc"
