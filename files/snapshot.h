#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace lumetra {

class TForm1;

// The snapshot's file name for a moment: day-month-year_hour-minute-second.png, two digits for
// each field but the four-digit year, whatever the locale.
QString snapshotFileName(const QDateTime& moment);

// The picture a snapshot holds: the window's client area as displayed, less its last column
// and row, in a white image of the chart's size. The pixels are the window's own as last
// painted (its backing store), never the screen's, so that the picture shows the chart even
// where another window covers it or the screen ends; hidden or scaled, the window is drawn anew.
QImage snapshotImage(TForm1& form);

// Where snapshots read the time; tests put a fixed clock here. Returns the previous one.
using SnapshotClock = std::function<QDateTime()>;
SnapshotClock setSnapshotClock(SnapshotClock clock);

// How many bits a pixel has on the screen that shows the window, which the picture is reduced
// to (fewer than 16 give a palette image); tests put a fixed depth here. Returns the previous
// one. Without one, the window's screen tells.
using SnapshotDisplayDepth = std::function<int(const QWidget&)>;
SnapshotDisplayDepth setSnapshotDisplayDepth(SnapshotDisplayDepth depth);

} // namespace lumetra
