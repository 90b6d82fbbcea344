// The file layer on Windows: system error codes and their messages, the faults that Windows
// can make without POSIX tools (a folder in the file's place, a read-only file, a file another
// program holds open, a name too long), what others may do while a file is open, the lock, the
// program's folder (of any name and length) and the window's frame.
#include "form_fixture.h"
#include "platform/io/file_lock.h"
#include "platform/io/io_error.h"
#include "platform/io/line_reader.h"
#include "platform/io/replacing_file_writer.h"
#include "platform/io/whole_file.h"
#include "platform/sys/system.h"
#include "platform/sys/user_folders.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace lumetra;
using namespace Qt::StringLiterals;
using lumetra::test::FormFixture;

namespace {

std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// Another program's handle on a file.
class Held {
public:
    Held(const QString& path, DWORD access, DWORD share)
        : handle_(::CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~Held() {
        if (isOpen())
            ::CloseHandle(handle_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Whether another program could open path with that access, sharing everything.
DWORD otherOpen(const QString& path, DWORD access) {
    const Held other(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    return other.isOpen() ? ERROR_SUCCESS : ::GetLastError();
}

QString labelsAndCount(const TForm1& f) {
    return test::labels(f).join(',') + " / " + QString::number(f.State.SampleNo);
}

} // namespace

class TestWindowsFiles : public QObject {
    Q_OBJECT

private slots:
    void mapsSystemErrorsToMessages_data();
    void mapsSystemErrorsToMessages();
    void saveAndLoadFaults_data();
    void saveAndLoadFaults();
    void nameTooLong_data();
    void nameTooLong();
    void othersMayReadButNotWrite();
    void lockWaitsForTheHolder();
    void lockHeldTooLongFailsTheSave_data();
    void lockHeldTooLongFailsTheSave();
    void plantedNamesAreNotUsed();
    void devicesAreNoFiles_data();
    void devicesAreNoFiles();
    void programFolderIsTheExecutablesFolder();
    void usersFoldersAreTheKnownFolders_data();
    void usersFoldersAreTheKnownFolders();
    void programFolderOfAnyName_data();
    void programFolderOfAnyName();
    void windowHasAFixedFrame();
};

void TestWindowsFiles::mapsSystemErrorsToMessages_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("file not found") << int(ERROR_FILE_NOT_FOUND) << 2 << "File not found";
    QTest::newRow("path not found") << int(ERROR_PATH_NOT_FOUND) << 3 << "Invalid filename";
    QTest::newRow("invalid name") << int(ERROR_INVALID_NAME) << 3 << "Invalid filename";
    QTest::newRow("name too long") << int(ERROR_FILENAME_EXCED_RANGE) << 3 << "Invalid filename";
    QTest::newRow("too many open files")
        << int(ERROR_TOO_MANY_OPEN_FILES) << 4 << "Too many open files";
    QTest::newRow("access denied") << int(ERROR_ACCESS_DENIED) << 5 << "File access denied";
    QTest::newRow("disk full") << int(ERROR_DISK_FULL) << 101 << "Disk full";
    QTest::newRow("handle disk full") << int(ERROR_HANDLE_DISK_FULL) << 101 << "Disk full";
    // Another program holds the file open for writing: the code as it is.
    QTest::newRow("sharing violation") << int(ERROR_SHARING_VIOLATION) << 32 << "I/O error 32";
    QTest::newRow("lock violation") << int(ERROR_LOCK_VIOLATION) << 33 << "I/O error 33";
    QTest::newRow("device not ready") << int(ERROR_NOT_READY) << 21 << "I/O error 21";
}

void TestWindowsFiles::mapsSystemErrorsToMessages() {
    QFETCH(int, error);
    QFETCH(int, code);
    QFETCH(QString, message);
    const platform::InOutError e = platform::ioErrorFromSystem(error);
    QCOMPARE(e.code(), code);
    QCOMPARE(QString::fromUtf8(e.what()), message);
}

void TestWindowsFiles::saveAndLoadFaults_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("save: data.csv is a folder") << true << "folder"
                                                << "File access denied.";
    QTest::newRow("save: data.csv read-only") << true << "read-only"
                                              << "File access denied.";
    QTest::newRow("save: another program writes data.csv") << true << "held for writing"
                                                           << "I/O error 32.";
    QTest::newRow("save: another program reads data.csv without sharing")
        << true << "held for reading"
        << "I/O error 32.";
    QTest::newRow("load: data.csv is a folder") << false << "folder"
                                                << "File access denied.";
    QTest::newRow("load: another program writes data.csv") << false << "held for writing"
                                                           << "I/O error 32.";
}

// The Windows forms of the faults the Linux suites make as a second user or with limits: the
// message, the file kept as it was, and for a save the series and labels unchanged.
void TestWindowsFiles::saveAndLoadFaults() {
    QFETCH(bool, save);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    f.Series1->clear();
    for (int v : {100, 200})
        f.Series1->add(v);
    f.State.SampleNo = 2;
    const QByteArray old = "17\r\n-4\r\n";
    const QString data = fx.path("data.csv");
    if (fault == "folder")
        QVERIFY(QDir(fx.path(".")).mkdir("data.csv"));
    else
        fx.write("data.csv", old);
    if (fault == "read-only")
        QVERIFY(::SetFileAttributesW(wide(data).c_str(), FILE_ATTRIBUTE_READONLY));
    std::unique_ptr<Held> other;
    if (fault == "held for writing")
        other = std::make_unique<Held>(data, GENERIC_WRITE, FILE_SHARE_READ);
    else if (fault == "held for reading")
        other = std::make_unique<Held>(data, GENERIC_READ, 0);
    QVERIFY(!other || other->isOpen());
    const QString before = labelsAndCount(f);

    (save ? f.SaveDataButton : f.LoadDataButton)->click();

    QCOMPARE(fx.errors, QStringList{message});
    if (save)
        QCOMPARE(labelsAndCount(f), before);
    other.reset();
    if (fault == "read-only")
        ::SetFileAttributesW(wide(data).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (fault != "folder")
        QCOMPARE(test::readFile(data), old);
    // No temporary file is left beside it.
    QCOMPARE(QDir(fx.path(".")).entryList(QDir::Files | QDir::Hidden | QDir::System),
             fault == "folder" ? QStringList{"demo.csv"} : (QStringList{"data.csv", "demo.csv"}));
}

void TestWindowsFiles::nameTooLong_data() {
    QTest::addColumn<bool>("writing");
    QTest::newRow("reader") << false;
    QTest::newRow("writer") << true;
}

void TestWindowsFiles::nameTooLong() {
    QFETCH(bool, writing);
    const QString folder = QDir::tempPath();
    const std::string path =
        QDir::toNativeSeparators(folder + "/" + QString(300, 'x') + ".csv").toStdString();
    try {
        if (writing)
            platform::ReplacingFileWriter writer(path);
        else
            platform::LineReader reader(path);
        QFAIL("the name was taken");
    } catch (const platform::InOutError& e) {
        QCOMPARE(e.code(), 3);
    }
}

// Load data's file: others may read it while it is open, not write it.
void TestWindowsFiles::othersMayReadButNotWrite() {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    test::writeFile(path, "1\r\n2\r\n");
    {
        platform::LineReader reader(QDir::toNativeSeparators(path).toStdString());
        QCOMPARE(otherOpen(path, GENERIC_READ), DWORD(ERROR_SUCCESS));
        QCOMPARE(otherOpen(path, GENERIC_WRITE), DWORD(ERROR_SHARING_VIOLATION));
    }
    QCOMPARE(otherOpen(path, GENERIC_WRITE), DWORD(ERROR_SUCCESS));
}

// The lock of one save holds off another's until it is released, and the held file can still
// be read and replaced meanwhile.
void TestWindowsFiles::lockWaitsForTheHolder() {
    QTemporaryDir dir;
    const std::string path = QDir::toNativeSeparators(dir.filePath("settings.ini")).toStdString();
    test::writeFile(QString::fromStdString(path), "[FORM]\r\n");
    std::atomic<bool> second{false};
    bool waited = false;
    {
        std::jthread other; // joined once the first lock is gone, whatever fails
        platform::FileLock first(path);
        other = std::jthread([&] {
            platform::FileLock lock(path);
            second = true;
        });
        QTest::qWait(300);
        waited = !second;
        platform::LineReader reader(path);
        std::string_view line;
        QVERIFY(reader.nextLine(line));
        QCOMPARE(QByteArray(line.data(), qsizetype(line.size())), QByteArray("[FORM]"));
        reader.close();
        platform::ReplacingFileWriter writer(first);
        writer.write("[PORT]\r\n");
        writer.close();
    }
    QVERIFY(waited);
    QVERIFY(second);
    QCOMPARE(test::readFile(QString::fromStdString(path)), QByteArray("[PORT]\r\n"));
}

void TestWindowsFiles::lockHeldTooLongFailsTheSave_data() {
    QTest::addColumn<bool>("exists");
    QTest::newRow("existing file") << true;
    QTest::newRow("missing file") << false;
}

// A lock that another instance holds past the bound fails the save with the message that
// another program of the user holds the file, the file as it was; the missing file's new-file lock
// is held as long.
void TestWindowsFiles::lockHeldTooLongFailsTheSave() {
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const QString file = dir.filePath("data.csv");
    const std::string path = QDir::toNativeSeparators(file).toStdString();
    if (exists)
        test::writeFile(file, "old\r\n");
    platform::FileLock::setWaitLimitForTests(std::chrono::milliseconds(300));
    const auto bound = qScopeGuard(
        [] { platform::FileLock::setWaitLimitForTests(platform::FileLock::kWaitLimit); });
    std::atomic<bool> locked{false}, done{false};
    std::jthread holder([&] {
        const platform::FileLock lock(path);
        locked = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QString outcome = "saved";
    try {
        platform::ReplacingFileWriter writer(path);
        writer.write("new\r\n");
        writer.close();
    } catch (const platform::InOutError& e) {
        outcome = e.what();
    }
    done = true;
    QCOMPARE(outcome, "Another program of yours holds " + QString::fromStdString(path));
    QCOMPARE(test::readFile(file), exists ? QByteArray("old\r\n") : QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), exists ? 1 : 0);
}

void TestWindowsFiles::devicesAreNoFiles_data() {
    QTest::addColumn<int>("use"); // 0 save, 1 read lines, 2 read whole
    QTest::newRow("save to NUL") << 0;
    QTest::newRow("lines of NUL") << 1;
    QTest::newRow("NUL read whole") << 2;
}

// A device is refused by what it is, before anything is written or read, as on POSIX.
void TestWindowsFiles::devicesAreNoFiles() {
    QFETCH(int, use);
    QString outcome = "used";
    try {
        if (use == 0) {
            platform::ReplacingFileWriter writer("NUL");
            writer.write("new\r\n");
            writer.close();
        } else if (use == 1) {
            platform::LineReader reader("NUL");
            for (std::string_view line; reader.nextLine(line);) {
            }
        } else {
            platform::readWholeFile("NUL");
        }
    } catch (const platform::InOutError& e) {
        outcome = e.what();
    }
    QCOMPARE(outcome, QStringLiteral("NUL is a device, not a regular file"));
}

// Files at the name saves once used and at names by the temporaries' pattern are neither
// written nor taken over: each save creates a new file of its own.
void TestWindowsFiles::plantedNamesAreNotUsed() {
    QTemporaryDir dir;
    const QStringList planted{".data.csv.tmp", ".data.csv.Ab3dE6gH.tmp.x", "data.csv.tmp"};
    for (const QString& name : planted)
        test::writeFile(dir.filePath(name), "planted");
    QVERIFY(QDir(dir.path()).mkdir(".data.csv.Zz9Yy8Xx.tmp"));
    const std::string path = QDir::toNativeSeparators(dir.filePath("data.csv")).toStdString();
    for (int save = 0; save < 3; ++save) {
        platform::ReplacingFileWriter writer(path);
        writer.write("7\r\n");
        writer.close();
    }
    for (const QString& name : planted)
        QCOMPARE(test::readFile(dir.filePath(name)), QByteArray("planted"));
    QVERIFY(QFileInfo(dir.filePath(".data.csv.Zz9Yy8Xx.tmp")).isDir());
    QCOMPARE(test::readFile(dir.filePath("data.csv")), QByteArray("7\r\n"));
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
        planted.size() + 2);
}

void TestWindowsFiles::programFolderIsTheExecutablesFolder() {
    const std::string folder = platform::sys::programFolder();
    QCOMPARE(QString::fromStdString(folder),
             QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + "\\");
    QCOMPARE(QString::fromStdString(platform::sys::programFile()),
             QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
}

void TestWindowsFiles::usersFoldersAreTheKnownFolders_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("base");
    QTest::newRow("settings") << int(platform::sys::UserFolder::Settings)
                              << qEnvironmentVariable("APPDATA");
    QTest::newRow("data") << int(platform::sys::UserFolder::Data)
                          << qEnvironmentVariable("LOCALAPPDATA");
    QTest::newRow("pictures") << int(platform::sys::UserFolder::Pictures)
                              << QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

// Where the program folder is not the user's: the user's folders as the shell names them, the
// program's own below each, made with their missing parents.
void TestWindowsFiles::usersFoldersAreTheKnownFolders() {
    QFETCH(int, kind);
    QFETCH(QString, base);
    QVERIFY(!base.isEmpty());
    const std::string folder =
        platform::sys::programUserFolder(platform::sys::UserFolder(kind), "Lumetra");
    QCOMPARE(QString::fromStdString(folder), QDir::toNativeSeparators(base) + u"\\Lumetra"_s);

    QTemporaryDir dir;
    const QString made = QDir::toNativeSeparators(dir.filePath(u"a\u00E9/b/c"_s));
    QVERIFY(platform::sys::makeFolders(made.toStdString(), true));
    QVERIFY(QFileInfo(made).isDir());
    QVERIFY(platform::sys::makeFolders(made.toStdString(), true)); // there already
}

void TestWindowsFiles::programFolderOfAnyName_data() {
    QTest::addColumn<QString>("folder"); // below the fixture's folder
    QTest::newRow("Latin") << u"Lumetra Donn\u00E9es"_s;
    QTest::newRow("Cyrillic") << u"\u0414\u0430\u043D\u043D\u044B\u0435"_s;
    QTest::newRow("CJK") << u"\u6570\u636E \U00020000"_s;
    // Past MAX_PATH (260) once below the temporary folder.
    QString deep;
    for (int i = 0; i < 5; ++i)
        deep += u"/%1 \u00E9"_s.arg(QString(60, QChar('a' + i)));
    QTest::newRow("longer than MAX_PATH") << deep.mid(1);
}

// The settings and the snapshots in a program folder of any name: the stored values read at
// start-up, a snapshot saved, the settings written at close, and a failed write named as the
// folder is named.
void TestWindowsFiles::programFolderOfAnyName() {
    QFETCH(QString, folder);
    FormFixture fx;
    const QString dir = fx.path(folder);
    QVERIFY(QDir().mkpath(dir));
    if (folder.startsWith('a'))
        QVERIFY(QDir::toNativeSeparators(dir).size() > 260);
    fx.write("demo.csv", "1\n");
    const QString settings = dir + "/settings.ini";
    test::writeFile(settings, "[FORM]\r\ntop=40\r\nleft=30\r\n[PORT]\r\nport=COM7\r\n");
    fx.form = std::make_unique<TForm1>(dir);
    TForm1& f = *fx.form;
    QCOMPARE(f.pos(), QPoint(30, 40));
    QCOMPARE(f.PortBox->currentText(), u"COM7"_s);

    f.ImgButton->click();
    QCOMPARE(fx.errors, QStringList());
    QCOMPARE(QDir(dir).entryList({"*.png"}, QDir::Files).size(), 1);
    f.PortBox->setEditText(u"COM8"_s);
    QVERIFY(f.queryClose());
    QCOMPARE(fx.errors, QStringList());
    const QByteArray saved = test::readFile(settings);
    QVERIFY2(saved.startsWith("[FORM]\r\ntop=40\r\nleft=30\r\n[PORT]\r\nport=COM8\r\n"),
             saved.constData());

    QVERIFY(QFile::remove(settings));
    QVERIFY(QDir(dir).mkdir("settings.ini"));
    QVERIFY(!f.queryClose());
    QCOMPARE(fx.errors,
             QStringList{"Unable to write to " + QDir::toNativeSeparators(settings) + "."});
}

// A window of a fixed size has the frame that says so: no sizing border, no maximise box.
void TestWindowsFiles::windowHasAFixedFrame() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const auto window = reinterpret_cast<HWND>(f.winId());
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    QVERIFY(!(style & WS_THICKFRAME));
    QVERIFY(!(style & WS_MAXIMIZEBOX));
    QVERIFY(style & WS_MINIMIZEBOX);
    QVERIFY(style & WS_SYSMENU);
    RECT client;
    QVERIFY(::GetClientRect(window, &client));
    QCOMPARE(QSize(client.right - client.left, client.bottom - client.top), QSize(1016, 712));
}

QTEST_MAIN(TestWindowsFiles)
#include "tst_windows_files.moc"
