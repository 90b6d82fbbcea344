// Faults of the real system under the real handlers, where only the real thing shows them:
// the file size limit of the process reached part-way through a write, a real full device, a
// working folder that is gone, no descriptor left for Qt and the program alike, a second user,
// a FIFO. Every case checks the message the user sees, that the program carries on once the
// fault is lifted, and that what was on disk before is still there byte for byte. The same
// faults of single calls, on every system, are the rows of tst_faults.
//
// The faults are raised in this process and lifted by guards before the checks, so the
// window can paint as usual (a forked child must not paint).

#include "fault_cases.h"
#include "form_fixture.h"
#include "snapshot_clock.h"
#include "test_support.h"

#include "files/snapshot.h"
#include "platform/chart/chart.h"
#include "platform/widgets/label.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/timer.h"

#include <QByteArray>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <cstdint>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumetra;
using lumetra::test::FormFixture;
using lumetra::test::labels;
using lumetra::test::seriesValues;
using test::FixedClock;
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

// A fault raised around a step: the step runs while the fault lasts.
using Fault = std::function<void(const std::function<void()>& step)>;
Fault noFault() {
    return [](const std::function<void()>& step) { step(); };
}

Fault sizeLimit(rlim_t bytes) {
    return [bytes](const std::function<void()>& step) {
        FileSizeLimit guard(bytes);
        step();
    };
}

Fault noFreeDescriptor() {
    return [](const std::function<void()>& step) {
        NoFreeDescriptor guard;
        QVERIFY(guard.exhausted());
        step();
    };
}

Fault workingFolderGone() {
    return [](const std::function<void()>& step) {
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

Q_DECLARE_METATYPE(Fault)

class TestRealFaults : public QObject {
    Q_OBJECT

private slots:
    void settingsWriteAtClose_data();
    void settingsWriteAtClose();
    void settingsWriteStopsAtTheKeyPastTheLimit();
    void newSettingsFileStopsAtTheLimit();
    void saveData_data();
    void saveData();
    void loadData_data();
    void loadData();
    void snapshotOnFullDisk();
    void startUpWithoutDescriptors();
    void closeWhereOnlyTheFileIsWritable_data();
    void closeWhereOnlyTheFileIsWritable();
    void playbackFileOfAnotherKind_data();
    void playbackFileOfAnotherKind();

private:
    // The close request of a played window with new values for "port" and "mS", under fault:
    // the message, the window left open with the timer off. Returns the settings path.
    QString closeFails(FormFixture& fx, TForm1& f, const Fault& fault);
    // With the fault gone, the next close request writes all thirteen keys and closes.
    void nextCloseWritesAll(FormFixture& fx, TForm1& f, const QByteArray& before);
};

QString TestRealFaults::closeFails(FormFixture& fx, TForm1& f, const Fault& fault) {
    // Same length as the old value: this key's rewrite fits. One digit more: this one's does
    // not when the limit is the old file's size.
    f.PortBox->setEditText("COM2");
    f.TimerEdit->setValue(1000);
    f.StartButtonClick(&f);
    bool closed = true;
    fault([&] { closed = f.close(); });
    const QString path = f.settingsPath();
    [&] {
        QCOMPARE(fx.errors, QStringList{"Unable to write to " + path + "."});
        QVERIFY(!closed);
        QVERIFY(f.isVisible());
        QVERIFY(!f.PTimer->enabled());
    }();
    return path;
}

void TestRealFaults::nextCloseWritesAll(FormFixture& fx, TForm1& f, const QByteArray& before) {
    QVERIFY(f.close());
    QCOMPARE(fx.errors.size(), 1);
    QVERIFY(!f.isVisible());
    QCOMPARE(test::readFile(f.settingsPath()), before + settingsText(f, "COM2", 1000));
}

void TestRealFaults::settingsWriteAtClose_data() {
    QTest::addColumn<QString>("programFolder"); // below the test's folder
    QTest::addColumn<Change>("setUp");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Change>("lift");
    QTest::addColumn<bool>("keepsComment"); // the next good write keeps the old file's lines

    QTest::newRow("size limit below the old file")
        << "." << OldSettings << sizeLimit(1000) << Unchanged << true;
    QTest::newRow("folder in the file's place")
        << "." << Change([](FormFixture&, const QString& path) {
               QVERIFY(QDir().mkdir(path));
               test::writeFile(path + "/inside", "kept");
           })
        << noFault() << Change([](FormFixture&, const QString& path) {
               QVERIFY(QDir(path).removeRecursively());
           })
        << false;
    QTest::newRow("program folder missing")
        << "program" << Unchanged << noFault() << Change([](FormFixture& fx, const QString&) {
               QVERIFY(QDir().mkdir(fx.path("program")));
           })
        << false;
    QTest::newRow("too many open files")
        << "." << OldSettings << noFreeDescriptor() << Unchanged << true;
}

// The keys go one at a time, each through a rewrite of the whole file: a failure keeps the
// keys written before it and the file as the last good write left it. Here the first key
// already fails, so nothing changes.
void TestRealFaults::settingsWriteAtClose() {
    QFETCH(QString, programFolder);
    QFETCH(Change, setUp);
    QFETCH(Fault, fault);
    QFETCH(Change, lift);
    QFETCH(bool, keepsComment);
    FormFixture fx;
    TForm1& f = playedForm(fx, QDir::cleanPath(fx.path(programFolder)));
    setUp(fx, f.settingsPath());
    const Tree before = treeOf(fx.path("."));

    closeFails(fx, f, fault);
    QCOMPARE(treeOf(fx.path(".")), before);

    lift(fx, f.settingsPath());
    nextCloseWritesAll(fx, f, keepsComment ? SettingsComment : QByteArray());
}

// With the limit at the old file's size, "port" gets its new value of the same length; "mS"
// grows the file and fails, so it and the keys after it keep theirs.
void TestRealFaults::settingsWriteStopsAtTheKeyPastTheLimit() {
    FormFixture fx;
    TForm1& f = playedForm(fx);
    OldSettings(fx, f.settingsPath());
    const Tree before = treeOf(fx.path("."));

    const QString path = closeFails(fx, f, sizeLimit(rlim_t(QFileInfo(f.settingsPath()).size())));

    Tree expected = before;
    expected["settings.ini"] = SettingsComment + settingsText(f, "COM2", 100);
    QCOMPARE(treeOf(fx.path(".")), expected);
    nextCloseWritesAll(fx, f, SettingsComment);
}

// Without an old file, the file the last good write left: whole lines of the complete file,
// within the limit, and the next line would not have fitted.
void TestRealFaults::newSettingsFileStopsAtTheLimit() {
    FormFixture fx;
    TForm1& f = playedForm(fx);
    const Tree before = treeOf(fx.path("."));
    constexpr qsizetype limit = 100;

    const QString path = closeFails(fx, f, sizeLimit(rlim_t(limit)));

    const QByteArray partial = test::readFile(path);
    const QByteArray complete = settingsText(f, "COM2", 1000);
    QVERIFY(!partial.isEmpty());
    QVERIFY(partial.size() <= limit);
    QVERIFY(partial.endsWith("\r\n"));
    QVERIFY(complete.startsWith(partial));
    // The next write would have added the next key's line, with its section's header when
    // that section was new.
    qsizetype next = partial.size();
    for (qsizetype start = next; next < complete.size(); start = next) {
        next = complete.indexOf("\r\n", start) + 2;
        if (complete.mid(start, next - start).contains('='))
            break;
    }
    QVERIFY(next > limit);
    Tree expected = before;
    expected["settings.ini"] = partial;
    QCOMPARE(treeOf(fx.path(".")), expected);
    nextCloseWritesAll(fx, f, QByteArray());
}

void TestRealFaults::saveData_data() {
    QTest::addColumn<Change>("setUp");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Change>("lift");
    QTest::addColumn<QString>("message");
    QTest::newRow("working folder gone")
        << OldData << workingFolderGone() << Unchanged << "Invalid filename.";
    QTest::newRow("too many open files")
        << OldData << noFreeDescriptor() << Unchanged << "Too many open files.";
    QTest::newRow("disk full: data.csv leads to /dev/full") << Change([](FormFixture& fx,
                                                                         const QString&) {
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), fx.path("data.csv")));
    }) << noFault() << Change([](FormFixture& fx, const QString&) {
        QVERIFY(QFile::remove(fx.path("data.csv")));
    }) << "Disk full.";
}

void TestRealFaults::saveData() {
    QFETCH(Change, setUp);
    QFETCH(Fault, fault);
    QFETCH(Change, lift);
    QFETCH(QString, message);
    if (QByteArray(QTest::currentDataTag()).startsWith("disk full") && !haveDevFull())
        QSKIP("no /dev/full here");
    FormFixture fx;
    TForm1& f = playedForm(fx);
    setUp(fx, f.settingsPath());
    const QList<int> values = seriesValues(f);
    const QList<qint64> state = stats(f);
    const QStringList shown = labels(f);
    const Tree before = treeOf(fx.path("."));

    fault([&] { f.SaveDataButton->click(); });

    QCOMPARE(fx.errors, QStringList{message});
    QCOMPARE(treeOf(fx.path(".")), before);
    QCOMPARE(seriesValues(f), values);
    QCOMPARE(stats(f), state);
    QCOMPARE(labels(f), shown);

    // The program carries on: the next Save data writes the readings.
    lift(fx, f.settingsPath());
    f.SaveDataButton->click();
    QCOMPARE(fx.errors.size(), 1);
    QCOMPARE(test::readFile(fx.path("data.csv")), QByteArray("7\r\n0\r\n12\r\n"));
}

void TestRealFaults::loadData_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("too many open files") << noFreeDescriptor() << "Too many open files.";
    QTest::newRow("working folder gone") << workingFolderGone() << "Invalid filename.";
}

void TestRealFaults::loadData() {
    QFETCH(Fault, fault);
    QFETCH(QString, message);
    FormFixture fx;
    TForm1& f = playedForm(fx);
    OldData(fx, f.settingsPath());
    const Tree before = treeOf(fx.path("."));

    fault([&] { f.LoadDataButton->click(); });

    // The failure comes after the Clear that opens Load data.
    QCOMPARE(fx.errors, QStringList{message});
    QCOMPARE(treeOf(fx.path(".")), before);
    QCOMPARE(seriesValues(f), QList<int>());
    QCOMPARE(stats(f), (QList<qint64>{0, 0, 10000, 0, 0}));
    QCOMPARE(labels(f), (QStringList{"0000", "0000", "0000", "0000"}));

    f.LoadDataButton->click();
    QCOMPARE(fx.errors.size(), 1);
    QCOMPARE(seriesValues(f), (QList<int>{17, -4, 9000}));
    QCOMPARE(labels(f), (QStringList{"max: 9000", "min: -4", "avg: 3004", "9000"}));
}

// The size limit, a folder of the snapshot's name and a missing program folder are cases of
// the snapshot suite. No case here runs out of descriptors: the painting that comes first
// starts worker threads, which Qt cannot create without a descriptor for their event loop.
void TestRealFaults::snapshotOnFullDisk() {
    if (!haveDevFull())
        QSKIP("no /dev/full here");
    FormFixture fx;
    TForm1& f = playedForm(fx);
    FixedClock clock(SnapshotMoment);
    const QString path = fx.path(SnapshotName);
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    f.StartButtonClick(&f); // a snapshot during a run leaves the run going
    const Tree before = treeOf(fx.path("."));

    f.ImgButton->click();

    QCOMPARE(fx.errors, QStringList{"Cannot write file " + path + ": Disk full."});
    QCOMPARE(treeOf(fx.path(".")), before);
    QVERIFY(f.PTimer->enabled());
    f.PTimerTimer(&f);
    QCOMPARE(f.State.SampleNo, 4);

    QVERIFY(QFile::remove(path));
    f.ImgButton->click();
    QCOMPARE(fx.errors.size(), 1);
    QVERIFY(test::readFile(path).startsWith("\x89PNG\r\n\x1a\n"));
    f.StopButtonClick(&f);
}

// With no descriptor to spare at start-up, settings.ini cannot be read (every key takes its
// default, without a message) and demo.csv cannot be opened.
void TestRealFaults::startUpWithoutDescriptors() {
    FormFixture fx;
    fx.write("demo.csv", "5\n6\n");
    fx.write("settings.ini", "[GRAPH]\r\nmS=700\r\n");
    {
        NoFreeDescriptor guard;
        QVERIFY(guard.exhausted());
        fx.create();
    }
    TForm1& f = *fx.form;
    QCOMPARE(fx.errors, QStringList{"Cannot open file demo.csv."});
    QCOMPARE(f.TimerEdit->value(), 100);
    QCOMPARE(f.Memo1->lines().count(), std::size_t(1));

    // The playback list kept the layout's line, which a run cannot convert.
    f.StartButtonClick(&f);
    platform::guarded([&f] { f.PTimerTimer(&f); })(); // as the timer's connection runs it
    QCOMPARE(fx.errors.last(), QStringLiteral("'Memo1' is not a valid integer value."));
    QVERIFY(!f.PTimer->enabled());
    QVERIFY(f.StartButton->isEnabled());
    QCOMPARE(test::readFile(fx.path("settings.ini")), QByteArray("[GRAPH]\r\nmS=700\r\n"));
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
