// Saves that keep who may read a file and that a kill never tears: a replacement carries the
// old file's ACL and extended attributes (or the file is written in place where they cannot
// be copied), and a save in place killed at any moment leaves the file whole, or its old bytes
// whole in their copy beside it, never NUL bytes. (The power cut is tst_power_cut.)

#include "files/data_file.h"
#include "platform/io/io_error.h"
#include "system_faults.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using lumetra::test::Call;
using lumetra::test::FailingCalls;
using lumetra::test::Failure;

namespace {

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QByteArray bytesAt(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every extended attribute of the file (its ACL among them), by name.
QMap<QByteArray, QByteArray> attributesOf(const QString& path) {
    QMap<QByteArray, QByteArray> attributes;
    QByteArray names(65536, '\0');
    const ssize_t size = ::listxattr(local(path).c_str(), names.data(), std::size_t(names.size()));
    for (const QByteArray& name : names.left(size < 0 ? 0 : size).split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(65536, '\0');
        const ssize_t n = ::getxattr(local(path).c_str(), name.constData(), value.data(),
                                     std::size_t(value.size()));
        attributes[name] = value.left(n < 0 ? 0 : n);
    }
    return attributes;
}

struct Identity {
    ino_t inode = 0;
    mode_t mode = 0;
};

Identity identityOf(const QString& path) {
    struct stat st {};
    ::stat(local(path).c_str(), &st);
    return {st.st_ino, st.st_mode};
}

// setfacl with the arguments, false when it fails (no ACLs on this file system).
bool setAcl(const QStringList& arguments) {
    return QProcess::execute("setfacl", arguments) == 0;
}

std::vector<std::int32_t> readings(int count, int step) {
    std::vector<std::int32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(i * step % 20000 - 500);
    return values;
}

void saveReadings(const QString& path, const std::vector<std::int32_t>& values) {
    lumetra::files::writeReadings(local(path), values.data(), values.size());
}

// A user no test creates or owns: the ACL only names it.
constexpr const char* kNamedUser = "65534";

} // namespace

class TestDurableSaves : public QObject {
    Q_OBJECT

private slots:
    void replacementKeepsWhoMayRead_data();
    void replacementKeepsWhoMayRead();
    void killedSaveInPlaceKeepsTheOldReadings_data();
    void killedSaveInPlaceKeepsTheOldReadings();
    void saveInAFolderThatCannotBeListed();
};

void TestDurableSaves::replacementKeepsWhoMayRead_data() {
    QTest::addColumn<QString>("fileAcl");     // for setfacl -m; empty: none
    QTest::addColumn<QString>("folderAcl");   // the folder's default entries, set after the file
    QTest::addColumn<bool>("userAttributes"); // user.* attributes on the file
    QTest::addColumn<bool>("copyFails");      // no attribute can be set on the replacement
    QTest::addColumn<bool>("replaced");       // a new file takes the name
    const QString reader = QString("u:%1:r").arg(kNamedUser);
    QTest::newRow("a named reader") << reader << "" << false << false << true;
    QTest::newRow("a named reader, the group denied") << reader + ",g::---"
                                                      << "" << false << false << true;
    QTest::newRow("user attributes") << ""
                                     << "" << true << false << true;
    // The replacement is born with the folder's default ACL, which the old file never had.
    QTest::newRow("a folder that gives new files a reader, the file without")
        << "" << QString("d:u:%1:rw").arg(kNamedUser) << false << false << true;
    QTest::newRow("attributes that cannot be copied: written in place")
        << reader + ",g::---"
        << "" << true << true << false;
}

// Save data over a file with an ACL or attributes: the file under the name has the same
// attributes, ACL included, and mode as before, and the new readings; nothing else is left.
void TestDurableSaves::replacementKeepsWhoMayRead() {
    QFETCH(QString, fileAcl);
    QFETCH(QString, folderAcl);
    QFETCH(bool, userAttributes);
    QFETCH(bool, copyFails);
    QFETCH(bool, replaced);
    if (QStandardPaths::findExecutable("setfacl").isEmpty())
        QSKIP("setfacl is missing (the acl package)");
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    putFile(path, "17\r\n-4\r\n9000\r\n");
    QVERIFY(::chmod(local(path).c_str(), 0640) == 0);
    if (!fileAcl.isEmpty() && !setAcl({"-m", fileAcl, path}))
        QSKIP("no ACLs on this file system");
    if (!folderAcl.isEmpty() && !setAcl({"-m", folderAcl, dir.path()}))
        QSKIP("no ACLs on this file system");
    if (userAttributes) {
        const QByteArray value("lab 7\0\xff", 7);
        if (::setxattr(local(path).c_str(), "user.lumetra.origin", value.constData(),
                       std::size_t(value.size()), 0) != 0)
            QSKIP("no user attributes on this file system");
        QVERIFY(::setxattr(local(path).c_str(), "user.empty", "", 0, 0) == 0);
    }
    const QMap<QByteArray, QByteArray> attributes = attributesOf(path);
    const Identity before = identityOf(path);
    QVERIFY(!attributes.isEmpty() || !folderAcl.isEmpty());

    const std::vector<std::int32_t> values = readings(5000, 7);
    {
        FailingCalls calls;
        if (copyFails)
            calls.fail(Call::Attributes, Failure::AccessDenied, 1, 0);
        saveReadings(path, values);
    }

    QCOMPARE(bytesAt(path).count("\r\n"), 5000);
    QCOMPARE(attributesOf(path).keys(), attributes.keys());
    QVERIFY(attributesOf(path) == attributes);
    const Identity after = identityOf(path);
    QCOMPARE(after.mode, before.mode);
    QCOMPARE(after.inode != before.inode, replaced);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.csv"});
}

void TestDurableSaves::killedSaveInPlaceKeepsTheOldReadings_data() {
    QTest::addColumn<int>("oldCount");
    QTest::addColumn<int>("newCount");
    QTest::newRow("grows") << 20000 << 400000;
    QTest::newRow("shrinks") << 400000 << 20000;
}

// A file with a second name is saved in place by a child killed at moments spread over the
// save: after each kill the file holds its old readings or its new ones, or else its old bytes
// lie whole in their copy beside it; it never holds a NUL byte, and at most the one copy stays.
void TestDurableSaves::killedSaveInPlaceKeepsTheOldReadings() {
    QFETCH(int, oldCount);
    QFETCH(int, newCount);
    constexpr int kTrials = 150;
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    const std::vector<std::int32_t> values = readings(newCount, 13);
    saveReadings(path, readings(oldCount, 7));
    const QByteArray old = bytesAt(path);
    saveReadings(path, values);
    const QByteArray fresh = bytesAt(path);
    QVERIFY(old != fresh);

    const auto setUp = [&] {
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(name));
        putFile(path, old);
        QVERIFY(::link(local(path).c_str(), local(dir.filePath("other.csv")).c_str()) == 0);
    };
    const auto saveInChild = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            saveReadings(path, values);
            ::_exit(0);
        }
        return child;
    };
    // How long one save takes here: the kills are spread over it and a little past.
    setUp();
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    ::waitpid(saveInChild(), &status, 0);
    const qint64 saveUs = clock.nsecsElapsed() / 1000;
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(bytesAt(path), fresh);

    const QRegularExpression copyName(R"(^\.data\.csv\.[A-Za-z0-9]{8}\.old$)");
    int oldSeen = 0, newSeen = 0, copySeen = 0;
    QStringList wrong;
    for (int trial = 0; trial < kTrials; ++trial) {
        setUp();
        const pid_t child = saveInChild();
        ::usleep(useconds_t(saveUs * 6 / 5 * trial / kTrials));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const QByteArray found = bytesAt(path);
        QStringList copies = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        copies = copies.filter(copyName);
        const bool copyWhole = copies.size() == 1 && bytesAt(dir.filePath(copies[0])) == old;
        oldSeen += found == old;
        newSeen += found == fresh;
        copySeen += found != old && found != fresh && copyWhole;
        if (found.contains('\0') || copies.size() > 1 ||
            (found != old && found != fresh && !copyWhole))
            wrong << QString("kill %1 after %2 us: %3 bytes%4, %5 copies")
                         .arg(trial)
                         .arg(saveUs * 6 / 5 * trial / kTrials)
                         .arg(found.size())
                         .arg(found.contains('\0') ? " with NUL bytes" : "")
                         .arg(copies.size());
    }
    qInfo("%d trials: %d old, %d new, %d torn with the old bytes in their copy", kTrials, oldSeen,
          newSeen, copySeen);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

// A folder that the user may enter and write but not list, and so not sync: the save replaces
// the file there all the same.
void TestDurableSaves::saveInAFolderThatCannotBeListed() {
    QString reason;
    const auto user = lumetra::test::secondUser(&reason);
    if (!user)
        QSKIP(qPrintable(reason));
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    putFile(path, "17\r\n");
    lumetra::test::setOwner(path, *user);
    lumetra::test::setMode(dir.path(), 0733);
    const QByteArray report = lumetra::test::inChild([&] {
        if (!lumetra::test::becomeUser(*user))
            return std::string("<cannot become the second user>");
        try {
            saveReadings(path, readings(100, 7));
        } catch (const lumetra::platform::Exception& error) {
            return error.message();
        }
        return std::string("saved");
    });
    lumetra::test::setMode(dir.path(), 0700);
    QCOMPARE(report, QByteArray("saved"));
    QCOMPARE(bytesAt(path).count("\r\n"), 100);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.csv"});
}

QTEST_GUILESS_MAIN(TestDurableSaves)
#include "tst_durable_saves.moc"
