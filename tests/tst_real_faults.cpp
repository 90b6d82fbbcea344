// Faults of the real system under the real handlers, where only the real thing shows them:
// the file size limit of the process reached part-way through a write, a real full disk, a
// working folder that is gone, no descriptor left for Qt and the program alike, a second user,
// a FIFO. Every case checks the message the user sees, that the program carries on once the
// fault is lifted, and that what was on disk before is still there byte for byte. The same
// faults of single calls, on every system, are the rows of tst_faults; the cases both suites
// run are in fault_cases.cpp, each suite giving its own faults in the rows, and those that need
// no fault of the system at all (a folder in a file's place) are tst_faults' alone.
//
// The faults are raised in this process and lifted by guards before the checks, so the
// window can paint as usual (a forked child must not paint).

#include "fault_cases.h"
#include "form_fixture.h"
#include "test_support.h"

#include "platform/widgets/memo.h"
#include "platform/widgets/spin_edit.h"

#include <QByteArray>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lumetra;
using lumetra::test::FormFixture;
using namespace lumetra::test::faults;

using lumetra::test::FileSizeLimit;

namespace {

// Lowers the descriptor limit to the lowest free descriptor for the guard's life, so that
// every open fails with EMFILE ("Too many open files").
class NoFreeDescriptor {
public:
    NoFreeDescriptor() {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit lowered = old_;
        lowered.rlim_cur = rlim_t(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        exhausted_ = probe < 0 && errno == EMFILE;
        if (probe >= 0)
            ::close(probe);
    }
    ~NoFreeDescriptor() { lift(); }
    void lift() {
        if (lifted_)
            return;
        lifted_ = true;
        ::setrlimit(RLIMIT_NOFILE, &old_);
    }
    bool exhausted() const { return exhausted_; }
    NoFreeDescriptor(const NoFreeDescriptor&) = delete;
    NoFreeDescriptor& operator=(const NoFreeDescriptor&) = delete;

private:
    rlimit old_{};
    bool exhausted_ = false;
    bool lifted_ = false;
};

// Makes the working directory a folder that no longer exists; the guard goes back.
class GoneWorkingFolder {
public:
    explicit GoneWorkingFolder(const QString& parent) : back_(QDir::currentPath()) {
        const QString folder = parent + "/gone";
        QDir().mkdir(folder);
        QDir::setCurrent(folder);
        gone_ = QDir().rmdir(folder) && !QFileInfo::exists(folder);
    }
    ~GoneWorkingFolder() { QDir::setCurrent(back_); }
    bool gone() const { return gone_; }
    GoneWorkingFolder(const GoneWorkingFolder&) = delete;
    GoneWorkingFolder& operator=(const GoneWorkingFolder&) = delete;

private:
    QString back_;
    bool gone_ = false;
};

Fault sizeLimit(qint64 bytes) {
    return [bytes](const Step& step) {
        FileSizeLimit guard{rlim_t(bytes)};
        step();
    };
}

Fault noFreeDescriptor() {
    return [](const Step& step) {
        NoFreeDescriptor guard;
        QVERIFY(guard.exhausted());
        step();
    };
}

Fault workingFolderGone() {
    return [](const Step& step) {
        GoneWorkingFolder gone(QDir::currentPath());
        QVERIFY(gone.gone());
        step();
    };
}

// A small file system of its own, mounted in a folder of its own for the object's life and
// filled to its last byte; not mounted where that is not permitted.
class FullFileSystem {
public:
    FullFileSystem() : at_(folder_.path().toLocal8Bit().toStdString()) {
        mounted_ = ::mount("lumetra-full", at_.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0;
        if (!mounted_)
            return;
        const int fd = ::open((at_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), std::size_t(block.size())) > 0) {
        }
        while (::write(fd, "f", 1) > 0) {
        }
        ::close(fd);
    }
    ~FullFileSystem() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    QString path(const QString& name) const { return folder_.filePath(name); }

private:
    QTemporaryDir folder_;
    std::string at_;
    bool mounted_ = false;
};

// Whether a test may mount a file system here, for the cases of a full disk.
bool canMount() {
    return FullFileSystem().mounted();
}

// The set-up and the lift of a file (data.csv, the snapshot) that is a link to a name on a
// full file system, which lives from the one to the other.
struct LinkIntoFullDisk {
    // The file in the fixture's folder; none: the path the case gives.
    explicit LinkIntoFullDisk(const QString& file = {}) : name(file) {}
    std::shared_ptr<std::unique_ptr<FullFileSystem>> disk =
        std::make_shared<std::unique_ptr<FullFileSystem>>();
    QString name;
    Change setUp() const {
        return [disk = disk, name = name](FormFixture& fx, const QString& given) {
            *disk = std::make_unique<FullFileSystem>();
            QVERIFY((*disk)->mounted());
            QVERIFY(QFile::link((*disk)->path("target"), name.isEmpty() ? given : fx.path(name)));
        };
    }
    Change lift() const {
        return [disk = disk, name = name](FormFixture& fx, const QString& given) {
            QVERIFY(QFile::remove(name.isEmpty() ? given : fx.path(name)));
            disk->reset();
        };
    }
};

} // namespace

class TestRealFaults : public QObject {
    Q_OBJECT

private slots:
    void settingsWriteAtClose_data();
    void settingsWriteAtClose() { test::faults::settingsWriteAtClose(); }
    void settingsWriteStopsAtTheKeyPastTheLimit() {
        test::faults::settingsWriteStopsAtTheKeyPastTheLimit(sizeLimit);
    }
    void newSettingsFileStopsAtTheLimit() {
        test::faults::newSettingsFileStopsAtTheLimit(sizeLimit);
    }
    void saveData_data();
    void saveData();
    void loadData_data();
    void loadData() { test::faults::loadData(); }
    void snapshotOnFullDisk();
    void startUpWithoutDescriptors() {
        test::faults::startUpWithoutDescriptors(noFreeDescriptor());
    }
    void closeWhereOnlyTheFileIsWritable_data();
    void closeWhereOnlyTheFileIsWritable();
    void playbackFileOfAnotherKind_data();
    void playbackFileOfAnotherKind();
    void dataFileOfAnotherKind_data();
    void dataFileOfAnotherKind();
};

// A folder in the file's place and a missing program folder need no fault of the system:
// they are rows of tst_faults.
void TestRealFaults::settingsWriteAtClose_data() {
    settingsWriteAtCloseColumns();
    QTest::newRow("size limit below the old file")
        << "." << OldSettings << sizeLimit(1000) << Unchanged << true;
    QTest::newRow("too many open files")
        << "." << OldSettings << noFreeDescriptor() << Unchanged << true;
}

void TestRealFaults::saveData_data() {
    saveDataColumns();
    QTest::newRow("working folder gone")
        << OldData << workingFolderGone() << Unchanged << "Invalid filename.";
    QTest::newRow("too many open files")
        << OldData << noFreeDescriptor() << Unchanged << "Too many open files.";
    const LinkIntoFullDisk full(QStringLiteral("data.csv"));
    QTest::newRow("disk full: data.csv leads into a full file system")
        << full.setUp() << NoFault << full.lift() << "Disk full.";
    // A device is no file: nothing is written to it, whatever it is.
    QTest::newRow("data.csv leads to /dev/full") << Change([](FormFixture& fx, const QString&) {
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), fx.path("data.csv")));
    }) << NoFault << Change([](FormFixture& fx, const QString&) {
        QVERIFY(QFile::remove(fx.path("data.csv")));
    }) << "/dev/full is a device, not a regular file.";
}

void TestRealFaults::saveData() {
    if (QByteArray(QTest::currentDataTag()).startsWith("disk full") && !canMount())
        QSKIP("cannot mount a file system here");
    test::faults::saveData();
}

void TestRealFaults::loadData_data() {
    loadDataColumns();
    QTest::newRow("too many open files") << noFreeDescriptor() << "Too many open files.";
    QTest::newRow("working folder gone") << workingFolderGone() << "Invalid filename.";
}

// The size limit, a folder of the snapshot's name and a missing program folder are cases of
// the snapshot suite. No case here runs out of descriptors: the painting that comes first
// starts worker threads, which Qt cannot create without a descriptor for their event loop.
void TestRealFaults::snapshotOnFullDisk() {
    if (!canMount())
        QSKIP("cannot mount a file system here");
    const LinkIntoFullDisk full;
    test::faults::snapshotOnFullDisk(full.setUp(), NoFault, full.lift());
}

void TestRealFaults::closeWhereOnlyTheFileIsWritable_data() {
    QTest::addColumn<int>("restricted"); // the index in RestrictedSaves
    for (int i = 0; i < int(std::size(test::RestrictedSaves)); ++i)
        QTest::newRow(test::RestrictedSaves[i].name) << i;
}

// As a second user, where a replacement of settings.ini would be refused or would change the
// file: the close writes the thirteen keys in place, keeps the file's other lines, and closes.
void TestRealFaults::closeWhereOnlyTheFileIsWritable() {
    QFETCH(int, restricted);
    QString reason;
    const auto user = test::secondUser(&reason);
    if (!user)
        QSKIP(qPrintable(reason));
    FormFixture fx;
    TForm1& f = playedForm(fx);
    const QString path = f.settingsPath();
    OldSettings(fx, path);
    test::RestrictedSaves[restricted].setUp(fx.path("."), path, *user);
    const test::Identity before = test::identityOf(path);
    f.PortBox->setEditText("COM2");
    f.TimerEdit->setValue(1000);

    const QByteArray report = test::inChild([&] {
        if (!test::becomeUser(*user))
            return QByteArray("<cannot become the second user>");
        const bool closed = f.close();
        return (closed ? "closed " : "open ") + fx.errors.join('|').toUtf8();
    });

    QCOMPARE(report, QByteArray("closed "));
    QCOMPARE(test::readFile(path), SettingsComment + settingsText(f, "COM2", 1000));
    QVERIFY(test::identityOf(path) == before);
}

namespace {

// The FIFO at path, held open at both ends for the guard's life with a line waiting in it, as
// another user's process that feeds it and never closes: a read of it never ends.
class FifoWriter {
public:
    explicit FifoWriter(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0666) == 0)
            fd_ = ::open(name.constData(), O_RDWR | O_CLOEXEC); // never waits on Linux
        if (fd_ >= 0 && ::write(fd_, "5\n", 2) != 2)
            qWarning("no line in the FIFO");
    }
    ~FifoWriter() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    int fd_ = -1;
};

// Makes a file of another kind at path; none: a FIFO whose writer never closes (FifoWriter).
using MakeAt = std::function<void(const QString& path)>;

struct OtherKind {
    const char* name;
    MakeAt make;
    const char* message; // "%1" stands for the file's name
};

const OtherKind otherKinds[] = {
    {"FIFO without a writer",
     [](const QString& path) { QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0666) == 0); },
     "%1 is a FIFO, not a regular file."},
    {"FIFO whose writer never closes", {}, "%1 is a FIFO, not a regular file."},
    {"link to /dev/zero",
     [](const QString& path) { QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path)); },
     "/dev/zero is a device, not a regular file."},
    {"socket",
     [](const QString& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un at{};
         at.sun_family = AF_UNIX;
         const QByteArray name = QFile::encodeName(path);
         QVERIFY(std::size_t(name.size()) < sizeof at.sun_path);
         std::memcpy(at.sun_path, name.constData(), std::size_t(name.size()));
         QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0);
         ::close(fd);
     },
     "%1 is a socket, not a regular file."},
};

// What step reports in a child that a blocking open or an endless read would stop for good:
// ended by an alarm instead, and held to 4 GiB of memory (but under the sanitizers, which
// reserve more).
template <class Step> QByteArray inLimitedChild(const Step& step) {
    return test::inChild([&] {
        ::alarm(10);
#if !defined(__SANITIZE_ADDRESS__)
        rlimit space{rlim_t(4) << 30, rlim_t(4) << 30};
        ::setrlimit(RLIMIT_AS, &space);
#endif
        return step();
    });
}

} // namespace

Q_DECLARE_METATYPE(MakeAt)

void TestRealFaults::playbackFileOfAnotherKind_data() {
    QTest::addColumn<MakeAt>("make");
    QTest::addColumn<QString>("message");
    for (const OtherKind& kind : otherKinds)
        QTest::newRow(kind.name) << kind.make << QString::fromLatin1(kind.message);
    QTest::newRow("folder") << MakeAt([](const QString& path) { QVERIFY(QDir().mkdir(path)); })
                            << "Cannot open file %1.";
}

// demo.csv that is no regular file: the start-up sequence neither waits for a FIFO's writer nor
// reads a device without end nor a folder; it says what the file is, and the playback list
// keeps the layout's line.
void TestRealFaults::playbackFileOfAnotherKind() {
    QFETCH(MakeAt, make);
    QFETCH(QString, message);
    FormFixture fx;
    std::optional<FifoWriter> writer;
    if (make)
        make(fx.path("demo.csv"));
    else
        writer.emplace(fx.path("demo.csv"));
    const QByteArray report = inLimitedChild([&] {
        TForm1& f = fx.create();
        return (fx.errors.join('|') + " / " + QString::number(f.Memo1->lines().count())).toUtf8();
    });
    QCOMPARE(QString::fromUtf8(report), message.arg("demo.csv") + " / 1");
}

void TestRealFaults::dataFileOfAnotherKind_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<MakeAt>("make");
    QTest::addColumn<QString>("message");
    for (const bool save : {true, false})
        for (const OtherKind& kind : otherKinds)
            QTest::addRow("%s: %s", save ? "Save data" : "Load data", kind.name)
                << save << kind.make << QString::fromLatin1(kind.message);
}

// Save data and Load data of a data.csv that is no regular file: neither waits for a FIFO's
// other end (a reader that never reads, a writer that never closes), nor reads or writes a
// device; each says what the file is at once and changes nothing on disk. Load data leaves
// the chart empty, as after any failed load.
void TestRealFaults::dataFileOfAnotherKind() {
    QFETCH(bool, save);
    QFETCH(MakeAt, make);
    QFETCH(QString, message);
    FormFixture fx;
    // Not shown: a forked child must not paint.
    fx.write("demo.csv", "7\n-5\n12\n");
    TForm1& f = fx.create();
    f.StartButtonClick(&f);
    for (int i = 0; i < 3; ++i)
        f.PTimerTimer(&f);
    f.StopButtonClick(&f);
    std::optional<FifoWriter> writer;
    if (make)
        make(fx.path("data.csv"));
    else
        writer.emplace(fx.path("data.csv"));
    // Names and kinds alone: the test must not read the FIFO either.
    const auto folder = [&] {
        QStringList names;
        for (const QFileInfo& entry : QDir(fx.path("."))
                                          .entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot))
            names << entry.fileName() + (entry.isSymLink() ? " link" : "") +
                         (entry.isFile() ? " file" : "");
        return names;
    };
    const QStringList before = folder();
    const QByteArray report = inLimitedChild([&] {
        (save ? f.SaveDataButton : f.LoadDataButton)->click();
        return (fx.errors.join('|') + " / " + QString::number(f.Series1->count())).toUtf8();
    });
    QCOMPARE(QString::fromUtf8(report), message.arg("data.csv") + " / " + (save ? "3" : "0"));
    QCOMPARE(folder(), before);
}

QTEST_MAIN(TestRealFaults)
#include "tst_real_faults.moc"
