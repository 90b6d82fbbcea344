#pragma once

// What the suites of faults share: a played window, the settings file it writes, and the
// folder's entries to compare before and after a fault.

#include "form_fixture.h"
#include "test_support.h"

#include "platform/widgets/timer.h"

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
inline QByteArray settingsText(const TForm1& f, const QString& port, int ms) {
    const QStringList lines = {"[FORM]",
                               "top=" + QString::number(f.y()),
                               "left=" + QString::number(f.x()),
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

// A change to the test's folder, given the fixture and the settings file's path.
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

} // namespace lumetra::test::faults

Q_DECLARE_METATYPE(lumetra::test::faults::Change)
