// A long run: a million ticks through the real tick handler on a shown window that repaints
// as it goes, then Clear. Memory grows by the series alone and comes back after Clear. In the
// sanitizer build the suite runs with leak detection on (see CMakeLists.txt), so anything the
// run leaks fails it at exit.

#include "form_fixture.h"

#include "platform/chart/chart.h"
#include "platform/widgets/label.h"
#include "platform/widgets/timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QTest>

#include <charconv>
#include <cstdint>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer's own count of the bytes allocated (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace lumetra;
using lumetra::test::FormFixture;

namespace {

constexpr int Ticks = 1'000'000;
// Ticks between two passes of the event loop, in which the window repaints (and the run's own
// timer may add a tick).
constexpr int TicksPerRepaint = 10'000;

// Bytes the program holds from the heap.
qint64 heapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

// Resident memory, from /proc/self/statm.
qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

std::int32_t readingAt(int i) {
    return std::int32_t((std::int64_t(i) * 7919) % 1000);
}

QByteArray playbackList(int count) {
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * 5);
    char digits[16];
    for (int i = 0; i < count; ++i) {
        const auto end = std::to_chars(digits, digits + sizeof digits, readingAt(i)).ptr;
        bytes.append(digits, end - digits).append('\n');
    }
    return bytes;
}

void run(TForm1& f, int ticks) {
    f.StartButtonClick(&f);
    for (int i = 1; i <= ticks; ++i) {
        f.PTimerTimer(&f);
        if (i % TicksPerRepaint == 0)
            QCoreApplication::processEvents();
    }
    f.StopButtonClick(&f);
    QCoreApplication::processEvents();
}

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1 << 20), 'f', 2) + " MB";
}

} // namespace

class TestLongRun : public QObject {
    Q_OBJECT

private slots:
    void millionTicksThenClear();
};

void TestLongRun::millionTicksThenClear() {
    FormFixture fx;
    fx.write("demo.csv", playbackList(Ticks + Ticks / 10));
    TForm1& f = fx.create();
    QCOMPARE(fx.errors, QStringList());
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // A short run first, so that what is made once (glyphs, caches, buffers) is in place.
    run(f, 2 * TicksPerRepaint);
    f.ClearButtonClick(&f);
    QCoreApplication::processEvents();

    const qint64 heapAtStart = heapBytes();
    const qint64 residentAtStart = residentBytes();
    QElapsedTimer clock;
    clock.start();
    run(f, Ticks);
    const qint64 elapsed = clock.elapsed();
    const qint64 heapGrowth = heapBytes() - heapAtStart;
    const qint64 residentGrowth = residentBytes() - residentAtStart;

    QCOMPARE(fx.errors, QStringList());
    const int played = f.State.SampleNo;
    QVERIFY(played >= Ticks);
    QCOMPARE(f.Series1->count(), std::size_t(played));
    std::int32_t max = 0, min = 10000;
    std::int64_t sum = 0;
    for (int i = 0; i < played; ++i) {
        max = qMax(max, readingAt(i));
        min = qMin(min, readingAt(i));
        sum += readingAt(i);
    }
    QCOMPARE(f.State.ValueSum, sum);
    QCOMPARE(f.maxLabel->text(), "max: " + QString::number(max));
    QCOMPARE(f.minLabel->text(), "min: " + QString::number(min));
    QCOMPARE(f.avgLabel->text(), "avg: " + QString::number(roundedAverage(sum, played)));
    QCOMPARE(f.PLabel->text(), QString::number(readingAt(played - 1)));
    QCOMPARE(f.Chart1->bottomAxis().maximum(), double(played - 1));

    // The series takes four bytes a reading and its summary a small part of that; nothing
    // else may grow with the number of ticks.
    const qint64 series = qint64(played) * 4;
    f.ClearButtonClick(&f);
    QCoreApplication::processEvents();
    const qint64 heapAfterClear = heapBytes() - heapAtStart;
    const qint64 residentAfterClear = residentBytes() - residentAtStart;
    qInfo("%d ticks in %lld ms; heap %s, resident %s during the run; heap %s, resident %s after "
          "Clear",
          played, elapsed, qPrintable(megabytes(heapGrowth)), qPrintable(megabytes(residentGrowth)),
          qPrintable(megabytes(heapAfterClear)), qPrintable(megabytes(residentAfterClear)));
    QVERIFY2(heapGrowth <= series / 4, qPrintable(megabytes(heapGrowth)));
    // Back to the start, give or take what the event loop and the allocator keep around.
    QVERIFY2(heapAfterClear <= 256 << 10, qPrintable(megabytes(heapAfterClear)));
#if !defined(__SANITIZE_ADDRESS__)
    // The series lies outside the heap, so resident memory shows it. (With the sanitizer,
    // resident memory holds its quarantine of freed blocks and tells nothing.)
    QVERIFY2(residentGrowth <= 2 * series, qPrintable(megabytes(residentGrowth)));
    QVERIFY2(residentAfterClear <= series / 4, qPrintable(megabytes(residentAfterClear)));
#endif
    QCOMPARE(f.Series1->count(), std::size_t(0));
}

QTEST_MAIN(TestLongRun)
#include "tst_long_run.moc"
