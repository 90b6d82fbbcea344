// "Save image": a PNG picture of the chart area, named from the current date and time.
#include "files/snapshot.h"

#include "app/form1.h"

#include "platform/chart/chart.h"
#include "platform/png_writer.h"

#include <QDir>
#include <QPainter>
#include <QScreen>

#include <utility>

namespace lumetra {

namespace {
SnapshotClock& clock() {
    static SnapshotClock c;
    return c;
}

SnapshotDisplayDepth& displayDepth() {
    static SnapshotDisplayDepth d;
    return d;
}

int depthOfScreen(const QWidget& window) {
    const QScreen* screen = window.screen();
    return screen ? screen->depth() : 32;
}

} // namespace

QString snapshotFileName(const QDateTime& moment) {
    const QDate d = moment.date();
    const QTime t = moment.time();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(d.day()) + '-' + two(d.month()) + '-' +
           QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + '_' + two(t.hour()) + '-' +
           two(t.minute()) + '-' + two(t.second()) + QStringLiteral(".png");
}

namespace {

// The picture has the chart's size.
QSize pictureSize(const TForm1& form) {
    return form.Chart1->size();
}

// The client area less its last column and row; what falls outside the picture is dropped,
// so only the part that lands inside it is taken at all.
QRect copyRect(const TForm1& form) {
    return QRect(0, 0, form.width() - 1, form.height() - 1) &
           QRect(QPoint(0, 0), pictureSize(form));
}

// The picture drawn anew by the window and the controls on it, white beyond the copy
// rectangle. The screen is not read back: where another window covers the chart, or the window
// lies partly outside the screen, the screen's pixels are someone else's or none at all, while
// the window's own drawing is what it shows when nothing is in the way, pixel for pixel. It is
// drawn whole, in one go: a line cut by a clip at the edge of a band of rows is not always
// drawn with the same pixels.
QImage drawnAnew(TForm1& form) {
    QImage image(pictureSize(form), QImage::Format_RGB32);
    image.setDevicePixelRatio(1); // the picture's size does not follow the screen's scale
    image.fill(Qt::white);
    QPainter painter(&image);
    form.render(&painter, QPoint(0, 0), QRegion(copyRect(form)));
    return image;
}

} // namespace

QImage snapshotImage(TForm1& form) {
    return drawnAnew(form);
}

SnapshotClock setSnapshotClock(SnapshotClock c) {
    return std::exchange(clock(), std::move(c));
}

SnapshotDisplayDepth setSnapshotDisplayDepth(SnapshotDisplayDepth depth) {
    return std::exchange(displayDepth(), std::move(depth));
}

void TForm1::ImgButtonClick(QObject*) {
    // One reading of the clock, so that the date and the time always belong together.
    const QDateTime now = clock() ? clock()() : QDateTime::currentDateTime();
    const QString path = QDir(programDir()).absoluteFilePath(snapshotFileName(now));
    const int depth = displayDepth() ? displayDepth()(*this) : depthOfScreen(*this);
    platform::writePng(drawnAnew(*this), path, depth);
}

} // namespace lumetra
