// Faults of the real system under the real handlers, where only the real thing shows them:
// the file size limit of the process reached part-way through a write, a real full device, a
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
#include <QTest>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Whether /dev/full exists, for the cases of a full disk.
bool haveDevFull() {
    return QFileInfo(QStringLiteral("/dev/full")).exists();
}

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
    QTest::newRow("disk full: data.csv leads to /dev/full") << Change([](FormFixture& fx,
                                                                         const QString&) {
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), fx.path("data.csv")));
    }) << NoFault << Change([](FormFixture& fx, const QString&) {
        QVERIFY(QFile::remove(fx.path("data.csv")));
    }) << "Disk full.";
}

void TestRealFaults::saveData() {
    if (QByteArray(QTest::currentDataTag()).startsWith("disk full") && !haveDevFull())
        QSKIP("no /dev/full here");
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
    if (!haveDevFull())
        QSKIP("no /dev/full here");
    test::faults::snapshotOnFullDisk(
        [](FormFixture&, const QString& path) {
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
        },
        NoFault, [](FormFixture&, const QString& path) { QVERIFY(QFile::remove(path)); });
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

void TestRealFaults::playbackFileOfAnotherKind_data() {
    QTest::addColumn<Change>("make");
    QTest::newRow("FIFO without a writer") << Change([](FormFixture& fx, const QString&) {
        QVERIFY(::mkfifo(qPrintable(fx.path("demo.csv")), 0666) == 0);
    });
    QTest::newRow("folder") << Change(
        [](FormFixture& fx, const QString&) { QVERIFY(QDir().mkdir(fx.path("demo.csv"))); });
}

// demo.csv that cannot be read as a file: the start-up sequence neither waits for a FIFO's
// writer nor reads a folder; the playback list keeps the layout's line.
void TestRealFaults::playbackFileOfAnotherKind() {
    QFETCH(Change, make);
    FormFixture fx;
    make(fx, QString());
    // In a child that a blocking open would stop for good: ended by an alarm instead.
    const QByteArray report = test::inChild([&] {
        ::alarm(10);
        TForm1& f = fx.create();
        return (fx.errors.join('|') + " / " + QString::number(f.Memo1->lines().count())).toUtf8();
    });
    QCOMPARE(report, QByteArray("Cannot open file demo.csv. / 1"));
}

QTEST_MAIN(TestRealFaults)
#include "tst_real_faults.moc"
