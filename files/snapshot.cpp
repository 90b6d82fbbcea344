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

QImage snapshotImage(TForm1& form) {
    QImage image(form.Chart1->width(), form.Chart1->height(), QImage::Format_RGB32);
    image.setDevicePixelRatio(1); // the picture's size does not follow the screen's scale
    image.fill(Qt::white);
    // The client area less its last column and row; what falls outside the image is dropped,
    // so only the part that lands inside it is drawn at all.
    const QRect source = QRect(0, 0, form.width() - 1, form.height() - 1) & image.rect();
    QPainter painter(&image);
    form.render(&painter, QPoint(0, 0), QRegion(source));
    return image;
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
    platform::writePng(snapshotImage(*this), path, depth);
}

} // namespace lumetra
