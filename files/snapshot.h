#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <functional>

namespace lumetra {

class TForm1;

// The snapshot's file name for a moment: day-month-year_hour-minute-second.png, two digits for
// each field but the four-digit year, whatever the locale.
QString snapshotFileName(const QDateTime& moment);

// The picture a snapshot holds: the window's client area as displayed, less its last column
// and row, copied into a white image of the chart's size.
QImage snapshotImage(TForm1& form);

// Where snapshots read the time; tests put a fixed clock here. Returns the previous one.
using SnapshotClock = std::function<QDateTime()>;
SnapshotClock setSnapshotClock(SnapshotClock clock);

} // namespace lumetra
