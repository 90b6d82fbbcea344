// Faults of single system calls under the real handlers, on every system: the calls go through
// the system interface's table, in which the rows put failing ones (no room past a byte, an
// I/O error, no descriptor left, a refused rename, page memory refused). Every case checks the
// message the user sees, that the program carries on once the fault is lifted, and that what
// was on disk before is still there byte for byte. The real faults behind some of these rows
// (a process's file size limit, a full device, no descriptor left) are tst_real_faults.

#include "fault_cases.h"
#include "form_fixture.h"
#include "snapshot_clock.h"
#include "system_faults.h"

#include "files/snapshot.h"
#include "platform/chart/chart.h"
#include "platform/chart/growing_array.h"
#include "platform/io/io_error.h"
#include "platform/sys/system_calls.h"
#include "platform/widgets/label.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/timer.h"

#include <QByteArray>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <cstdint>
#include <functional>
#include <new>

using namespace lumetra;
using namespace lumetra::test::faults;
using lumetra::test::Call;
using lumetra::test::FailingCalls;
using lumetra::test::Failure;
using lumetra::test::FormFixture;
using lumetra::test::labels;
using lumetra::test::seriesValues;
using test::FixedClock;

namespace {

// The failing calls of a row, set up on the guard.
using Faults = std::function<void(FailingCalls&)>;

const Faults NoFault = [](FailingCalls&) {};

Faults failing(Call call, Failure failure, int nth = 1, int times = 0) {
    return [=](FailingCalls& calls) { calls.fail(call, failure, nth, times); };
}

Faults noRoomPast(std::int64_t bytes) {
    return [=](FailingCalls& calls) { calls.limitFileSize(bytes); };
}

// The message of the I/O error for the failure as this system reports it.
QString messageOf(Failure failure) {
    return QString::fromStdString(platform::ioErrorFromSystem(test::systemCode(failure)).message());
}

} // namespace

Q_DECLARE_METATYPE(Faults)
Q_DECLARE_METATYPE(Failure)

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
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
    void pageMemoryRefused_data();
    void pageMemoryRefused();

private:
    // The close request of a played window with new values for "port" and "mS", under the
    // faults: the message, the window left open with the timer off. Returns the settings path.
    QString closeFails(FormFixture& fx, TForm1& f, const Faults& faults);
    // With the faults gone, the next close request writes all thirteen keys and closes.
    void nextCloseWritesAll(FormFixture& fx, TForm1& f, const QByteArray& before);
};

void TestFaults::cleanup() {
    platform::sys::calls::restoreAll(); // a failed check leaves no fake behind
}

QString TestFaults::closeFails(FormFixture& fx, TForm1& f, const Faults& faults) {
    // Same length as the old value: this key's rewrite fits. One digit more: this one's does
    // not when the limit is the old file's size.
    f.PortBox->setEditText("COM2");
    f.TimerEdit->setValue(1000);
    f.StartButtonClick(&f);
    bool closed = true;
    {
        FailingCalls calls;
        faults(calls);
        closed = f.close();
    }
    const QString path = f.settingsPath();
    [&] {
        QCOMPARE(fx.errors,
                 QStringList{"Unable to write to " + QDir::toNativeSeparators(path) + "."});
        QVERIFY(!closed);
        QVERIFY(f.isVisible());
        QVERIFY(!f.PTimer->enabled());
    }();
    return path;
}

void TestFaults::nextCloseWritesAll(FormFixture& fx, TForm1& f, const QByteArray& before) {
    QVERIFY(f.close());
    QCOMPARE(fx.errors.size(), 1);
    QVERIFY(!f.isVisible());
    QCOMPARE(test::readFile(f.settingsPath()), before + settingsText(f, "COM2", 1000));
}

void TestFaults::settingsWriteAtClose_data() {
    QTest::addColumn<QString>("programFolder"); // below the test's folder
    QTest::addColumn<Change>("setUp");
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<Change>("lift");
    QTest::addColumn<bool>("keepsComment"); // the next good write keeps the old file's lines

    QTest::newRow("no room past byte 1000, below the old file")
        << "." << OldSettings << noRoomPast(1000) << Unchanged << true;
    QTest::newRow("folder in the file's place")
        << "." << Change([](FormFixture&, const QString& path) {
               QVERIFY(QDir().mkdir(path));
               test::writeFile(path + "/inside", "kept");
           })
        << NoFault << Change([](FormFixture&, const QString& path) {
               QVERIFY(QDir(path).removeRecursively());
           })
        << false;
    QTest::newRow("program folder missing")
        << "program" << Unchanged << NoFault << Change([](FormFixture& fx, const QString&) {
               QVERIFY(QDir().mkdir(fx.path("program")));
           })
        << false;
    QTest::newRow("too many open files")
        << "." << OldSettings << failing(Call::Open, Failure::TooManyFiles) << Unchanged << true;
    QTest::newRow("I/O error on the first write")
        << "." << OldSettings << failing(Call::Write, Failure::IoError) << Unchanged << true;
    QTest::newRow("rename refused")
        << "." << OldSettings << failing(Call::Rename, Failure::AccessDenied) << Unchanged << true;
    QTest::newRow("close fails") << "." << OldSettings << failing(Call::Close, Failure::IoError)
                                 << Unchanged << true;
}

// The keys go one at a time, each through a rewrite of the whole file: a failure keeps the
// keys written before it and the file as the last good write left it. Here the first key
// already fails, so nothing changes.
void TestFaults::settingsWriteAtClose() {
    QFETCH(QString, programFolder);
    QFETCH(Change, setUp);
    QFETCH(Faults, faults);
    QFETCH(Change, lift);
    QFETCH(bool, keepsComment);
    FormFixture fx;
    TForm1& f = playedForm(fx, QDir::cleanPath(fx.path(programFolder)));
    setUp(fx, f.settingsPath());
    const Tree before = treeOf(fx.path("."));

    closeFails(fx, f, faults);
    QCOMPARE(treeOf(fx.path(".")), before);

    lift(fx, f.settingsPath());
    nextCloseWritesAll(fx, f, keepsComment ? SettingsComment : QByteArray());
}

// With no room past the old file's size, "port" gets its new value of the same length; "mS"
// grows the file and fails, so it and the keys after it keep theirs.
void TestFaults::settingsWriteStopsAtTheKeyPastTheLimit() {
    FormFixture fx;
    TForm1& f = playedForm(fx);
    OldSettings(fx, f.settingsPath());
    const Tree before = treeOf(fx.path("."));

    closeFails(fx, f, noRoomPast(QFileInfo(f.settingsPath()).size()));

    Tree expected = before;
    expected["settings.ini"] = SettingsComment + settingsText(f, "COM2", 100);
    QCOMPARE(treeOf(fx.path(".")), expected);
    nextCloseWritesAll(fx, f, SettingsComment);
}

// Without an old file, the file the last good write left: whole lines of the complete file,
// within the limit, and the next line would not have fitted.
void TestFaults::newSettingsFileStopsAtTheLimit() {
    FormFixture fx;
    TForm1& f = playedForm(fx);
    const Tree before = treeOf(fx.path("."));
    constexpr qsizetype limit = 100;

    const QString path = closeFails(fx, f, noRoomPast(limit));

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

void TestFaults::saveData_data() {
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<Failure>("failure");
    QTest::newRow("too many open files")
        << failing(Call::Open, Failure::TooManyFiles) << Failure::TooManyFiles;
    QTest::newRow("disk full") << failing(Call::Write, Failure::NoRoom) << Failure::NoRoom;
    QTest::newRow("I/O error on the first write")
        << failing(Call::Write, Failure::IoError) << Failure::IoError;
    QTest::newRow("rename refused")
        << failing(Call::Rename, Failure::AccessDenied) << Failure::AccessDenied;
    QTest::newRow("close fails") << failing(Call::Close, Failure::IoError) << Failure::IoError;
}

void TestFaults::saveData() {
    QFETCH(Faults, faults);
    QFETCH(Failure, failure);
    FormFixture fx;
    TForm1& f = playedForm(fx);
    OldData(fx, f.settingsPath());
    const QList<int> values = seriesValues(f);
    const QList<qint64> state = stats(f);
    const QStringList shown = labels(f);
    const Tree before = treeOf(fx.path("."));

    {
        FailingCalls calls;
        faults(calls);
        f.SaveDataButton->click();
    }

    QCOMPARE(fx.errors, QStringList{messageOf(failure) + "."});
    QCOMPARE(treeOf(fx.path(".")), before);
    QCOMPARE(seriesValues(f), values);
    QCOMPARE(stats(f), state);
    QCOMPARE(labels(f), shown);

    // The program carries on: the next Save data writes the readings.
    f.SaveDataButton->click();
    QCOMPARE(fx.errors.size(), 1);
    QCOMPARE(test::readFile(fx.path("data.csv")), QByteArray("7\r\n0\r\n12\r\n"));
}

void TestFaults::loadData_data() {
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<Failure>("failure");
    QTest::newRow("too many open files")
        << failing(Call::Open, Failure::TooManyFiles) << Failure::TooManyFiles;
    QTest::newRow("I/O error on the first read")
        << failing(Call::Read, Failure::IoError) << Failure::IoError;
}

void TestFaults::loadData() {
    QFETCH(Faults, faults);
    QFETCH(Failure, failure);
    FormFixture fx;
    TForm1& f = playedForm(fx);
    OldData(fx, f.settingsPath());
    const Tree before = treeOf(fx.path("."));

    {
        FailingCalls calls;
        faults(calls);
        f.LoadDataButton->click();
    }

    // The failure comes after the Clear that opens Load data.
    QCOMPARE(fx.errors, QStringList{messageOf(failure) + "."});
    QCOMPARE(treeOf(fx.path(".")), before);
    QCOMPARE(seriesValues(f), QList<int>());
    QCOMPARE(stats(f), (QList<qint64>{0, 0, 10000, 0, 0}));
    QCOMPARE(labels(f), (QStringList{"0000", "0000", "0000", "0000"}));

    f.LoadDataButton->click();
    QCOMPARE(fx.errors.size(), 1);
    QCOMPARE(seriesValues(f), (QList<int>{17, -4, 9000}));
    QCOMPARE(labels(f), (QStringList{"max: 9000", "min: -4", "avg: 3004", "9000"}));
}

// A snapshot during a run on a full disk: the message, nothing new on disk, the run going on;
// the next snapshot goes through.
void TestFaults::snapshotOnFullDisk() {
    FormFixture fx;
    TForm1& f = playedForm(fx);
    FixedClock clock(SnapshotMoment);
    const QString path = fx.path(SnapshotName);
    f.StartButtonClick(&f);
    const Tree before = treeOf(fx.path("."));

    {
        FailingCalls calls;
        calls.fail(Call::Write, Failure::NoRoom, 1, 0);
        f.ImgButton->click();
    }

    QCOMPARE(fx.errors,
             QStringList{"Cannot write file " + QDir::toNativeSeparators(path) + ": Disk full."});
    QCOMPARE(treeOf(fx.path(".")), before);
    QVERIFY(f.PTimer->enabled());
    f.PTimerTimer(&f);
    QCOMPARE(f.State.SampleNo, 4);

    f.ImgButton->click();
    QCOMPARE(fx.errors.size(), 1);
    QVERIFY(test::readFile(path).startsWith("\x89PNG\r\n\x1a\n"));
    f.StopButtonClick(&f);
}

// With no file to be opened at start-up, settings.ini cannot be read (every key takes its
// default, without a message) and demo.csv cannot be opened.
void TestFaults::startUpWithoutDescriptors() {
    FormFixture fx;
    fx.write("demo.csv", "5\n6\n");
    fx.write("settings.ini", "[GRAPH]\r\nmS=700\r\n");
    {
        FailingCalls calls;
        calls.fail(Call::Open, Failure::TooManyFiles, 1, 0);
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

void TestFaults::pageMemoryRefused_data() {
    QTest::addColumn<int>("filled"); // the elements in place before the pages are refused
    QTest::newRow("first block") << 0;
    QTest::newRow("growing the block") << 1;
}

// An array of readings for which the system has no pages: the append fails as no memory, the
// readings before it are all there, and the next append, with pages again, goes on.
void TestFaults::pageMemoryRefused() {
    QFETCH(int, filled);
    platform::GrowingArray<std::int16_t> readings;
    for (int i = 0; i < filled; ++i)
        readings.push_back(std::int16_t(i));
    const std::size_t elements = readings.capacity() == 0 ? 1 : readings.capacity();
    bool refused = false;
    {
        FailingCalls calls;
        calls.fail(Call::Pages, Failure::NoMemory);
        try {
            while (readings.size() < elements + 1)
                readings.push_back(std::int16_t(readings.size()));
        } catch (const std::bad_alloc&) {
            refused = true;
        }
    }
    QVERIFY(refused);
    for (std::size_t i = 0; i < readings.size(); ++i)
        QCOMPARE(readings[i], std::int16_t(i));
    const std::size_t kept = readings.size();
    readings.push_back(std::int16_t(kept));
    QCOMPARE(readings.size(), kept + 1);
    QCOMPARE(readings.back(), std::int16_t(kept));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
