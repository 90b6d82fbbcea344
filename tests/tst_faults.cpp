// Faults of single system calls under the real handlers, on every system: the calls go through
// the system interface's table, in which the rows put failing ones (no room past a byte, an
// I/O error, no descriptor left, a refused rename, page memory refused). Every case checks the
// message the user sees, that the program carries on once the fault is lifted, and that what
// was on disk before is still there byte for byte. The real faults behind some of these rows
// (a process's file size limit, a full device, no descriptor left) are tst_real_faults.

#include "fault_cases.h"
#include "form_fixture.h"
#include "system_faults.h"

#include "platform/chart/growing_array.h"
#include "platform/io/io_error.h"
#include "platform/sys/system_calls.h"

#include <QDir>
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

namespace {

// The failing calls of a row, set up on the guard.
using Calls = std::function<void(FailingCalls&)>;

// The calls failing on a guard for the step's life.
Fault withCalls(const Calls& set) {
    return [set](const Step& step) {
        FailingCalls calls;
        set(calls);
        step();
    };
}

// Every call of the kind fails while the fault lasts.
Fault failing(Call call, Failure failure) {
    return withCalls([=](FailingCalls& calls) { calls.fail(call, failure, 1, 0); });
}

Fault noRoomPast(qint64 bytes) {
    return withCalls([=](FailingCalls& calls) { calls.limitFileSize(bytes); });
}

// The message of the I/O error for the failure as this system reports it.
QString messageOf(Failure failure) {
    return QString::fromStdString(
               platform::ioErrorFromSystem(test::systemCode(failure)).message()) +
           ".";
}

// The failing calls that a save of settings.ini or data.csv meets alike, a kind a row.
struct CallFault {
    const char* name;
    Call call;
    Failure failure;
};
const CallFault SaveFaults[] = {
    {"too many open files", Call::Open, Failure::TooManyFiles},
    {"I/O error on the first write", Call::Write, Failure::IoError},
    {"rename refused", Call::Rename, Failure::AccessDenied},
    {"close fails", Call::Close, Failure::IoError},
};

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void settingsWriteAtClose_data();
    void settingsWriteAtClose() { test::faults::settingsWriteAtClose(); }
    void settingsWriteStopsAtTheKeyPastTheLimit() {
        test::faults::settingsWriteStopsAtTheKeyPastTheLimit(noRoomPast);
    }
    void newSettingsFileStopsAtTheLimit() {
        test::faults::newSettingsFileStopsAtTheLimit(noRoomPast);
    }
    void saveData_data();
    void saveData() { test::faults::saveData(); }
    void loadData_data();
    void loadData() { test::faults::loadData(); }
    void snapshotOnFullDisk() {
        test::faults::snapshotOnFullDisk(Unchanged, failing(Call::Write, Failure::NoRoom),
                                         Unchanged);
    }
    void startUpWithoutDescriptors() {
        test::faults::startUpWithoutDescriptors(failing(Call::Open, Failure::TooManyFiles));
    }
    void pageMemoryRefused_data();
    void pageMemoryRefused();
};

void TestFaults::cleanup() {
    platform::sys::calls::restoreAll(); // a failed check leaves no fake behind
}

void TestFaults::settingsWriteAtClose_data() {
    settingsWriteAtCloseColumns();
    QTest::newRow("no room past byte 1000, below the old file")
        << "." << OldSettings << noRoomPast(1000) << Unchanged << true;
    // No fault of a call: the place of the file is taken, or its folder is not there.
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
    for (const CallFault& row : SaveFaults)
        QTest::newRow(row.name) << "." << OldSettings << failing(row.call, row.failure) << Unchanged
                                << true;
}

void TestFaults::saveData_data() {
    saveDataColumns();
    for (const CallFault& row : SaveFaults)
        QTest::newRow(row.name) << OldData << failing(row.call, row.failure) << Unchanged
                                << messageOf(row.failure);
    QTest::newRow("disk full") << OldData << failing(Call::Write, Failure::NoRoom) << Unchanged
                               << messageOf(Failure::NoRoom);
}

void TestFaults::loadData_data() {
    loadDataColumns();
    QTest::newRow("too many open files")
        << failing(Call::Open, Failure::TooManyFiles) << messageOf(Failure::TooManyFiles);
    QTest::newRow("I/O error on the first read")
        << failing(Call::Read, Failure::IoError) << messageOf(Failure::IoError);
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
