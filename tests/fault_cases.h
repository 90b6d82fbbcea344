#pragma once

// What the suites of faults share: a played window, the settings file it writes, and the
// folder's entries to compare before and after a fault.

#include "form_fixture.h"
#include "test_support.h"

#include "platform/widgets/timer.h"
#include "platform/widgets/window_place.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

namespace lumetra::test::faults {

inline const QString SnapshotName = QStringLiteral("05-03-2026_09-07-02.png");
inline const QDateTime SnapshotMoment(QDate(2026, 3, 5), QTime(9, 7, 2));

// Every entry below a folder: a file by its bytes, a folder as a mark, a link by its target
// (links are not followed).
using Tree = QMap<QString, QByteArray>;

inline Tree treeOf(const QString& root) {
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = QDir(root).relativeFilePath(path);
        if (info.isSymLink())
            tree[name] = "-> " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            tree[name] = "<folder>";
        else
            tree[name] = test::readFile(path);
    }
    return tree;
}

// CurValue, SampleNo, MinValue, MaxValue, ValueSum.
inline QList<qint64> stats(const TForm1& f) {
    const PlotState& s = f.State;
    return {s.CurValue, s.SampleNo, s.MinValue, s.MaxValue, s.ValueSum};
}

// A window with three readings played (7, 0 after the clamp, 12), shown, without the
// start-up messages.
inline TForm1& playedForm(FormFixture& fx, const QString& programDir = {}) {
    fx.write("demo.csv", "7\n-5\n12\n40\n");
    if (programDir.isEmpty())
        fx.create();
    else
        fx.form = std::make_unique<TForm1>(programDir);
    TForm1& f = *fx.form;
    fx.errors.clear();
    f.StartButtonClick(&f);
    for (int i = 0; i < 3; ++i)
        f.PTimerTimer(&f);
    f.StopButtonClick(&f);
    f.show();
    if (!QTest::qWaitForWindowExposed(&f))
        qWarning("window not exposed");
    return f;
}

// The settings file as the window writes it with the values that the settings cases set.
// The place is its frame's as the system has it (on Windows not Qt's pos(), whose frame leaves
// out borders it takes for invisible).
inline QByteArray settingsText(const TForm1& f, const QString& port, int ms) {
    const QPoint place = platform::placeOf(f);
    const QStringList lines = {"[FORM]",
                               "top=" + QString::number(place.y()),
                               "left=" + QString::number(place.x()),
                               "",
                               "[PORT]",
                               "port=" + port,
                               "baudrate=115200",
                               "calibrate=1096000",
                               "",
                               "[COLOR]",
                               "panel=0",
                               "graph=65280",
                               "grid=12632256",
                               "values=16777215",
                               "OSD=65280",
                               "",
                               "[GRAPH]",
                               "YMax=300",
                               "mS=" + QString::number(ms),
                               "shift=0"};
    return (lines.join("\r\n") + "\r\n").toUtf8();
}

// A change to the test's folder, given the fixture and the path of the file the case is about
// (settings.ini, or the snapshot).
using Change = std::function<void(FormFixture& fx, const QString& settingsPath)>;

inline const Change Unchanged = [](FormFixture&, const QString&) {};

// The old settings file: what an earlier close wrote, with a hand-written comment in front.
inline const QByteArray SettingsComment = "; " + QByteArray(3000, 'c') + "\r\n";

inline const Change OldSettings = [](FormFixture& fx, const QString& path) {
    test::writeFile(path, SettingsComment + settingsText(*fx.form, "COM1", 100));
};

// data.csv as an earlier Save data left it.
inline const Change OldData = [](FormFixture& fx, const QString&) {
    fx.write("data.csv", "17\r\n-4\r\n9000\r\n");
};

// A fault raised around a step: the step runs while the fault lasts. Each suite makes its own
// (failing calls of the table, a real limit of the process).
using Step = std::function<void()>;
using Fault = std::function<void(const Step& step)>;

inline const Fault NoFault = [](const Step& step) { step(); };

// A fault that lets no write take a file past the byte given.
using RoomLimit = std::function<Fault(qint64 bytes)>;

// --- The cases both suites run, each under its own faults (fault_cases.cpp) ---

// The close request under the row's fault fails with the first key and changes nothing; with
// the fault lifted, the next close writes all thirteen keys.
// Columns: programFolder (QString, below the test's folder), setUp (Change), fault (Fault),
// lift (Change), keepsComment (bool: the next good write keeps the old file's lines).
void settingsWriteAtCloseColumns();
void settingsWriteAtClose();
// With no room past the old file's size, "port" gets its new value of the same length; "mS"
// grows the file and fails, so it and the keys after it keep theirs.
void settingsWriteStopsAtTheKeyPastTheLimit(const RoomLimit& noRoomPast);
// Without an old file, the file the last good write left: whole lines of the complete file,
// within the limit, and the next line would not have fitted.
void newSettingsFileStopsAtTheLimit(const RoomLimit& noRoomPast);
// Save data under the row's fault: the message, the folder and the window as before; once the
// fault is lifted the next Save data writes the readings.
// Columns: setUp (Change), fault (Fault), lift (Change), message (QString).
void saveDataColumns();
void saveData();
// Load data under the row's fault: the message after the Clear, the folder as before; the
// next Load data reads the file.
// Columns: fault (Fault), message (QString).
void loadDataColumns();
void loadData();
// A snapshot during a run on a full disk (setUp and lift given the snapshot's path): the
// message, nothing new on disk, the run going on; the next snapshot goes through.
void snapshotOnFullDisk(const Change& setUp, const Fault& fault, const Change& lift);
// With no file to be opened at start-up under the fault, settings.ini cannot be read (every
// key takes its default, without a message) and demo.csv cannot be opened.
void startUpWithoutDescriptors(const Fault& fault);

} // namespace lumetra::test::faults

Q_DECLARE_METATYPE(lumetra::test::faults::Change)
Q_DECLARE_METATYPE(lumetra::test::faults::Fault)
