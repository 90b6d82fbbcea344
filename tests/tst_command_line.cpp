// The program's command line, on the built program: it answers without a display, so no
// window opens (the toolkit would end the program with no X server to reach).
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutWindow_data();
    void answersWithoutWindow();
};

void TestCommandLine::answersWithoutWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a pattern for the whole output; empty: no output
    QTest::addColumn<QString>("err");
    const QString usage =
        QStringLiteral("Usage: lumetra \\[--help \\| --version \\| --user-folder\\]\n(.|\n)*");
    // The built program's folder is the user's to write: its files stay in it (as the system
    // writes the folder's path: under Wine a drive letter and backslashes).
    const QString folder = QRegularExpression::escape(
        QFileInfo(QFileInfo(QStringLiteral(LUMETRA_PROGRAM)).absolutePath()).fileName());
    const QString help = usage + "\n  settings\\.ini +(?<folder>[^\n]*" + folder +
                         ")\n  snapshots +\\k<folder>\n(.|\n)*";
    const QString version = QStringLiteral("Lumetra ") +
                            QRegularExpression::escape(QStringLiteral(LUMETRA_VERSION)) + "\n";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << help << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << help << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
    QTest::newRow("after a toolkit option")
        << QStringList{"-style", "Fusion", "--version"} << 0 << version << QString();
    QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << QString()
                                    << "lumetra: unknown argument '--verbose'\n" + usage;
    QTest::newRow("a file name") << QStringList{"data.csv"} << 2 << QString()
                                 << "lumetra: unknown argument 'data.csv'\n" + usage;
    QTest::newRow("wrong beside --help") << QStringList{"--help", "-x"} << 2 << QString()
                                         << "lumetra: unknown argument '-x'\n" + usage;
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
    lumetra.setWorkingDirectory(folder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    lumetra.setProcessEnvironment(environment);
    lumetra.start(QStringLiteral(LUMETRA_PROGRAM), arguments);
    QVERIFY(lumetra.waitForFinished(30000));
    QCOMPARE(lumetra.exitStatus(), QProcess::NormalExit);
    // Windows' text output ends lines with CR LF.
    const QString printed =
        QString::fromUtf8(lumetra.readAllStandardOutput()).replace(QStringLiteral("\r\n"), "\n");
    const QString complaint =
        QString::fromUtf8(lumetra.readAllStandardError()).replace(QStringLiteral("\r\n"), "\n");
    QCOMPARE(lumetra.exitCode(), status);
    auto whole = [](const QString& pattern) {
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
    };
    QVERIFY2(out.isEmpty() ? printed.isEmpty() : whole(out).match(printed).hasMatch(),
             qPrintable(printed));
    QVERIFY2(err.isEmpty() ? complaint.isEmpty() : whole(err).match(complaint).hasMatch(),
             qPrintable(complaint));
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
