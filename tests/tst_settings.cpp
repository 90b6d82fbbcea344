// Start-up from settings.ini (or the defaults), the colour scheme it applies, and the write at
// close.

#include "form_fixture.h"
#include "process_status.h"

#include "platform/chart/chart.h"
#include "platform/widgets/label.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/timer.h"

#include "platform/io/file_lock.h"
#include "platform/io/ini_file.h"
#include "platform/sys/code_page.h"
#include "platform/widgets/error_box.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumetra;
using namespace Qt::StringLiterals;
using lumetra::test::catches;
using lumetra::test::FormFixture;

// Builds the form from a chosen settings.ini, or from none, and compares its widgets, its State,
// the messages it reports and the bytes found on disk after a close. Slots ending in _data supply
// rows to the slot of the same name, which fetches them by column name and type, so the two must
// change together. In-process tests go through a FormFixture, which supplies the folder and
// collects the errors. Two tests need real processes: one starts this executable again as its own
// children, told apart by environment variables, and the other signals a copy of the built
// program.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void firstStartTakesDefaultsAndCloseWritesThem();
    void keysAreReadAndLimited_data();
    void keysAreReadAndLimited();
    void colourSchemeReachesEveryElement();
    void negativeYMaxIsReportedAndStartUpCarriesOn();
    void failedWriteAbandonsCloseOnce_data();
    void failedWriteAbandonsCloseOnce();
    void writeKeepsForeignLines();
    void byteOrderMarkIsSkippedAndKept();
    void ansiFileInTheSystemsCodePage_data();
    void ansiFileInTheSystemsCodePage();
    void settingsOnlyFromARegularFile_data();
    void settingsOnlyFromARegularFile();
    void twoInstancesClosingAtOnceKeepEveryKey();
    void terminationSignalsWriteTheSettings_data();
    void terminationSignalsWriteTheSettings();
};

void TestSettings::firstStartTakesDefaultsAndCloseWritesThem() {
    FormFixture fx;
    // A start without demo.csv reports "Cannot open file demo.csv.", so the file has to exist
    // before create() or the check for no errors fails.
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    QVERIFY(fx.errors.isEmpty());
    QCOMPARE(f.pos(), QPoint(0, 0));
    QCOMPARE(f.PortBox->currentText(), QStringLiteral("COM1"));
    QCOMPARE(f.BitRateBox->currentText(), QStringLiteral("115200"));
    QCOMPARE(f.SpinEdit1->value(), 1096000);
    QCOMPARE(f.TimerEdit->value(), 100);
    QCOMPARE(f.ShiftSpinEdit->value(), 0);
    QCOMPARE(f.Chart1->leftAxis().minimum(), 0.0);
    QCOMPARE(f.Chart1->leftAxis().maximum(), 300.0);
    QCOMPARE(f.Chart1->bottomAxis().minimum(), 0.0);
    QCOMPARE(f.Chart1->bottomAxis().maximum(), 600.0);
    QVERIFY(!f.RXShape->isVisible());
    QVERIFY(!f.PTimer->enabled());

    // queryClose() runs the save and answers whether the close may go ahead, so the file can be
    // examined without closing the window.
    QVERIFY(f.queryClose());
    const QString text = QString::fromUtf8(test::readFile(fx.path("settings.ini")));
    const QStringList lines = text.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    // The whole file is compared, in order: a key added, renamed or moved needs a change here.
    // Blank lines and the kind of line ending don't count. Colours are written in decimal, for
    // example 65280 for 0x00FF00.
    QCOMPARE(lines, (QStringList{"[FORM]", "top=0", "left=0", "[PORT]", "port=COM1",
                                 "baudrate=115200", "calibrate=1096000", "[COLOR]", "panel=0",
                                 "graph=65280", "grid=12632256", "values=16777215", "OSD=65280",
                                 "[GRAPH]", "YMax=300", "mS=100", "shift=0"}));
}

// Each row holds one key in an otherwise empty setup, the name under which the test looks up its
// reader, and the value the form should end up with.
void TestSettings::keysAreReadAndLimited_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("what");
    QTest::addColumn<qint64>("expected");

    // A number outside the range is moved to the nearer bound, not replaced by the default. For mS
    // the bound and the default are both 100, so the rows for calibrate and shift are the ones
    // that tell the two apart: 1 becomes 500000, not 1096000.
    QTest::newRow("mS below range") << QByteArray("[GRAPH]\nmS=50\n") << "mS" << qint64(100);
    // Also shows that section and key names match whatever their case, and that blanks around the
    // key and the value are dropped.
    QTest::newRow("mS above range")
        << QByteArray("[graph]\nMS = 20000 \n") << "mS" << qint64(10000);
    QTest::newRow("calibrate below range")
        << QByteArray("[PORT]\ncalibrate=1\n") << "calibrate" << qint64(500000);
    QTest::newRow("shift below range")
        << QByteArray("[GRAPH]\nshift=-20000\n") << "shift" << qint64(-10000);
    // Text that is not a number gives the default, as does graph=green further down, which gives
    // 65280.
    QTest::newRow("top of letters") << QByteArray("[FORM]\ntop=abc\n") << "top" << qint64(0);
    // The window position has no lower limit: -5000 is kept as read.
    QTest::newRow("left far off screen")
        << QByteArray("[FORM]\nleft=-5000\n") << "left" << qint64(-5000);
    // Hexadecimal with 0x, hexadecimal with $ and plain decimal must all give 255.
    QTest::newRow("graph 0xFF") << QByteArray("[COLOR]\ngraph=0xFF\n") << "graph" << qint64(255);
    QTest::newRow("graph $FF") << QByteArray("[COLOR]\ngraph=$FF\n") << "graph" << qint64(255);
    QTest::newRow("graph 255") << QByteArray("[COLOR]\ngraph=255\n") << "graph" << qint64(255);
    QTest::newRow("graph invalid")
        << QByteArray("[COLOR]\ngraph=green\n") << "graph" << qint64(65280);
    // Unlike mS, YMax is not cut to 10000.
    QTest::newRow("YMax above 10000 kept")
        << QByteArray("[GRAPH]\nYMax=20000\n") << "YMax" << qint64(20000);
    // Zero equals the axis minimum, and the axis refuses only a maximum below its minimum.
    QTest::newRow("YMax 0 accepted") << QByteArray("[GRAPH]\nYMax=0\n") << "YMax" << qint64(0);
}

void TestSettings::keysAreReadAndLimited() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, what);
    QFETCH(qint64, expected);
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    fx.write("settings.ini", ini);
    TForm1& f = fx.create();
    QVERIFY(fx.errors.isEmpty());
    // Maps the name in a row to the place where that value shows on the form. A row whose name is
    // not listed here gets an empty function, and calling it throws, so a new key needs an entry
    // in this table too.
    const QHash<QString, std::function<qint64()>> read = {
        {"mS", [&] { return f.TimerEdit->value(); }},
        {"calibrate", [&] { return f.SpinEdit1->value(); }},
        {"shift", [&] { return f.ShiftSpinEdit->value(); }},
        {"top", [&] { return f.y(); }},
        {"left", [&] { return f.x(); }},
        {"graph", [&] { return f.State.GraphColor; }},
        {"YMax", [&] { return qint64(f.Chart1->leftAxis().maximum()); }},
    };
    QCOMPARE(read[what](), expected);
    // State holding the number is not enough: the curve must be drawn in it. The low byte is red,
    // so 255 is expected as pure red.
    if (what == "graph")
        QCOMPARE(f.Series1->seriesColor(), platform::toQColor(platform::TColor(expected)));
}

void TestSettings::colourSchemeReachesEveryElement() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    // The fifteen colour bytes all differ, so a swapped channel, or a key applied to the wrong
    // element, cannot pass unnoticed.
    fx.write("settings.ini", "[COLOR]\npanel=$102030\ngraph=$405060\ngrid=$708090\n"
                             "values=$A0B0C0\nOSD=$D0E0F0\n");
    TForm1& f = fx.create();
    // The file's numbers hold blue in the high byte and red in the low one, the reverse of
    // QColor's arguments: $102030 becomes red 0x30, green 0x20, blue 0x10.
    const QColor panel(0x30, 0x20, 0x10), graph(0x60, 0x50, 0x40), grid(0x90, 0x80, 0x70),
        values(0xC0, 0xB0, 0xA0), osd(0xF0, 0xE0, 0xD0);
    QCOMPARE(f.PanelShape->brushColor(), panel);
    QCOMPARE(f.GraphShape->brushColor(), graph);
    QCOMPARE(f.GridShape->brushColor(), grid);
    QCOMPARE(f.ValuesShape->brushColor(), values);
    QCOMPARE(f.OSDShape->brushColor(), osd);
    // The panel colour goes beyond its own sample shape, to the chart's background, the panel
    // around it and the pens of three axes.
    QCOMPARE(f.Chart1->backColor(), panel);
    QCOMPARE(f.Chart1->color(), panel);
    QCOMPARE(f.Panel1->palette().color(QPalette::Window), panel);
    QCOMPARE(f.Chart1->leftAxis().axisPenColor(), panel);
    QCOMPARE(f.Chart1->bottomAxis().axisPenColor(), panel);
    QCOMPARE(f.Chart1->topAxis().axisPenColor(), panel);
    QCOMPARE(f.Series1->seriesColor(), graph);
    QCOMPARE(f.Chart1->leftAxis().gridPenColor(), grid);
    QCOMPARE(f.Chart1->bottomAxis().gridPenColor(), grid);
    QCOMPARE(f.Chart1->leftAxis().labelsFontColor(), values);
    QCOMPARE(f.Chart1->bottomAxis().labelsFontColor(), values);
    QCOMPARE(f.RXShape->brushColor(), osd);
    // The OSD colour is the text colour of these labels as well as the fill of RXShape.
    for (auto* l : {f.PLabel, f.maxLabel, f.avgLabel, f.minLabel})
        QCOMPARE(l->palette().color(QPalette::WindowText), osd);
}

void TestSettings::negativeYMaxIsReportedAndStartUpCarriesOn() {
    FormFixture fx;
    fx.write("demo.csv", "3\n4\n");
    // -100 lies below the axis minimum of 0, so setting it is refused. The valid shift in the same
    // section shows whether the other keys still arrive.
    fx.write("settings.ini", "[GRAPH]\nYMax=-100\nshift=25\n");
    TForm1& f = fx.create();
    // The full list is compared, so a second message would fail as well.
    QCOMPARE(fx.errors, QStringList{QStringLiteral("Axis Maximum Value must be >= Minimum.")});
    QCOMPARE(f.Chart1->leftAxis().maximum(), 300.0); // the layout's range stays
    QCOMPARE(f.State.MinValue, 10000);
    QCOMPARE(f.State.ShiftValue, 25);
    // Both lines of demo.csv were loaded in spite of the refused maximum.
    QCOMPARE(f.Memo1->lines().count(), std::size_t(2));
}

// Both rows begin with the same failed close; they differ in whether the obstacle is removed
// before the second one.
void TestSettings::failedWriteAbandonsCloseOnce_data() {
    QTest::addColumn<bool>("faultStays");
    QTest::newRow("the fault stays") << true;
    QTest::newRow("the fault is gone") << false;
}

// A close whose settings cannot be written says why and leaves the window open; the next close
// request closes it, writing the settings if it can, without a word if not.
void TestSettings::failedWriteAbandonsCloseOnce() {
    QFETCH(bool, faultStays);
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    // Pressing Start first puts the form in its running state, so the test can tell what a refused
    // close stops, the timer, from what it leaves alone, the disabled button.
    f.StartButtonClick(&f);
    // A folder where the settings file should be: nothing can be written there.
    QVERIFY(QDir(fx.path(QString())).mkdir("settings.ini"));
    QVERIFY(!f.close());
    QCOMPARE(fx.errors, QStringList{QStringLiteral("Unable to write to %1.")
                                        .arg(QDir::toNativeSeparators(fx.path("settings.ini")))});
    QVERIFY(!f.PTimer->enabled());
    QVERIFY(!f.StartButton->isEnabled()); // the controls stay as Start left them

    // In the other row the folder stays in the way, and the second close has to succeed all the
    // same.
    if (!faultStays)
        QVERIFY(QDir(fx.path("settings.ini")).removeRecursively());
    // Changed between the two closes, so finding mS=700 in the file proves that the second close
    // saved the values current at that time.
    f.TimerEdit->setValue(700);
    QVERIFY(f.close());
    // Still the single message from the first close: the second adds none, whether or not its
    // write works.
    QCOMPARE(fx.errors.size(), 1);
    QVERIFY(!f.isVisible());
    const QByteArray written = test::readFile(fx.path("settings.ini"));
    QCOMPARE(written.contains("mS=700"), !faultStays);
}

void TestSettings::writeKeepsForeignLines() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    // A comment, an unknown section, blanks around the equals sign and CRLF endings would all be
    // lost or altered if the file were rebuilt from the known keys alone.
    const QByteArray before = "; written by hand\r\n[Other]\r\nkeep = me\r\n\r\n[GRAPH]\r\n"
                              "mS=300\r\n";
    fx.write("settings.ini", before);
    TForm1& f = fx.create();
    QCOMPARE(f.TimerEdit->value(), 300);
    QVERIFY(f.queryClose());
    const QByteArray after = test::readFile(fx.path("settings.ini"));
    // Compared byte for byte, up to the end of the foreign section.
    QVERIFY(after.startsWith("; written by hand\r\n[Other]\r\nkeep = me\r\n"));
    QVERIFY(after.contains("mS=300"));
    // The known keys go into the section already there; a second [GRAPH] must not be appended.
    QCOMPARE(after.count("[GRAPH]"), 1);
}

// An editor's UTF-8 mark before the first section: the section is found, and the close writes
// its keys there, keeping the mark.
void TestSettings::byteOrderMarkIsSkippedAndKept() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    fx.write("settings.ini", "\xEF\xBB\xBF[FORM]\r\ntop=40\r\nleft=30\r\n");
    TForm1& f = fx.create();
    // QPoint takes left before top. If the mark were taken as part of the first line, [FORM] would
    // not be recognised and the position would be the default 0, 0.
    QCOMPARE(f.pos(), QPoint(30, 40));
    QVERIFY(f.queryClose());
    const QByteArray after = test::readFile(fx.path("settings.ini"));
    // A blank line between the old text and the first added section is accepted, but not required.
    QVERIFY(after.startsWith("\xEF\xBB\xBF[FORM]\r\ntop=40\r\nleft=30\r\n[PORT]\r\n") ||
            after.startsWith("\xEF\xBB\xBF[FORM]\r\ntop=40\r\nleft=30\r\n\r\n[PORT]\r\n"));
    QCOMPARE(after.count("[FORM]"), 1);
}

void TestSettings::ansiFileInTheSystemsCodePage_data() {
    QTest::addColumn<uint>("codePage"); // the row runs where this is the system's
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("line"); // after "Zoë Дата" was typed into Port

    const QByteArray head = "; by hand\r\n[PORT]\r\nbaudrate=9600\r\nport=";
    // The byte E9 before a line end is not valid UTF-8, yet it must show as é. Going back, ë
    // becomes the single byte EB, and the four Cyrillic letters, which have no place there, become
    // four question marks.
    QTest::newRow("UTF-8 system, a file in Latin-1")
        << 65001u << head + "COM\xE9\r\n"
        << u"COM\u00E9"_s << QByteArray("port=Zo\xEB ????\r\n");
    // Byte 80 is the euro sign in cp1252 but a control character in Latin-1, so this row separates
    // the two. The literal is split after \x80 because the 5 would otherwise be read as another
    // digit of the escape.
    QTest::newRow("cp1252, as Notepad saves ANSI")
        << 1252u
        << head + "COM\x80"
                  "5\r\n"
        << u"COM\u20AC5"_s << QByteArray("port=Zo\xEB ????\r\n");
    QTest::newRow("cp1251") << 1251u << head + "\xCF\xEE\xF0\xF2\r\n"
                            << u"\u041F\u043E\u0440\u0442"_s
                            // ë, which cp1251 lacks, as the system writes it: its look-alike.
                            << QByteArray("port=Zoe \xC4\xE0\xF2\xE0\r\n");
}

// An ANSI settings file, in the system's code page: Port shows its text, and the text typed in
// its place goes back in that code page beside the file's other lines, which keep their bytes.
void TestSettings::ansiFileInTheSystemsCodePage() {
    QFETCH(uint, codePage);
    QFETCH(QByteArray, ini);
    QFETCH(QString, shown);
    QFETCH(QByteArray, line);
    // The code page belongs to the system and the test does not change it, so rows for other code
    // pages are skipped.
    if (platform::sys::ansiCodePage() != codePage)
        QSKIP("for another code page of the system");
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    fx.write("settings.ini", ini);
    TForm1& f = fx.create();
    QCOMPARE(f.PortBox->currentText(), shown);
    // Mixes a Western letter with Cyrillic ones, so that in each row at least one character is
    // missing from the file's encoding.
    f.PortBox->setEditText(u"Zo\u00EB \u0414\u0430\u0442\u0430"_s);
    QVERIFY(f.queryClose());
    const QByteArray after = test::readFile(fx.path("settings.ini"));
    // The port line is replaced where it stood, after baudrate; the keys added by the save may
    // follow it. Percent encoding keeps bytes outside ASCII readable in the failure message.
    QVERIFY2(after.startsWith("; by hand\r\n[PORT]\r\nbaudrate=9600\r\n" + line),
             after.toPercentEncoding().constData());
}

void TestSettings::settingsOnlyFromARegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("character device giving endless zeros") << "device";
    QTest::newRow("link to that device") << "link";
}

// Anything but a regular file named settings.ini reads as a missing file, at once: a FIFO is
// never waited for, a device never read.
void TestSettings::settingsOnlyFromARegularFile() {
    QFETCH(QString, kind);
    // An ordinary user may create a FIFO, so that row runs without root.
    if (kind != "fifo" && ::geteuid() != 0)
        QSKIP("making a device node needs root");
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    const QByteArray settings = QFile::encodeName(fx.path("settings.ini"));
    const QByteArray device = QFile::encodeName(fx.path("zero"));
    if (kind == "fifo")
        QCOMPARE(::mkfifo(settings.constData(), 0600), 0);
    // In the device row the node itself is named settings.ini. In the link row it is named zero,
    // and settings.ini is a relative link, resolved within the same folder.
    if (kind != "fifo") // the numbers of /dev/zero, in the test's own folder
        QCOMPARE(::mknod(kind == "device" ? settings.constData() : device.constData(),
                         S_IFCHR | 0600, makedev(1, 5)),
                 0);
    if (kind == "link")
        QCOMPARE(::symlink("zero", settings.constData()), 0);

    // Before, start-up waited for a writer or read without end: fail then, not hang.
    rlimit oldSpace{};
    ::getrlimit(RLIMIT_AS, &oldSpace);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves far more address space than this limit allows, so under it only
    // the alarm guards the test.
    rlimit space = oldSpace;
    // 4 GiB. The cast comes before the shift, which would overflow an int. Only the soft limit is
    // lowered, so the old value can be put back afterwards without privileges.
    space.rlim_cur = rlim_t(4) << 30;
    ::setrlimit(RLIMIT_AS, &space);
#endif
    ::alarm(20);
    // If this call blocks, SIGALRM ends the whole test program after 20 seconds; alarm(0) then
    // cancels the timer once the call has returned.
    TForm1& f = fx.create();
    ::alarm(0);
    ::setrlimit(RLIMIT_AS, &oldSpace);
    // No message and the same defaults as on a first start: at start-up such a file is not treated
    // as an error.
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(f.pos(), QPoint(0, 0));
    QCOMPARE(f.PortBox->currentText(), QStringLiteral("COM1"));
    QCOMPARE(f.TimerEdit->value(), 100);
    QCOMPARE(f.State.GridColor, 12632256);

    // The close does not wait either, and writes nothing: a FIFO or a device is refused, by
    // the name that the link leads to, and the window stays open.
    ::alarm(20);
    const bool closed = f.queryClose();
    ::alarm(0);
    QVERIFY(!closed);
    QCOMPARE(fx.errors,
             QStringList{fx.path(kind == "link" ? "zero" : "settings.ini") + " is " +
                         (kind == "fifo" ? "a FIFO" : "a device") + ", not a regular file."});
    // lstat() does not follow a link, so this also shows that the refused save did not replace the
    // link, or the node, with a regular file.
    struct stat st {};
    QCOMPARE(::lstat(settings.constData(), &st), 0);
    QVERIFY(kind == "fifo"   ? S_ISFIFO(st.st_mode)
            : kind == "link" ? S_ISLNK(st.st_mode)
                             : S_ISCHR(st.st_mode));
}

// Two real instances in the same folders, without a settings file, closing at the same
// moment: the file holds one instance's thirteen keys, whole. Repeated, since before it lost
// keys in about one close in eight.
void TestSettings::twoInstancesClosingAtOnceKeepEveryKey() {
    // As text: the folder may hold characters that no 8-bit code page has.
    if (const QString folder = qEnvironmentVariable("LUMETRA_SETTINGS_CHILD"); !folder.isEmpty()) {
        // One instance: its own values in every key, then the close when the parent says.
        const int n = qEnvironmentVariableIntValue("LUMETRA_SETTINGS_INSTANCE");
        QStringList errors;
        // There is no FormFixture in the child, so it collects the messages with a sink of its
        // own.
        const platform::ErrorSink old =
            platform::setErrorSink([&errors](const QString& text) { errors << text; });
        QDir::setCurrent(folder); // no demo.csv: one message
        TForm1 f{folder};
        // The number n is 1 or 2 and is added to a different base for each key. Instance 1
        // therefore saves left=11 and top=21, the values that valuesOf(1) expects.
        f.move(10 + n, 20 + n);
        f.PortBox->setEditText(QStringLiteral("P%1").arg(n));
        f.BitRateBox->setEditText(QStringLiteral("%1").arg(1000 + n));
        f.SpinEdit1->setValue(600000 + n);
        f.State.PanelColor = 100 + n;
        f.State.GraphColor = 200 + n;
        f.State.GridColor = 300 + n;
        f.State.ValuesColor = 400 + n;
        f.State.OSDColor = 500 + n;
        f.State.YMax = 600 + n;
        f.TimerEdit->setValue(1000 + n);
        f.ShiftSpinEdit->setValue(n);
        // Ready: the parent lets both close at once.
        std::fputc('r', stdout);
        std::fflush(stdout);
        char go = 0;
        // Blocks on standard input until the parent sends its byte, with the form already built
        // and filled, so little more than the save remains to be done.
        QCOMPARE(::read(0, &go, 1), ssize_t(1));
        QVERIFY(f.queryClose());
        // Only the expected message about demo.csv: meeting the other instance's save must not be
        // reported as an error.
        QCOMPARE(errors, QStringList{"Cannot open file demo.csv."});
        platform::setErrorSink(old);
        return;
    }
    // keys, sections and the list from valuesOf() are matched by index, so a new key has to be put
    // at the same position in all three and set in the child above.
    const QList<QByteArray> keys = {"top",   "left",  "port", "baudrate", "calibrate",
                                    "panel", "graph", "grid", "values",   "OSD",
                                    "YMax",  "mS",    "shift"};
    const QList<QByteArray> sections = {"FORM",  "FORM",  "PORT",  "PORT",  "PORT",
                                        "COLOR", "COLOR", "COLOR", "COLOR", "COLOR",
                                        "GRAPH", "GRAPH", "GRAPH"};
    const auto valuesOf = [](int n) {
        return QList<QByteArray>{QByteArray::number(20 + n),     QByteArray::number(10 + n),
                                 "P" + QByteArray::number(n),    QByteArray::number(1000 + n),
                                 QByteArray::number(600000 + n), QByteArray::number(100 + n),
                                 QByteArray::number(200 + n),    QByteArray::number(300 + n),
                                 QByteArray::number(400 + n),    QByteArray::number(500 + n),
                                 QByteArray::number(600 + n),    QByteArray::number(1000 + n),
                                 QByteArray::number(n)};
    };
    // If one close in eight lost a key, thirty trials would all pass with a chance of (7/8)^30,
    // about 2 percent.
    for (int trial = 0; trial < 30; ++trial) {
        // A new folder for each trial, so each one begins without a settings file.
        QTemporaryDir folder;
        std::unique_ptr<QProcess> instances[2];
        for (int n = 0; n < 2; ++n) {
            instances[n] = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("LUMETRA_SETTINGS_CHILD", folder.path());
            environment.insert("LUMETRA_SETTINGS_INSTANCE", QString::number(n + 1));
            instances[n]->setProcessEnvironment(environment);
            instances[n]->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Naming this slot makes the child run it alone, and the environment variable set
            // above sends it into the branch at the top.
            instances[n]->start(QCoreApplication::applicationFilePath(),
                                {"-silent", "twoInstancesClosingAtOnceKeepEveryKey"});
            QVERIFY(instances[n]->waitForStarted());
        }
        // Both wait at the read before their close once their windows exist.
        for (auto& instance : instances)
            QVERIFY(instance->bytesAvailable() > 0 || instance->waitForReadyRead(30000));
        // Both are released before either is waited for; waiting inside this loop would make the
        // closes run one after the other.
        for (auto& instance : instances) {
            instance->write("g", 1);
            instance->waitForBytesWritten();
        }
        for (auto& instance : instances) {
            QVERIFY(instance->waitForFinished(30000));
            // A failed check in the child gives a non-zero exit code, which is how it reaches the
            // parent.
            QCOMPARE(instance->exitCode(), 0);
        }
        const platform::IniFile ini(folder.filePath("settings.ini"));
        // Either instance may win, and the port tells which one did. The other keys must then be
        // from that instance: port=P1 together with top=22 would be a mixture and fails.
        const std::string port = ini.readString("PORT", "port", "");
        QVERIFY2(port == "P1" || port == "P2", port.c_str());
        const QList<QByteArray> expected = valuesOf(port == "P1" ? 1 : 2);
        for (int k = 0; k < keys.size(); ++k) {
            // The fallback equals none of the expected values, so a lost key shows up as missing
            // in the message.
            const std::string value =
                ini.readString(sections[k].constData(), keys[k].constData(), "<missing>");
            QVERIFY2(
                value == expected[k].toStdString(),
                qPrintable(QString("trial %1, %2: %3").arg(trial).arg(keys[k]).arg(value.c_str())));
        }
    }
}

void TestSettings::terminationSignalsWriteTheSettings_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("locked"); // by another program that never lets go
    QTest::newRow("SIGTERM") << int(SIGTERM) << true << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true << false;
    QTest::newRow("SIGINT") << int(SIGINT) << true << false;
    QTest::newRow("SIGTERM, settings cannot be written") << int(SIGTERM) << false << false;
    QTest::newRow("SIGTERM, settings locked elsewhere") << int(SIGTERM) << true << true;
}

// A signal to end the running program (a shutdown, a logout without a session manager) runs
// the close query, so the settings are written; the program ends even when they cannot be.
void TestSettings::terminationSignalsWriteTheSettings() {
    QFETCH(int, signal);
    QFETCH(bool, writable);
    QFETCH(bool, locked);
    QTemporaryDir folder;
    const QString program = folder.filePath("lumetra");
    // The copy keeps the permissions, so it can be run, and the folder holds the program together
    // with its data and settings.
    QVERIFY(QFile::copy(QStringLiteral(LUMETRA_PROGRAM), program));
    test::writeFile(folder.filePath("demo.csv"), "5\n");
    const QString settings = folder.filePath("settings.ini");
    // A folder of that name blocks the write even for root, whom permission bits would not stop.
    if (writable)
        test::writeFile(settings, "[GRAPH]\r\nmS=700\r\n");
    else
        QVERIFY(QDir(folder.path()).mkdir("settings.ini"));

    // ready: the holder has the lock; done: closed by the test when the holder may let go.
    int ready[2] = {-1, -1}, done[2] = {-1, -1};
    QVERIFY(::pipe(ready) == 0 && ::pipe(done) == 0);
    // Without a lock nothing is forked and holder stays -1, so the child's branch below is not
    // entered.
    const pid_t holder = locked ? ::fork() : -1;
    if (holder == 0) {
        ::alarm(60);
        ::close(done[1]);
        // Another instance in the middle of its save.
        {
            // The inner braces matter: _exit() runs no destructors, so the lock must go out of
            // scope before it. The read returns 0 once the write end of done is closed everywhere,
            // which is why the child first closes its own copy.
            const platform::FileLock lock(settings.toLocal8Bit().toStdString());
            char byte;
            if (::write(ready[1], "x", 1) == 1)
                while (::read(done[0], &byte, 1) > 0) {
                }
        } // its lock file goes with it
        ::_exit(0);
    }
    char byte = 0;
    // Waits until the lock is really held, so the program cannot save before it. With no holder
    // nobody would write the byte, hence the short circuit.
    QVERIFY(!locked || ::read(ready[0], &byte, 1) == 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(done[0]);
    // A guard, because a failed check returns early and must still release and reap the holder. It
    // is declared before the QProcess and so runs after the program has been dealt with.
    const auto release = qScopeGuard([holder, letGo = done[1]] {
        ::close(letGo);
        // waitpid() with -1 would wait for any child at all, not for a particular one.
        if (holder > 0)
            ::waitpid(holder, nullptr, 0);
    });

    QProcess lumetra;
    lumetra.setWorkingDirectory(folder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    lumetra.setProcessEnvironment(environment);
    lumetra.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lumetra.start(program, {});
    QVERIFY(lumetra.waitForStarted());
    // Once it catches the signal, which it does before its window is shown.
    QTRY_VERIFY_WITH_TIMEOUT(catches(lumetra.processId(), signal), 10000);
    // Sent any earlier, the signal would end the program by its default action, without a save.
    QCOMPARE(::kill(pid_t(lumetra.processId()), signal), 0);
    QVERIFY(lumetra.waitForFinished(20000));
    // The program must leave by its own exit, not be killed by the signal.
    QCOMPARE(lumetra.exitStatus(), QProcess::NormalExit);
    // The exit code reports the save: 0 if the settings were written, 1 if they could not be.
    QCOMPARE(lumetra.exitCode(), writable && !locked ? 0 : 1);
    // While another holds the lock the file must stay exactly as it was, with no key added.
    if (locked)
        QCOMPARE(test::readFile(settings), QByteArray("[GRAPH]\r\nmS=700\r\n"));
    if (!writable || locked)
        return;
    const QByteArray written = test::readFile(settings);
    // The value read at start-up is kept, and keys the file lacked were added with their defaults,
    // so a complete save took place.
    QVERIFY2(written.contains("mS=700") && written.contains("top=") &&
                 written.contains("shift=0") && written.contains("grid=12632256"),
             written.constData());
}

// The child instances enter through this main too. The generated meta-object code is included
// below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
