// Where the program keeps its files: its own folder when the user may write it, else the
// user's folders; the folder a start from the menu works in; and no code or toolkit
// configuration from the program's folder.

#include "app/folders.h"
#include "platform/sys/user_folders.h"
#include "process_status.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumetra;
using lumetra::test::catches;

class TestFolders : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void foldersFollowTheInstall_data();
    void foldersFollowTheInstall();
    void picturesFolder_data();
    void picturesFolder();
    void menuStartGetsTheSampleOnce();
    void closeWritesTheSettingsWhereTheUserMay_data();
    void closeWritesTheSettingsWhereTheUserMay();
    void plantedCodeIsNotLoaded_data();
    void plantedCodeIsNotLoaded();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    void write(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::optional<QTemporaryDir> dir_;
    QProcessEnvironment environment_;
    QString oldDir_;
};

namespace {

const char* const Variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_PICTURES_DIR"};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestFolders::init() {
    dir_.emplace();
    oldDir_ = QDir::currentPath();
    environment_ = QProcessEnvironment::systemEnvironment();
    for (const char* variable : Variables)
        qunsetenv(variable);
    qputenv("HOME", QFile::encodeName(path("home")));
}

void TestFolders::cleanup() {
    QDir::setCurrent(oldDir_);
    for (const char* variable : Variables) {
        if (environment_.contains(QString::fromLatin1(variable)))
            qputenv(variable, environment_.value(QString::fromLatin1(variable)).toLocal8Bit());
        else
            qunsetenv(variable);
    }
    dir_.reset();
}

void TestFolders::foldersFollowTheInstall_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("usersOwn");
    QTest::addColumn<QString>("sample");
    // Root may write every folder: these rows differ in the layout alone.
    QTest::newRow("a build's folder")
        << "build" << QStringList{"build/demo.csv"} << false << "build/demo.csv";
    QTest::newRow("installed: bin beside share/lumetra")
        << "prefix/bin" << QStringList{"prefix/share/lumetra/demo.csv"} << true
        << "prefix/share/lumetra/demo.csv";
    QTest::newRow("a folder marked as installed")
        << "programs/lumetra"
        << QStringList{"programs/lumetra/demo.csv", "programs/lumetra/lumetra.installed"} << true
        << "programs/lumetra/demo.csv";
    QTest::newRow("a folder named bin with no sample beside")
        << "other/bin" << QStringList{"other/bin/demo.csv"} << false << "other/bin/demo.csv";
}

void TestFolders::foldersFollowTheInstall() {
    QFETCH(QString, program);
    QFETCH(QStringList, files);
    QFETCH(bool, usersOwn);
    QFETCH(QString, sample);
    QVERIFY(QDir().mkpath(path(program)));
    for (const QString& file : files)
        write(file, "1\n");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    const Folders folders = foldersFor((path(program) + "/").toStdString());
    QCOMPARE(QString::fromStdString(folders.program), path(program));
    QCOMPARE(folders.usersOwn, usersOwn);
    QCOMPARE(QString::fromStdString(folders.settings),
             usersOwn ? path("config/lumetra") : path(program));
    QCOMPARE(QString::fromStdString(folders.snapshots),
             usersOwn ? path("home/Pictures/Lumetra") : path(program));
    QCOMPARE(QString::fromStdString(folders.menuStart), path("home/.local/share/lumetra"));
    QCOMPARE(QString::fromStdString(folders.sample), path(sample));
}

void TestFolders::picturesFolder_data() {
    QTest::addColumn<QByteArray>("userDirs"); // ~/.config/user-dirs.dirs; none when null
    QTest::addColumn<QByteArray>("variable"); // XDG_PICTURES_DIR in the environment
    QTest::addColumn<QString>("expected");    // below the test's folder
    QTest::newRow("no user-dirs.dirs") << QByteArray() << QByteArray() << "home/Pictures/Lumetra";
    QTest::newRow("under $HOME") << QByteArray("# written by xdg-user-dirs-update\n"
                                               "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                               "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n")
                                 << QByteArray() << "home/Bilder/Lumetra";
    QTest::newRow("an absolute path with escapes")
        << QByteArray("XDG_PICTURES_DIR=\"@/my \\\"pics\\\"/\"\n") << QByteArray()
        << "my \"pics\"/Lumetra";
    QTest::newRow("a relative path is no setting")
        << QByteArray("XDG_PICTURES_DIR=\"pics\"\n") << QByteArray() << "home/Pictures/Lumetra";
    QTest::newRow("the environment when the file sets none")
        << QByteArray("XDG_MUSIC_DIR=\"$HOME/Music\"\n") << QByteArray("@/shots")
        << "shots/Lumetra";
}

void TestFolders::picturesFolder() {
    QFETCH(QByteArray, userDirs);
    QFETCH(QByteArray, variable);
    QFETCH(QString, expected);
    const QByteArray root = QFile::encodeName(path(QString())) + "/";
    if (!userDirs.isNull())
        write("home/.config/user-dirs.dirs", userDirs.replace("@/", root));
    if (!variable.isNull())
        qputenv("XDG_PICTURES_DIR", variable.replace("@/", root));
    QCOMPARE(QString::fromStdString(
                 platform::sys::programUserFolder(platform::sys::UserFolder::Pictures, "Lumetra")),
             path(expected));
}

// The menu's start makes the user's data folder for the program, private to him, and copies
// the sample there; a demo.csv of his own is never replaced.
void TestFolders::menuStartGetsTheSampleOnce() {
    write("prefix/share/lumetra/demo.csv", "10\n20\n");
    QVERIFY(QDir().mkpath(path("prefix/bin")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
    const Folders folders = foldersFor(path("prefix/bin").toStdString());
    QVERIFY(enterMenuStartFolder(folders));
    const QString folder = path("data/lumetra");
    QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(),
             QFileInfo(folder).canonicalFilePath());
    QCOMPARE(readAll(folder + "/demo.csv"), QByteArray("10\n20\n"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));

    write("data/lumetra/demo.csv", "7\n");
    QVERIFY(enterMenuStartFolder(folders));
    QCOMPARE(readAll(folder + "/demo.csv"), QByteArray("7\n"));
}

void TestFolders::closeWritesTheSettingsWhereTheUserMay_data() {
    QTest::addColumn<QString>("program");    // the program's folder, below the test's
    QTest::addColumn<bool>("usersFolder");   // the folder belongs to the user who runs it
    QTest::addColumn<QString>("sample");     // a demo.csv put in place, or none
    QTest::addColumn<QString>("settingsIn"); // where settings.ini is to be
    QTest::newRow("portable: the user's folder")
        << "copy" << true << QString() << QStringLiteral("copy");
    QTest::newRow("a folder the user may not write")
        << "opt/lumetra" << false << QString() << QStringLiteral("home/.config/lumetra");
    QTest::newRow("installed, in a prefix the user may write")
        << "prefix/bin" << true << QStringLiteral("prefix/share/lumetra/demo.csv")
        << QStringLiteral("home/.config/lumetra");
}

// The built program, run by an ordinary user and asked to end as a logout does: the close
// writes the settings and the program ends with status 0, never failing for a folder that is
// not the user's.
void TestFolders::closeWritesTheSettingsWhereTheUserMay() {
    QFETCH(QString, program);
    QFETCH(bool, usersFolder);
    QFETCH(QString, sample);
    QFETCH(QString, settingsIn);
    if (::geteuid() != 0)
        QSKIP("the user's permissions mean nothing to root, and only root creates a user");
    // A user of this run alone, removed at the end.
    const QString user = QStringLiteral("lumetra-f%1").arg(::getpid());
    QCOMPARE(QProcess::execute("useradd", {"--system", "--no-create-home", "--user-group",
                                           "--shell", "/usr/sbin/nologin", user}),
             0);
    const auto removeUser = qScopeGuard([&] { QProcess::execute("userdel", {user}); });
    const passwd* entry = ::getpwnam(user.toLocal8Bit().constData());
    QVERIFY(entry != nullptr);
    const uid_t uid = entry->pw_uid;
    const gid_t gid = entry->pw_gid;

    QVERIFY(::chmod(QFile::encodeName(path(QString())).constData(), 0755) == 0);
    QVERIFY(QDir().mkpath(path(program)));
    const QString copy = path(program + "/lumetra");
    QVERIFY(QFile::copy(QStringLiteral(LUMETRA_PROGRAM), copy));
    if (!sample.isEmpty())
        write(sample, "5\n");
    // demo.csv in the working folder, so that no box waits at the start.
    write("home/demo.csv", "5\n");
    QVERIFY(QDir().mkpath(path("home/run")));
    QVERIFY(::chmod(QFile::encodeName(path("home/run")).constData(), 0700) == 0);
    QStringList mine{"home", "home/run"};
    if (usersFolder)
        mine << program;
    for (const QString& name : mine)
        QVERIFY(::chown(QFile::encodeName(path(name)).constData(), uid, gid) == 0);
    // Every folder on the way may be passed.
    for (QString up = program; up.contains('/'); up = QFileInfo(up).path())
        ::chmod(QFile::encodeName(path(QFileInfo(up).path())).constData(), 0755);

    QProcess lumetra;
    lumetra.setWorkingDirectory(path("home"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", path("home"));
    environment.insert("XDG_RUNTIME_DIR", path("home/run"));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        environment.remove(QString::fromLatin1(variable));
    lumetra.setProcessEnvironment(environment);
    lumetra.setProcessChannelMode(QProcess::ForwardedChannels);
    lumetra.start("setpriv", {"--reuid", QString::number(uid), "--regid", QString::number(gid),
                              "--clear-groups", copy});
    QVERIFY(lumetra.waitForStarted());
    const auto stop = qScopeGuard([&] {
        lumetra.kill();
        lumetra.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(
        catches(lumetra.processId(), SIGTERM) || lumetra.state() == QProcess::NotRunning, 20000);
    QVERIFY2(lumetra.state() == QProcess::Running, "the program ended as it started");
    QCOMPARE(::kill(pid_t(lumetra.processId()), SIGTERM), 0);
    QVERIFY(lumetra.waitForFinished(20000));
    QCOMPARE(lumetra.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lumetra.exitCode(), 0); // 1: the settings could not be written
    const QByteArray written = readAll(path(settingsIn + "/settings.ini"));
    QVERIFY2(written.contains("[GRAPH]") && written.contains("mS=100"), written.constData());
    if (settingsIn != program)
        QVERIFY(!QFile::exists(path(program + "/settings.ini")));
}

void TestFolders::plantedCodeIsNotLoaded_data() {
    QTest::addColumn<QString>("plant"); // where the plugin goes, below the program's folder
    QTest::addColumn<bool>("qtConf");   // a qt.conf beside the program points at it
    QTest::addColumn<bool>("inWorkingFolder");
    QTest::newRow("platforms/ in the program's folder") << "platforms" << false << false;
    QTest::newRow("a qt.conf beside the program") << "elsewhere/plugins/platforms" << true << false;
    QTest::newRow("platforms/ in the working folder") << "work/platforms" << false << true;
}

// Someone who may write the program's folder (or the working folder) plants a plugin there,
// or a qt.conf that points the toolkit's plugins at one: the program, asked for that plugin's
// platform first, never loads it and starts on the next one.
void TestFolders::plantedCodeIsNotLoaded() {
    QFETCH(QString, plant);
    QFETCH(bool, qtConf);
    QFETCH(bool, inWorkingFolder);
    const QString folder = path("program");
    QVERIFY(QDir().mkpath(folder + "/" + plant));
    // demo.csv in both, so that no box waits at the start.
    write("program/demo.csv", "5\n");
    write("program/work/demo.csv", "5\n");
    const QString copy = folder + "/lumetra";
    QVERIFY(QFile::copy(QStringLiteral(LUMETRA_PROGRAM), copy));
    QVERIFY(QFile::copy(QStringLiteral(LUMETRA_PLANTED_PLUGIN),
                        folder + "/" + plant + "/libplanted.so"));
    if (qtConf) {
        QFile conf(folder + "/qt.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPrefix=" + QFile::encodeName(folder + "/elsewhere") +
                   "\nPlugins=plugins\n");
    }
    const QString mark = path("loaded");
    QProcess lumetra;
    lumetra.setWorkingDirectory(inWorkingFolder ? folder + "/work" : folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "lumetraplanted;offscreen");
    environment.insert("LUMETRA_PLANTED_MARK", mark);
    environment.insert("XDG_CONFIG_HOME", path("config"));
    lumetra.setProcessEnvironment(environment);
    lumetra.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    lumetra.start(copy, {});
    QVERIFY(lumetra.waitForStarted());
    const auto stop = qScopeGuard([&] {
        lumetra.kill();
        lumetra.waitForFinished();
    });
    // Once it catches the signal its window is made, on a platform.
    QTRY_VERIFY_WITH_TIMEOUT(
        catches(lumetra.processId(), SIGTERM) || lumetra.state() == QProcess::NotRunning, 20000);
    QVERIFY2(!QFile::exists(mark), "the planted plugin was loaded");
    QVERIFY2(lumetra.state() == QProcess::Running, "the program ended as it started");
    QCOMPARE(::kill(pid_t(lumetra.processId()), SIGTERM), 0);
    QVERIFY(lumetra.waitForFinished(20000));
    QCOMPARE(lumetra.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lumetra.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
