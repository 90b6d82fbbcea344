// Saves and loads that nobody else can steer or hold up: what another user plants at or beside
// the target in a shared folder, locks that another user takes or a stopped instance holds,
// names planted by the thousand, a file that changes while it loads, a program folder deeper
// than PATH_MAX, a disk that fills under a write in place.

#include "form_fixture.h"
#include "snapshot_clock.h"
#include "test_support.h"

#include "files/data_file.h"
#include "files/snapshot.h"
#include "platform/io/error.h"
#include "platform/io/file_lock.h"
#include "platform/io/ini_file.h"
#include "platform/io/int_lines.h"
#include "platform/io/png_writer.h"
#include "platform/sys/system.h"
#include "platform/sys/system_calls.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumetra;
using test::FixedClock;
using test::FormFixture;
using test::User;

namespace {

enum class Save { Data, Settings, Image };

const char* nameOf(Save save) {
    switch (save) {
    case Save::Data:
        return "data.csv";
    case Save::Settings:
        return "settings.ini";
    case Save::Image:
        return "05-03-2026_09-07-02.png";
    }
    return "";
}

// What each save writes, as its own layer writes it.
void runSave(Save save, const std::string& path) {
    switch (save) {
    case Save::Data: {
        const std::int32_t readings[] = {5, 0, 12};
        files::writeReadings(path, readings, 3);
        return;
    }
    case Save::Settings: {
        const platform::IniFile file(QString::fromStdString(path));
        platform::IniFile::Transaction ini(file);
        ini.writeInteger("FORM", "top", 7);
        ini.writeInteger("FORM", "left", 8);
        ini.writeAndRelease();
        return;
    }
    case Save::Image: {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        platform::writePng(image, QString::fromStdString(path));
        return;
    }
    }
}

// Whether bytes are what the save writes.
bool savedRight(Save save, const QByteArray& bytes) {
    switch (save) {
    case Save::Data:
        return bytes == "5\r\n0\r\n12\r\n";
    case Save::Settings:
        return bytes.contains("top=7\r\n") && bytes.contains("left=8\r\n");
    case Save::Image:
        return bytes.startsWith("\x89PNG\r\n\x1a\n");
    }
    return false;
}

std::string local(const QString& path) {
    return path.toLocal8Bit().toStdString();
}

// Under base, the scene of a save among other users: a user's private file, as ~/.bashrc would
// be (0600, in a folder of theirs), and a shared folder of root's and the shared group's with
// the given mode. False when a step fails.
struct SharedScene {
    QString secret;
    QString folder;

    bool make(const QTemporaryDir& base, const User& owner, gid_t group, mode_t folderMode,
              const QByteArray& secretBytes) {
        const QString home = base.filePath("home");
        secret = home + "/private";
        folder = base.filePath("shared");
        if (::chmod(local(base.path()).c_str(), 0755) != 0 || !QDir().mkdir(home))
            return false;
        test::writeFile(secret, secretBytes);
        test::setOwner(home, owner);
        test::setOwner(secret, owner);
        test::setMode(secret, 0600);
        return QDir().mkdir(folder) && ::chown(local(folder).c_str(), 0, group) == 0 &&
               ::chmod(local(folder).c_str(), folderMode) == 0;
    }
};

// What lies at a name, without following a link there: which file, whose, its mode, and its
// bytes or the link's target.
struct Planted {
    ino_t inode = 0;
    uid_t owner = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    QByteArray content;
    bool operator==(const Planted&) const = default;
};

Planted plantedAt(const std::string& path) {
    Planted p;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return p;
    p = {st.st_ino, st.st_uid, st.st_mode, st.st_nlink, {}};
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        p.content = QByteArray(target, n > 0 ? int(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
        p.content = test::readFile(QString::fromStdString(path));
    }
    return p;
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// The names another user may plant for a target: the fixed name that saves once used, and
// names by the pattern of the temporaries (which a save never uses, as it picks a new random
// one each time, but could meet by chance) and others that one might guess.
QStringList guessedNames(const QString& target) {
    QStringList names{"." + target + ".tmp", target + ".tmp", target + "~", "." + target + ".swp"};
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 24; ++i) {
        QString random;
        for (int c = 0; c < 8; ++c)
            random += chars[QRandomGenerator::global()->bounded(62)];
        names << "." + target + "." + random + ".tmp"
              << "." + target + "." + random.left(6);
    }
    return names;
}

enum class Plant { Symlink, HardLink, ForeignFile, Folder };

// Who a link or file at the target's name in a shared folder belongs to.
enum class AtTarget { OthersLink, OthersFile, OwnLink, FolderOwnersLink };

// Runs body in a child process as the user, with the group as well; returns its report.
template <class Body> QByteArray asUser(const User& user, gid_t group, const Body& body) {
    return test::inChild([&]() -> std::string {
        if (!test::becomeUser(user, group))
            return "<cannot become the user>";
        ::umask(022);
        try {
            body();
            return "ok";
        } catch (const platform::Exception& e) {
            return e.what();
        }
    });
}

// A process that holds an exclusive lock on path until it is killed: as the user (when given)
// with nothing but read access, or as a stopped instance of the program itself.
class LockHolder {
public:
    enum Kind { OtherUsersReader, StoppedInstance };
    LockHolder(Kind kind, const std::string& path, const std::optional<User>& user)
        : stopped_(kind == StoppedInstance) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::alarm(60); // never outlives a test that went wrong
            if (kind == OtherUsersReader) {
                // Opened for reading (a file, or its folder), as the other user may; the folder
                // of the test need not let that user in.
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || !user || !test::becomeUser(*user) || ::flock(fd, LOCK_EX) != 0)
                    ::_exit(1);
                [[maybe_unused]] const ssize_t sent = ::write(ready[1], "x", 1);
                for (;;)
                    ::pause();
            }
            {
                const platform::FileLock lock(path);
                [[maybe_unused]] const ssize_t sent = ::write(ready[1], "x", 1);
                ::raise(SIGSTOP); // a second instance, stopped in the middle of its save
            }                     // let go once it goes on: its lock file goes with it
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte;
        ready_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (pid_ > 0) {
            ::kill(pid_, stopped_ ? SIGCONT : SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool ready() const { return ready_; }
    // Whether it still holds on: the save did not wait for it to let go.
    bool stillThere() const {
        int status;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    bool stopped_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Removes name in the folder dir with everything in it, at any depth.
void removeTree(int dir, const char* name) {
    if (::unlinkat(dir, name, 0) == 0)
        return;
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (DIR* const entries = ::fdopendir(fd)) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(entries))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        for (const std::string& inner : names)
            removeTree(::dirfd(entries), inner.c_str());
        ::closedir(entries);
    } else {
        ::close(fd);
    }
    ::unlinkat(dir, name, AT_REMOVEDIR);
}

// The folders of a path deeper than PATH_MAX below base go at the end of the guard's life:
// QTemporaryDir cannot remove them.
class DeepFolderGuard {
public:
    explicit DeepFolderGuard(const QString& base) : base_(local(base)) {}
    ~DeepFolderGuard() {
        const int dir = ::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        removeTree(dir, std::string(200, 'd').c_str());
        ::close(dir);
    }
    DeepFolderGuard(const DeepFolderGuard&) = delete;
    DeepFolderGuard& operator=(const DeepFolderGuard&) = delete;

private:
    std::string base_;
};

// A folder path deeper than PATH_MAX below base, made a part at a time; the descriptor of the
// deepest folder, -1 on failure.
int makeDeepFolder(const QString& base, int atLeast, QString& path) {
    int dir = ::open(local(base).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    path = base;
    const QString part(200, QLatin1Char('d'));
    while (dir >= 0 && path.size() < atLeast) {
        const std::string name = local(part);
        if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
        const int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
        path += '/' + part;
    }
    return dir;
}

// The bytes of name in the folder dir, "<missing>" when it is not there.
QByteArray readAt(int dir, const char* name) {
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray bytes;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, int(n));
    ::close(fd);
    return bytes;
}

// A small file system of its own, mounted for the guard's life; not there (with the reason)
// where mounting is not permitted.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& at, const char* size) : at_(local(at)) {
        const std::string options = std::string("size=") + size + ",mode=0777";
        mounted_ = ::mount("lumetra-test", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_)
            reason_ = QStringLiteral("cannot mount a tmpfs here: %1").arg(strerror(errno));
    }
    ~SmallFileSystem() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const QString& reason() const { return reason_; }

private:
    std::string at_;
    bool mounted_ = false;
    QString reason_;
};

// Fills the file system that path lies on with a file at path, to the last byte.
void fill(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

} // namespace

class TestFileSafety : public QObject {
    Q_OBJECT

private slots:
    void plantedNamesAreNeitherFollowedNorUsed_data();
    void plantedNamesAreNeitherFollowedNorUsed();
    void ownLeftoversGoOthersStay();
    void othersNamesInSharedFolders_data();
    void othersNamesInSharedFolders();
    void plantedNamesCostTheSweepNothing();
    void loadOfAFileThatChanges_data();
    void loadOfAFileThatChanges();
    void lockHeldElsewhereFailsTheSave_data();
    void lockHeldElsewhereFailsTheSave();
    void terminationSignalCutsTheWaitShort();
    void deepProgramFolder();
    void deepProgramFolderFoundByTheProgram();
    void fullDiskKeepsTheFileWrittenInPlace_data();
    void fullDiskKeepsTheFileWrittenInPlace();
};

void TestFileSafety::plantedNamesAreNeitherFollowedNorUsed_data() {
    QTest::addColumn<Save>("save");
    QTest::addColumn<mode_t>("folderMode");
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("victimIsRoot");
    const struct {
        const char* name;
        Save save;
    } saves[] = {
        {"Save data", Save::Data}, {"settings", Save::Settings}, {"Save image", Save::Image}};
    const struct {
        const char* name;
        mode_t mode;
    } folders[] = {{"sticky 1777", 01777}, {"group-shared 2775", 02775}};
    const struct {
        const char* name;
        Plant plant;
        bool targetExists;
    } plants[] = {{"symlinks to a private file, no target", Plant::Symlink, false},
                  {"symlinks to a private file, old target", Plant::Symlink, true},
                  {"hard links to a private file", Plant::HardLink, true},
                  {"the other's 0666 files", Plant::ForeignFile, true},
                  {"folders, no target", Plant::Folder, false}};
    for (const auto& save : saves)
        for (const auto& folder : folders)
            for (const auto& plant : plants)
                QTest::addRow("%s, %s, %s", save.name, folder.name, plant.name)
                    << save.save << folder.mode << plant.plant << plant.targetExists << false;
    QTest::newRow("Save data as root, sticky 1777, symlinks to root's file")
        << Save::Data << mode_t(01777) << Plant::Symlink << false << true;
}

// The third user plants links, files and folders at every name a save might take for its
// temporary; the second user's save (or root's) writes the target alone, as a new file of its
// own, and leaves every planted name and the file they lead to as they were.
void TestFileSafety::plantedNamesAreNeitherFollowedNorUsed() {
    QFETCH(Save, save);
    QFETCH(mode_t, folderMode);
    QFETCH(Plant, plant);
    QFETCH(bool, targetExists);
    QFETCH(bool, victimIsRoot);
    QString reason;
    const auto victim = test::secondUser(&reason);
    const auto attacker = test::thirdUser(&reason);
    const auto shared = test::sharedGroup(&reason);
    if (!victim || !attacker || !shared)
        QSKIP(qPrintable(reason));
    const User saver = victimIsRoot ? User{0, 0} : *victim;

    QTemporaryDir base;
    SharedScene scene;
    QVERIFY(scene.make(base, saver, *shared, folderMode, "secret\n"));
    const QString& secret = scene.secret;
    const QString& folder = scene.folder;
    const QString target = folder + "/" + nameOf(save);
    if (targetExists) {
        test::writeFile(target, "[OLD]\r\nkeep=1\r\n");
        test::setOwner(target, saver);
        test::setMode(target, 0640);
    }

    std::vector<std::pair<std::string, Planted>> planted;
    for (const QString& name : guessedNames(nameOf(save))) {
        const std::string at = local(folder + "/" + name);
        switch (plant) {
        case Plant::Symlink:
            QVERIFY(::symlink(local(secret).c_str(), at.c_str()) == 0);
            break;
        case Plant::HardLink:
            QVERIFY(::link(local(secret).c_str(), at.c_str()) == 0);
            break;
        case Plant::ForeignFile:
            test::writeFile(QString::fromStdString(at), "the other's\n");
            QVERIFY(::chmod(at.c_str(), 0666) == 0);
            break;
        case Plant::Folder:
            QVERIFY(::mkdir(at.c_str(), 0777) == 0);
            QVERIFY(::chmod(at.c_str(), 0777) == 0);
            break;
        }
        if (plant != Plant::HardLink)
            QVERIFY(::lchown(at.c_str(), attacker->uid, *shared) == 0);
    }
    for (const QString& name : entriesOf(folder))
        if (name != nameOf(save))
            planted.emplace_back(local(folder + "/" + name), Planted{});
    for (auto& [path, was] : planted)
        was = plantedAt(path);
    const Planted secretBefore = plantedAt(local(secret));

    const QByteArray report = victimIsRoot
                                  ? test::inChild([&]() -> std::string {
                                        ::umask(022);
                                        try {
                                            runSave(save, local(target));
                                            return "ok";
                                        } catch (const platform::Exception& e) {
                                            return e.what();
                                        }
                                    })
                                  : asUser(saver, *shared, [&] { runSave(save, local(target)); });
    QCOMPARE(report, QByteArray("ok"));

    // Nothing that was planted changed, nor the file the links lead to.
    QCOMPARE(plantedAt(local(secret)), secretBefore);
    for (const auto& [path, was] : planted)
        QVERIFY2(plantedAt(path) == was, path.c_str());
    // The target is a regular file of the saver's with the new bytes, and nothing else came.
    struct stat st;
    QVERIFY(::lstat(local(target).c_str(), &st) == 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_uid, saver.uid);
    QCOMPARE(st.st_nlink, nlink_t(1));
    QCOMPARE(st.st_mode & 07777, targetExists ? mode_t(0640) : mode_t(0644));
    QVERIFY(savedRight(save, test::readFile(target)));
    QCOMPARE(entriesOf(folder).size(), qsizetype(planted.size() + 1));
}

void TestFileSafety::othersNamesInSharedFolders_data() {
    QTest::addColumn<Save>("save");
    QTest::addColumn<bool>("load"); // Load data of data.csv in place of the save
    QTest::addColumn<mode_t>("folderMode");
    QTest::addColumn<AtTarget>("atTarget");
    QTest::addColumn<QString>("refusal"); // "%1" stands for the target; empty: it works
    const QString link = "%1 is a link of another user in a shared folder: it is not followed";
    const QString file = "%1 belongs to another user in a shared folder: it is not written";
    const struct {
        const char* name;
        Save save;
        bool load;
    } uses[] = {{"Save data", Save::Data, false},
                {"settings", Save::Settings, false},
                {"Save image", Save::Image, false},
                {"Load data", Save::Data, true}};
    const struct {
        const char* name;
        mode_t mode;
    } folders[] = {{"sticky 1777", 01777}, {"sticky group-shared 1770", 01770}};
    for (const auto& use : uses)
        for (const auto& folder : folders) {
            QTest::addRow("%s, %s, the other's link to a private file", use.name, folder.name)
                << use.save << use.load << folder.mode << AtTarget::OthersLink << link;
            QTest::addRow("%s, %s, the other's 0666 file", use.name, folder.name)
                << use.save << use.load << folder.mode << AtTarget::OthersFile
                << (use.load ? QString() : file);
        }
    for (const auto& use : uses) {
        QTest::addRow("%s, sticky 1777, the user's own link", use.name)
            << use.save << use.load << mode_t(01777) << AtTarget::OwnLink << QString();
        QTest::addRow("%s, sticky 1777, the folder owner's link", use.name)
            << use.save << use.load << mode_t(01777) << AtTarget::FolderOwnersLink << QString();
    }
}

// In a shared folder (sticky, writable by others) the third user plants, at the name the
// second user saves or loads, a link to the second user's private file or a writable file of
// the third's: the link is never followed, the file never written, whatever the kernel's own
// protected_symlinks and protected_regular say; each is refused at once with a message that
// names it, and nothing changes. A link of the user's own, or of the folder's owner, leads
// where it points, as outside such folders; another user's file may be read.
void TestFileSafety::othersNamesInSharedFolders() {
    QFETCH(Save, save);
    QFETCH(bool, load);
    QFETCH(mode_t, folderMode);
    QFETCH(AtTarget, atTarget);
    QFETCH(QString, refusal);
    QString reason;
    const auto victim = test::secondUser(&reason);
    const auto attacker = test::thirdUser(&reason);
    const auto shared = test::sharedGroup(&reason);
    if (!victim || !attacker || !shared)
        QSKIP(qPrintable(reason));

    QTemporaryDir base;
    SharedScene scene;
    QVERIFY(scene.make(base, *victim, *shared, folderMode, "7\r\n"));
    const QString& secret = scene.secret;
    const QString& folder = scene.folder;
    const QString target = folder + "/" + nameOf(save);
    const std::string at = local(target);
    switch (atTarget) {
    case AtTarget::OthersLink:
    case AtTarget::OwnLink:
    case AtTarget::FolderOwnersLink: {
        QVERIFY(::symlink(local(secret).c_str(), at.c_str()) == 0);
        const uid_t owner = atTarget == AtTarget::OthersLink ? attacker->uid
                            : atTarget == AtTarget::OwnLink  ? victim->uid
                                                             : 0;
        QVERIFY(::lchown(at.c_str(), owner, *shared) == 0);
        break;
    }
    case AtTarget::OthersFile:
        test::writeFile(target, "3\r\n");
        QVERIFY(::chmod(at.c_str(), 0666) == 0);
        QVERIFY(::lchown(at.c_str(), attacker->uid, *shared) == 0);
        break;
    }
    const Planted plantedBefore = plantedAt(at);
    const Planted secretBefore = plantedAt(local(secret));
    const QStringList entries = entriesOf(folder);

    const QByteArray report = asUser(*victim, *shared, [&] {
        if (!load) {
            runSave(save, at);
            return;
        }
        platform::IntLineReader reader(at);
        std::int32_t values[16];
        while (reader.readIntLines(values, 16) > 0) {
        }
    });

    QCOMPARE(QString::fromUtf8(report),
             refusal.isEmpty() ? QStringLiteral("ok") : refusal.arg(target));
    QCOMPARE(entriesOf(folder), entries);
    const bool followed = atTarget == AtTarget::OwnLink || atTarget == AtTarget::FolderOwnersLink;
    if (!followed || load) {
        QCOMPARE(plantedAt(at), plantedBefore);
        QCOMPARE(plantedAt(local(secret)), secretBefore);
        return;
    }
    // Written where the link leads; the link stays.
    QCOMPARE(plantedAt(at), plantedBefore);
    QVERIFY(savedRight(save, test::readFile(secret)));
}

namespace {

// The folder entries read since the last reset, counted in the table of system calls.
std::atomic<int> entriesRead{0};
dirent* countedReaddir(DIR* entries) {
    ++entriesRead;
    return platform::sys::calls::real<decltype(::readdir)>("readdir")(entries);
}

} // namespace

// Another user fills the shared folder with names by the temporaries' pattern, which a save
// never removes: the sweep of leftovers reads a bounded part of the folder, so a save costs no
// more however many there are.
void TestFileSafety::plantedNamesCostTheSweepNothing() {
    QString reason;
    const auto attacker = test::thirdUser(&reason);
    if (!attacker)
        QSKIP(qPrintable(reason));
    QTemporaryDir base;
    QVERIFY(::chmod(local(base.path()).c_str(), 01777) == 0);
    const int planted = 20000;
    for (int i = 0; i < planted; ++i) {
        const std::string name = local(
            base.filePath(QStringLiteral(".data.csv.%1.tmp").arg(i, 8, 36, QLatin1Char('0'))));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0 && ::fchown(fd, attacker->uid, attacker->gid) == 0);
        ::close(fd);
    }
    const std::int32_t readings[] = {5};
    entriesRead = 0;
    platform::sys::calls::replace<decltype(::readdir)>("readdir", countedReaddir);
    const auto restore = qScopeGuard([] { platform::sys::calls::restoreAll(); });
    for (int save = 0; save < 3; ++save)
        files::writeReadings(local(base.filePath("data.csv")), readings, 1);
    platform::sys::calls::restoreAll();
    QVERIFY2(entriesRead.load() < 3 * 2048, qPrintable(QString::number(entriesRead.load())));
    QCOMPARE(test::readFile(base.filePath("data.csv")), QByteArray("5\r\n"));
    QCOMPARE(entriesOf(base.path()).size(), qsizetype(planted + 1));
}

void TestFileSafety::loadOfAFileThatChanges_data() {
    QTest::addColumn<int>("readings");
    QTest::addColumn<bool>("replaced"); // another file renamed over it, else cut shorter
    QTest::newRow("small file cut shorter") << 3000 << false;
    QTest::newRow("large file cut shorter, read on several threads") << 2'000'000 << false;
    QTest::newRow("another file renamed over it") << 3000 << true;
}

namespace {

// The change that another program makes once Load data has read its first bytes.
std::string changedPath;
bool changeByRename = false;
std::atomic<bool> changeDone{false};

template <class Read> Read* realCall(const char* name) {
    return platform::sys::calls::real<Read>(name);
}

void changeOnce() {
    if (changeDone.exchange(true))
        return;
    if (changeByRename) {
        const std::string other = changedPath + ".new";
        test::writeFile(QString::fromStdString(other), "1\r\n");
        ::rename(other.c_str(), changedPath.c_str());
    } else {
        ::truncate(changedPath.c_str(), 1000);
    }
}

ssize_t readThenChange(int fd, void* to, size_t size) {
    const ssize_t got = realCall<decltype(::read)>("read")(fd, to, size);
    changeOnce();
    return got;
}

ssize_t preadThenChange(int fd, void* to, size_t size, off_t at) {
    const ssize_t got = realCall<decltype(::pread)>("pread")(fd, to, size, at);
    changeOnce();
    return got;
}

} // namespace

// data.csv is cut shorter or replaced by another program while Load data reads it: the load
// ends with the message that says so, and what was read stays, as after any failed load.
void TestFileSafety::loadOfAFileThatChanges() {
    QFETCH(int, readings);
    QFETCH(bool, replaced);
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    QByteArray bytes;
    bytes.reserve(readings * 7);
    for (int i = 0; i < readings; ++i)
        bytes += QByteArray::number(i % 90000 + 10000) + "\r\n";
    fx.write("data.csv", bytes);
    fx.errors.clear();
    changedPath = local(fx.path("data.csv"));
    changeByRename = replaced;
    changeDone = false;
    platform::sys::calls::replace<decltype(::read)>("read", readThenChange);
    platform::sys::calls::replace<decltype(::pread)>("pread", preadThenChange);
    {
        const auto restore = qScopeGuard([] { platform::sys::calls::restoreAll(); });
        f.LoadDataButton->click();
    }
    QVERIFY(changeDone.load());
    QCOMPARE(fx.errors, QStringList{"data.csv changed while it was read."});
    const int loaded = f.Series1->count();
    // A small file is read whole at the first read, a large one only in part then.
    QVERIFY(loaded <= readings);
    QVERIFY(readings < 100000 || loaded < readings);
    for (int i = 0; i < loaded; i += std::max(1, loaded / 1000))
        QVERIFY2(int(f.Series1->yValue(i)) == i % 90000 + 10000, qPrintable(QString::number(i)));
    QCOMPARE(f.State.SampleNo, loaded);
}

// What a save that was cut off left (a regular file of the user's by the temporaries' pattern,
// with one name) goes at the next save of the same target; the same name as another user's
// file, as a link, or with a second name stays.
void TestFileSafety::ownLeftoversGoOthersStay() {
    QString reason;
    const auto victim = test::secondUser(&reason);
    const auto attacker = test::thirdUser(&reason);
    if (!victim || !attacker)
        QSKIP(qPrintable(reason));
    QTemporaryDir base;
    QVERIFY(::chmod(local(base.path()).c_str(), 01777) == 0);
    const auto at = [&](const char* name) { return base.filePath(name); };
    test::writeFile(at(".data.csv.Ab3dE6gH.tmp"), "cut off"); // ours: goes
    test::writeFile(at(".data.csv.Zz9Yy8Xx.tmp"), "cut off"); // ours, a second name: stays
    QVERIFY(::link(local(at(".data.csv.Zz9Yy8Xx.tmp")).c_str(), local(at("second")).c_str()) == 0);
    test::writeFile(at(".data.csv.Qq1Ww2Ee.tmp"), "theirs"); // the other's: stays
    QVERIFY(::symlink("second", local(at(".data.csv.Rr3Tt4Yy.tmp")).c_str()) == 0); // stays
    test::writeFile(at(".data.csv.Ab3dE6gH.png"), "not the pattern");               // stays
    for (const char* ours :
         {".data.csv.Ab3dE6gH.tmp", ".data.csv.Zz9Yy8Xx.tmp", ".data.csv.Ab3dE6gH.png", "second"})
        test::setOwner(at(ours), *victim);
    test::setOwner(at(".data.csv.Qq1Ww2Ee.tmp"), *attacker);
    QVERIFY(::lchown(local(at(".data.csv.Rr3Tt4Yy.tmp")).c_str(), victim->uid, victim->gid) == 0);

    QCOMPARE(asUser(*victim, victim->gid, [&] { runSave(Save::Data, local(at("data.csv"))); }),
             QByteArray("ok"));
    QCOMPARE(
        entriesOf(base.path()),
        (QStringList{".data.csv.Ab3dE6gH.png", ".data.csv.Qq1Ww2Ee.tmp", ".data.csv.Rr3Tt4Yy.tmp",
                     ".data.csv.Zz9Yy8Xx.tmp", "data.csv", "second"}));
}

void TestFileSafety::lockHeldElsewhereFailsTheSave_data() {
    QTest::addColumn<Save>("save");
    QTest::addColumn<int>("holder");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("fails");
    const struct {
        const char* name;
        Save save;
    } saves[] = {
        {"Save data", Save::Data}, {"settings", Save::Settings}, {"Save image", Save::Image}};
    for (const auto& save : saves) {
        // Another user who may only read the file, or its folder, takes no lock of ours.
        QTest::addRow("%s, another user's flock on the file", save.name)
            << save.save << int(LockHolder::OtherUsersReader) << true << false;
        QTest::addRow("%s, another user's flock on the folder, new file", save.name)
            << save.save << int(LockHolder::OtherUsersReader) << false << false;
        QTest::addRow("%s, a stopped instance", save.name)
            << save.save << int(LockHolder::StoppedInstance) << true << true;
    }
    QTest::newRow("Save data, a stopped instance, new file")
        << Save::Data << int(LockHolder::StoppedInstance) << false << true;
}

// A second instance of the user's that was stopped in the middle of its save holds the file:
// the save fails after the lock's bound with the message that another program of the user holds
// the file, and nothing changes on disk; once it is gone, saves work. A lock of any kind that
// another user takes on the file or its folder holds up nothing.
void TestFileSafety::lockHeldElsewhereFailsTheSave() {
    QFETCH(Save, save);
    QFETCH(int, holder);
    QFETCH(bool, targetExists);
    QFETCH(bool, fails);
    QString reason;
    const auto other = test::thirdUser(&reason);
    if (!other && holder == LockHolder::OtherUsersReader)
        QSKIP(qPrintable(reason));
    const FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2)));
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    TForm1& f = fx.create();
    f.Series1->add(5);
    const QString path = fx.path(nameOf(save));
    const QByteArray old = "[OLD]\r\nkeep=1\r\n";
    if (targetExists) {
        fx.write(nameOf(save), old);
        QVERIFY(::chmod(local(path).c_str(), 0644) == 0);
    }
    QVERIFY(::chmod(local(fx.path(".")).c_str(), 0755) == 0);
    const QStringList before = entriesOf(fx.path("."));
    platform::FileLock::setWaitLimitForTests(std::chrono::milliseconds(300));
    const auto bound = qScopeGuard(
        [] { platform::FileLock::setWaitLimitForTests(platform::FileLock::kWaitLimit); });

    const auto act = [&] {
        switch (save) {
        case Save::Data:
            f.SaveDataButton->click();
            return true;
        case Save::Settings:
            return f.queryClose();
        case Save::Image:
            f.ImgButton->click();
            return true;
        }
        return true;
    };
    {
        // A stopped instance holds the name, another user the file or its folder.
        const bool onFolder = holder == LockHolder::OtherUsersReader && !targetExists;
        const LockHolder lock(LockHolder::Kind(holder), local(onFolder ? fx.path(".") : path),
                              other);
        QVERIFY(lock.ready());
        const bool closed = act();
        QVERIFY(lock.stillThere()); // the save did not wait for it
        QCOMPARE(closed, !(save == Save::Settings && fails));
    }
    // What the window writes: its one reading, its settings, a picture.
    const auto saved = [&] {
        const QByteArray bytes = test::readFile(path);
        return save == Save::Data       ? bytes == "5\r\n"
               : save == Save::Settings ? bytes.contains("top=")
                                        : bytes.startsWith("\x89PNG\r\n\x1a\n");
    };
    if (!fails) {
        QCOMPARE(fx.errors, QStringList());
        QVERIFY(saved());
        return;
    }
    // data.csv by the name it is saved under, in the working folder.
    const QString shown = save == Save::Data ? QStringLiteral("data.csv") : path;
    QCOMPARE(fx.errors, QStringList{"Another program of yours holds " + shown + "."});
    QCOMPARE(test::readFile(path), targetExists ? old : QByteArray());
    QCOMPARE(entriesOf(fx.path(".")), before);
    fx.errors.clear();
    act();
    QCOMPARE(fx.errors, QStringList());
    QVERIFY(saved());
}

// A request to end the program that comes while a save waits for a lock ends the wait at once:
// the save fails where, without the request, it would have had the lock a moment later.
void TestFileSafety::terminationSignalCutsTheWaitShort() {
    QTemporaryDir dir;
    const std::string path = local(dir.filePath("settings.ini"));
    test::writeFile(dir.filePath("settings.ini"), "[FORM]\r\n");
    const platform::sys::Handle requests = platform::sys::catchTerminationSignals();
    QVERIFY(requests != platform::sys::kNoHandle);
    const auto lockAfterHolder = [&](bool request) -> QByteArray {
        // Another instance that lets go after half the lock's bound.
        int ready[2];
        if (::pipe(ready) != 0)
            return "<no pipe>";
        const pid_t holder = ::fork();
        if (holder == 0) {
            {
                const platform::FileLock lock(path);
                [[maybe_unused]] const ssize_t sent = ::write(ready[1], "x", 1);
                ::usleep(useconds_t(platform::FileLock::kWaitLimit.count() * 500));
            }
            ::_exit(0);
        }
        char byte;
        const bool held = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
        if (request)
            ::raise(SIGTERM);
        QByteArray outcome = held ? "locked" : "<no holder>";
        try {
            const platform::FileLock lock(path);
        } catch (const platform::InOutError& e) {
            outcome = QByteArray::number(e.code()) + " " + e.what();
        }
        char bytes[16];
        while (platform::sys::read(requests, bytes, sizeof bytes) > 0) {
        }
        ::waitpid(holder, nullptr, 0);
        return outcome;
    };
    QCOMPARE(lockAfterHolder(false), QByteArray("locked"));
    QCOMPARE(lockAfterHolder(true),
             "32 Another program of yours holds " + QByteArray(path.c_str()));
}

// A program folder deeper than PATH_MAX takes the snapshot and the settings like any other,
// and nothing is written elsewhere.
void TestFileSafety::deepProgramFolder() {
    FormFixture fx;
    fx.write("demo.csv", "1\n");
    QString deep;
    const DeepFolderGuard removed(fx.path("."));
    const int dir = makeDeepFolder(fx.path("."), 4200, deep);
    QVERIFY(dir >= 0);
    QVERIFY(deep.size() >= 4200);
    const QStringList before = entriesOf(fx.path("."));
    const bool rootHadSettings = QFileInfo::exists("/settings.ini");
    {
        const FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2)));
        fx.form = std::make_unique<TForm1>(deep);
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        fx.form->ImgButton->click();
        QVERIFY(fx.form->queryClose());
    }
    QCOMPARE(fx.errors, QStringList());
    QVERIFY(readAt(dir, "settings.ini").contains("top="));
    QVERIFY(readAt(dir, "05-03-2026_09-07-02.png").startsWith("\x89PNG"));
    QCOMPARE(entriesOf(fx.path(".")), before);
    QCOMPARE(QFileInfo::exists("/settings.ini"), rootHadSettings);
    ::close(dir);
}

// The program started as ./lumetra from a folder deeper than PATH_MAX finds its folder there:
// a request to end it writes the settings into it.
void TestFileSafety::deepProgramFolderFoundByTheProgram() {
    QTemporaryDir base;
    QString deep;
    const DeepFolderGuard removed(base.path());
    const int dir = makeDeepFolder(base.path(), 4200, deep);
    QVERIFY(dir >= 0);
    {
        const QByteArray program = test::readFile(QStringLiteral(LUMETRA_PROGRAM));
        QVERIFY(!program.isEmpty());
        const int fd = ::openat(dir, "lumetra", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, program.constData(), std::size_t(program.size())),
                 ssize_t(program.size()));
        ::close(fd);
    }
    {
        const int fd = ::openat(dir, "demo.csv", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "5\n", 2), ssize_t(2));
        ::close(fd);
    }
    // The child only calls what is safe after a fork: everything else is made before.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, "QT_QPA_PLATFORM=", 16) != 0)
            environment.emplace_back(*variable);
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char program[] = "./lumetra";
    char* const argv[] = {program, nullptr};
    const int here = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(here >= 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fchdir(here) == 0)
            ::execve(program, argv, envp.data());
        ::_exit(127);
    }
    ::close(here);
    // Once the program catches the signal, which it does before its window is shown (the
    // child catches it before the program starts, as the test does).
    const auto catches = [&] {
        if (test::readFile(QStringLiteral("/proc/%1/comm").arg(child)) != "lumetra\n")
            return false;
        const QByteArray status = test::readFile(QStringLiteral("/proc/%1/status").arg(child));
        for (const QByteArray& line : status.split('\n'))
            if (line.startsWith("SigCgt:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(catches(), 10000);
    QCOMPARE(::kill(child, SIGTERM), 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(readAt(dir, "settings.ini").contains("top="));
    ::close(dir);
}

void TestFileSafety::fullDiskKeepsTheFileWrittenInPlace_data() {
    QTest::addColumn<int>("readings");
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<bool>("fits");
    QTest::newRow("grows on a full disk") << 5000 << true << false;
    QTest::newRow("grows past the free room") << 200000 << false << false;
    QTest::newRow("grows within the free room") << 10000 << false << true;
    // The old bytes are copied beside the file before it changes: no room for the copy.
    QTest::newRow("shrinks on a full disk") << 10 << true << false;
}

// A file that must be written in place (it has a second name) on a disk with too little room
// for its new size and the copy of its old bytes stays as it was, with "Disk full"; with room
// it gets the new bytes and their length exactly, and the copy is gone.
void TestFileSafety::fullDiskKeepsTheFileWrittenInPlace() {
    QFETCH(int, readings);
    QFETCH(bool, fullDisk);
    QFETCH(bool, fits);
    QTemporaryDir base;
    const SmallFileSystem disk(base.path(), "512k");
    if (!disk.mounted())
        QSKIP(qPrintable(disk.reason()));
    const std::string path = local(base.filePath("data.csv"));
    QByteArray old;
    for (int i = 0; i < 4000; ++i)
        old += QByteArray::number(i * 7 % 10000) + "\r\n";
    test::writeFile(base.filePath("data.csv"), old);
    QVERIFY(::link(path.c_str(), local(base.filePath("other.csv")).c_str()) == 0);
    if (fullDisk)
        fill(local(base.filePath("filler")));

    std::vector<std::int32_t> values(static_cast<std::size_t>(readings));
    QByteArray expected;
    for (int i = 0; i < readings; ++i) {
        values[std::size_t(i)] = 1000 + i % 9000;
        expected += QByteArray::number(values[std::size_t(i)]) + "\r\n";
    }
    QString outcome = "ok";
    try {
        files::writeReadings(path, values.data(), values.size());
    } catch (const platform::InOutError& e) {
        outcome = e.what();
    }
    QCOMPARE(outcome, fits ? QStringLiteral("ok") : QStringLiteral("Disk full"));
    QCOMPARE(test::readFile(base.filePath("data.csv")), fits ? expected : old);
    QCOMPARE(test::readFile(base.filePath("other.csv")), fits ? expected : old);
    QStringList left = QDir(base.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll("filler");
    QCOMPARE(left, (QStringList{"data.csv", "other.csv"}));
}

QTEST_MAIN(TestFileSafety)
#include "tst_file_safety.moc"
