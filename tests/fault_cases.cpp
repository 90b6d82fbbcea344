// The cases that both suites of faults run, each suite with its own faults in the rows.

#include "fault_cases.h"

#include "form_fixture.h"
#include "snapshot_clock.h"
#include "test_support.h"

#include "platform/chart/chart.h"
#include "platform/widgets/label.h"
#include "platform/widgets/memo.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/timer.h"

#include <QByteArray>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStringList>
#include <QTest>

namespace lumetra::test::faults {

namespace {

// The close request of a played window with new values for "port" and "mS", under the fault:
// the message, the window left open with the timer off. Returns the settings path.
QString closeFails(FormFixture& fx, TForm1& f, const Fault& fault) {
    // Same length as the old value: this key's rewrite fits. One digit more: this one's does
    // not when the limit is the old file's size.
    f.PortBox->setEditText("COM2");
    f.TimerEdit->setValue(1000);
    f.StartButtonClick(&f);
    bool closed = true;
    fault([&] { closed = f.close(); });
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

// With the fault gone, the next close request writes all thirteen keys and closes.
void nextCloseWritesAll(FormFixture& fx, TForm1& f, const QByteArray& before) {
    QVERIFY(f.close());
    QCOMPARE(fx.errors.size(), 1);
    QVERIFY(!f.isVisible());
    QCOMPARE(test::readFile(f.settingsPath()), before + settingsText(f, "COM2", 1000));
}

} // namespace

void settingsWriteAtCloseColumns() {
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<Change>("setUp");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Change>("lift");
    QTest::addColumn<bool>("keepsComment");
}

// The keys go one at a time, each through a rewrite of the whole file: a failure keeps the
// keys written before it and the file as the last good write left it. Here the first key
// already fails, so nothing changes.
void settingsWriteAtClose() {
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

void settingsWriteStopsAtTheKeyPastTheLimit(const RoomLimit& noRoomPast) {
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

void newSettingsFileStopsAtTheLimit(const RoomLimit& noRoomPast) {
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

void saveDataColumns() {
    QTest::addColumn<Change>("setUp");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Change>("lift");
    QTest::addColumn<QString>("message");
}

void saveData() {
    QFETCH(Change, setUp);
    QFETCH(Fault, fault);
    QFETCH(Change, lift);
    QFETCH(QString, message);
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

    lift(fx, f.settingsPath());
    f.SaveDataButton->click();
    QCOMPARE(fx.errors.size(), 1);
    QCOMPARE(test::readFile(fx.path("data.csv")), QByteArray("7\r\n0\r\n12\r\n"));
}

void loadDataColumns() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("message");
}

void loadData() {
    QFETCH(Fault, fault);
    QFETCH(QString, message);
    FormFixture fx;
    TForm1& f = playedForm(fx);
    OldData(fx, f.settingsPath());
    const Tree before = treeOf(fx.path("."));

    fault([&] { f.LoadDataButton->click(); });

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

void snapshotOnFullDisk(const Change& setUp, const Fault& fault, const Change& lift) {
    FormFixture fx;
    TForm1& f = playedForm(fx);
    FixedClock clock(SnapshotMoment);
    const QString path = fx.path(SnapshotName);
    setUp(fx, path);
    f.StartButtonClick(&f);
    const Tree before = treeOf(fx.path("."));

    fault([&] { f.ImgButton->click(); });

    QCOMPARE(fx.errors,
             QStringList{"Cannot write file " + QDir::toNativeSeparators(path) + ": Disk full."});
    QCOMPARE(treeOf(fx.path(".")), before);
    QVERIFY(f.PTimer->enabled());
    f.PTimerTimer(&f);
    QCOMPARE(f.State.SampleNo, 4);

    lift(fx, path);
    f.ImgButton->click();
    QCOMPARE(fx.errors.size(), 1);
    QVERIFY(test::readFile(path).startsWith("\x89PNG\r\n\x1a\n"));
    f.StopButtonClick(&f);
}

void startUpWithoutDescriptors(const Fault& fault) {
    FormFixture fx;
    fx.write("demo.csv", "5\n6\n");
    fx.write("settings.ini", "[GRAPH]\r\nmS=700\r\n");
    fault([&] { fx.create(); });
    if (!fx.form)
        QFAIL("no window made");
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

} // namespace lumetra::test::faults
