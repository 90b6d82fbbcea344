// The program's command line, on the built program: it answers without a display, so no
// window opens; with no display to open one on, it says so and ends with status 1 (the toolkit
// would abort). Which window systems can reach a display, from the environment, in a table.
#include "app/command_line.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Checks the command line at two levels, with a table of rows behind each test. The first test
// starts the built program as a separate process with no display variables set, and compares its
// exit status, its two output streams and the folder it ran in with the row. The second calls
// lumetra::missingDisplay directly with an environment made up from the row, so the session
// running the test has no influence on it. In both tables an empty expected text means that
// nothing may be reported.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutWindow_data();
    void answersWithoutWindow();
    void missingDisplay_data();
    void missingDisplay();
};

void TestCommandLine::answersWithoutWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a pattern for the whole output; empty: no output
    QTest::addColumn<QString>("err");
    // The rows hold regular expressions, so the brackets and bars of the usage line are escaped.
    // The tail is (.|\n)* because a plain dot does not match a line end; it accepts whatever
    // follows the first line, or nothing.
    const QString usage =
        QStringLiteral("Usage: lumetra \\[--help \\| --version \\| --user-folder\\]\n(.|\n)*");
    // The built program's folder is the user's to write: its files stay in it (as the system
    // writes the folder's path: under Wine a drive letter and backslashes).
    const QString folder = QRegularExpression::escape(
        QFileInfo(QFileInfo(QStringLiteral(LUMETRA_PROGRAM)).absolutePath()).fileName());
    // The named group takes the path printed after settings.ini, and \k<folder> then demands the
    // very same path after snapshots. Only the last part of the path is fixed, by the program's
    // folder name; [^\n]* keeps the rest on one line.
    const QString help = usage + "\n  settings\\.ini +(?<folder>[^\n]*" + folder +
                         ")\n  snapshots +\\k<folder>\n(.|\n)*";
    // Escaped, since an unescaped dot in the version would match any character.
    const QString version = QStringLiteral("Lumetra ") +
                            QRegularExpression::escape(QStringLiteral(LUMETRA_VERSION)) + "\n";
    // Answers that were asked for go to standard output with status 0; the empty last column
    // demands a silent standard error.
    QTest::newRow("--help") << QStringList{"--help"} << 0 << help << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << help << QString();
    // The help names the inputs, the ports and the keys that need no mouse.
    QStringList told;
    // The parts are joined by a pattern for any text, so the help must name them in this order.
    // "/dev/" after "/dev/ttyUSB0" therefore needs a second occurrence further on. Escaping
    // matters for "+ and - zoom", whose plus sign would otherwise be a quantifier.
    for (const char* part : {"\"demo.csv\"", "\"port, 16-bit\"", "\"port, text\"", "/dev/ttyUSB0",
                             "/dev/", "COM1 to COM256", "Tab", "arrow keys pan", "+ and - zoom"})
        told << QRegularExpression::escape(QString::fromLatin1(part));
    QTest::newRow("--help tells the inputs, ports and keys")
        << QStringList{"--help"} << 0 << usage + told.join("(.|\n)*") + "(.|\n)*" << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
    // The toolkit's option and its value have to be skipped as a pair: if only "-style" were
    // skipped, "Fusion" would be reported as an unknown argument.
    QTest::newRow("after a toolkit option")
        << QStringList{"-style", "Fusion", "--version"} << 0 << version << QString();
    // A wrong argument gives status 2, with the complaint and the usage on standard error and
    // nothing on standard output.
    QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << QString()
                                    << "lumetra: unknown argument '--verbose'\n" + usage;
    QTest::newRow("a file name") << QStringList{"data.csv"} << 2 << QString()
                                 << "lumetra: unknown argument 'data.csv'\n" + usage;
    // One wrong argument outweighs a valid one before it: the help is not printed to standard
    // output and the status is 2, not 0.
    QTest::newRow("wrong beside --help") << QStringList{"--help", "-x"} << 2 << QString()
                                         << "lumetra: unknown argument '-x'\n" + usage;
    const QString noDisplay = QStringLiteral("lumetra: needs a graphical display, but ");
    // With no arguments the program would open its window. The test removes DISPLAY and chooses
    // xcb, so the program has to stop with status 1 and one line, without the usage.
    QTest::newRow("no display") << QStringList() << 1 << QString()
                                << noDisplay + "DISPLAY is not set\n";
    // The argument overrides the xcb that the test puts into QT_QPA_PLATFORM, so the message names
    // Wayland's variable and not DISPLAY.
    QTest::newRow("no display, on Wayland") << QStringList{"-platform", "wayland"} << 1 << QString()
                                            << noDisplay + "WAYLAND_DISPLAY is not set\n";
    // As the last argument, "-platform" has no value to take with it and counts as unknown, like
    // any other wrong argument.
    QTest::newRow("toolkit option without its value")
        << QStringList{"-platform"} << 2 << QString()
        << "lumetra: unknown argument '-platform'\n" + usage;
}

void TestCommandLine::answersWithoutWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir folder; // no demo.csv, no settings.ini: nothing of the window is read
    QProcess lumetra;
    // The program runs in the empty folder, so whatever it writes to its working folder shows up
    // in the last check.
    lumetra.setWorkingDirectory(folder.path());
    // Starts from the real environment, so that the program still finds what it needs to run, and
    // takes out just the variables that lead to a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    // Set explicitly, so that the rows without "-platform" do not depend on the machine's default
    // or on a value the test itself was started with, such as offscreen.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    lumetra.setProcessEnvironment(environment);
    lumetra.start(QStringLiteral(LUMETRA_PROGRAM), arguments);
    // A program that opened a window and stayed there would not end by itself; it fails here after
    // 30 seconds.
    QVERIFY(lumetra.waitForFinished(30000));
    // Tells an abort or a crash from an ordinary end. It comes before the check of the exit code,
    // which means something only after a normal exit.
    QCOMPARE(lumetra.exitStatus(), QProcess::NormalExit);
    // Windows' text output ends lines with CR LF.
    const QString printed =
        QString::fromUtf8(lumetra.readAllStandardOutput()).replace(QStringLiteral("\r\n"), "\n");
    const QString complaint =
        QString::fromUtf8(lumetra.readAllStandardError()).replace(QStringLiteral("\r\n"), "\n");
    QCOMPARE(lumetra.exitCode(), status);
    // Anchors the pattern at both ends, so that text before or after the expected output fails the
    // row instead of being passed over.
    auto whole = [](const QString& pattern) {
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
    };
    // The output itself is given as the failure message, since a failed match would otherwise not
    // show what was printed.
    QVERIFY2(out.isEmpty() ? printed.isEmpty() : whole(out).match(printed).hasMatch(),
             qPrintable(printed));
    QVERIFY2(err.isEmpty() ? complaint.isEmpty() : whole(err).match(complaint).hasMatch(),
             qPrintable(complaint));
    // Neither an answer nor a refusal may leave a file behind, for example a settings.ini written
    // on the way out.
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// The rows fix which setting decides: "-platform" goes before QT_QPA_PLATFORM, and with neither of
// them the session type and the toolkit's default system count. The last column holds variable
// names separated by a blank, in the order in which the message names them.
void TestCommandLine::missingDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM
    QTest::addColumn<QString>("session");  // XDG_SESSION_TYPE
    QTest::addColumn<QString>("named");    // "x": DISPLAY set, "w": WAYLAND_DISPLAY, "s": socket
    QTest::addColumn<QString>("system");   // the toolkit's default window system
    QTest::addColumn<QString>("missing");  // the variables the message names; empty: none
    const QStringList none;
    QTest::newRow("X11, no DISPLAY") << none << ""
                                     << ""
                                     << ""
                                     << "xcb"
                                     << "DISPLAY";
    QTest::newRow("X11, DISPLAY") << none << ""
                                  << ""
                                  << "x"
                                  << "xcb"
                                  << "";
    // A display named by the argument takes the place of the unset variable.
    QTest::newRow("-display names one") << QStringList{"-display", ":1"} << ""
                                        << ""
                                        << ""
                                        << "xcb"
                                        << "";
    // A Wayland display is no help here: the session is not declared as Wayland, so the default
    // xcb is used, and that needs DISPLAY.
    QTest::newRow("only WAYLAND_DISPLAY, X11 chosen") << none << ""
                                                      << ""
                                                      << "w"
                                                      << "xcb"
                                                      << "DISPLAY";
    // In a Wayland session with no platform chosen either variable would do, so both are named
    // although the default system is xcb. The next two rows show that one of them is enough.
    QTest::newRow("Wayland session, none") << none << ""
                                           << "wayland"
                                           << ""
                                           << "xcb"
                                           << "WAYLAND_DISPLAY DISPLAY";
    QTest::newRow("Wayland session, WAYLAND_DISPLAY") << none << ""
                                                      << "wayland"
                                                      << "w"
                                                      << "xcb"
                                                      << "";
    QTest::newRow("Wayland session, X11 through DISPLAY") << none << ""
                                                          << "wayland"
                                                          << "x"
                                                          << "xcb"
                                                          << "";
    // WAYLAND_DISPLAY is unset, but the socket flag is true, and that alone counts as a reachable
    // display.
    QTest::newRow("Wayland's default socket") << none << "wayland"
                                              << ""
                                              << "s"
                                              << "xcb"
                                              << "";
    // "wayland-egl" is held to the same rule as "wayland". DISPLAY is set but does not count,
    // because the platform was chosen explicitly.
    QTest::newRow("a Wayland plugin of another name") << none << "wayland-egl"
                                                      << ""
                                                      << "x"
                                                      << "xcb"
                                                      << "WAYLAND_DISPLAY";
    // What follows the colon belongs to the plugin; the name before it still decides that DISPLAY
    // is needed.
    QTest::newRow("plugin options") << none << "xcb:nograb"
                                    << ""
                                    << ""
                                    << "xcb"
                                    << "DISPLAY";
    // The semicolon separates alternatives. One that works without a display is enough, even when
    // an earlier one lacks its variable.
    QTest::newRow("a list, one needs none") << none << "xcb;offscreen"
                                            << ""
                                            << ""
                                            << "xcb"
                                            << "";
    QTest::newRow("offscreen") << none << "offscreen"
                               << ""
                               << ""
                               << "xcb"
                               << "";
    QTest::newRow("-platform over the variable") << QStringList{"-platform", "offscreen"} << "xcb"
                                                 << ""
                                                 << ""
                                                 << "xcb"
                                                 << "";
    // The form with an equals sign is understood too, and it overrides the variable in the
    // direction that makes a display necessary.
    QTest::newRow("-platform=xcb over offscreen") << QStringList{"-platform=xcb"} << "offscreen"
                                                  << ""
                                                  << ""
                                                  << "xcb"
                                                  << "DISPLAY";
    QTest::newRow("Windows") << none << ""
                             << ""
                             << ""
                             << "windows"
                             << "";
}

void TestCommandLine::missingDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(QString, session);
    QFETCH(QString, named);
    QFETCH(QString, system);
    QFETCH(QString, missing);
    // Owns the characters that argv points to. It is filled completely before the first pointer is
    // taken, and it has to outlive the call. Element 0 is the program's name, as in main.
    std::vector<QByteArray> bytes{"lumetra"};
    for (const QString& a : arguments)
        bytes.push_back(a.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes)
        argv.push_back(b.constData());
    // Ends the array as main's argv is ended. The count passed on comes from bytes, so it leaves
    // this null pointer out.
    argv.push_back(nullptr);
    // The values follow the order of the structure's members, so a change of that order has to be
    // made here too. An empty string stands for a variable that is not set.
    const lumetra::DisplayEnvironment environment{
        platform.toStdString(),
        named.contains('x') ? std::string(":0") : std::string(),
        named.contains('w') ? std::string("wayland-1") : std::string(),
        session.toStdString(),
        named.contains('s'),
        system.toStdString()};
    const std::optional<std::string> line =
        lumetra::missingDisplay(int(bytes.size()), argv.data(), environment);
    // Skipping empty parts makes "" an empty list instead of a list with one empty name.
    // "WAYLAND_DISPLAY DISPLAY" gives two names and so "neither WAYLAND_DISPLAY nor DISPLAY is
    // set".
    const QStringList variables = missing.split(' ', Qt::SkipEmptyParts);
    QString expected;
    if (variables.size() == 1)
        expected = variables[0] + " is not set";
    else if (variables.size() == 2)
        expected = "neither " + variables[0] + " nor " + variables[1] + " is set";
    if (expected.isEmpty()) {
        // An unexpected line is shown as the failure message; the conditional keeps an empty
        // optional from being read.
        QVERIFY2(!line, line ? line->c_str() : "");
        return;
    }
    // QVERIFY leaves the function when it fails, so the line is read below only if there is one.
    QVERIFY(line.has_value());
    QCOMPARE(QString::fromStdString(*line),
             "lumetra: needs a graphical display, but " + expected + "\n");
}

// Creates an application object without a graphical part, so the test runs on a machine without a
// display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
