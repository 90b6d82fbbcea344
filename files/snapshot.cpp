// "Save image": a PNG picture of the chart area, named from the current date and time.
#include "files/snapshot.h"

#include "app/form1.h"

#include "platform/chart/chart.h"
#include "platform/png_writer.h"

#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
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

// Rows copied from the screen at a time: small enough to keep the copy in the cache.
constexpr int kBandRows = 64;

// Whether the screen shows the window's client area pixel for pixel, so that a copy of what it
// shows is the picture: not while the window is hidden, or shown at a scale (the picture keeps
// the chart's size).
bool shownOneToOne(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle != nullptr && handle->isExposed() && window.screen() != nullptr &&
           window.devicePixelRatio() == 1;
}

// Rows first to first + count - 1 of the rectangle of the window's client area, as the screen
// shows them; nothing when the screen gives no such pixels.
QImage displayedRows(QWidget& window, const QRect& rect, int first, int count) {
    QImage pixels =
        window.screen()
            ->grabWindow(window.winId(), rect.x(), rect.y() + first, rect.width(), count)
            .toImage();
    return pixels.size() == QSize(rect.width(), count) ? pixels : QImage();
}

// The picture drawn anew by the window, for when the screen shows nothing to copy.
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
    const QRect source = copyRect(form);
    const QImage shown = shownOneToOne(form) && source.topLeft() == QPoint(0, 0)
                             ? displayedRows(form, source, 0, source.height())
                             : QImage();
    if (shown.isNull())
        return drawnAnew(form);
    QImage image(pictureSize(form), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, shown);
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
    // The screen's pixels go to the file a band of rows at a time, white beyond them: the
    // picture is never copied whole.
    const QRect source = copyRect(*this);
    QImage firstBand;
    if (shownOneToOne(*this) && source.topLeft() == QPoint(0, 0))
        firstBand = displayedRows(*this, source, 0, std::min(kBandRows, source.height()));
    if (firstBand.isNull()) {
        platform::writePng(drawnAnew(*this), path, depth);
        return;
    }
    const platform::PngBands bands = [&](int first) {
        if (first == 0)
            return firstBand;
        if (first >= source.height())
            return QImage();
        return displayedRows(*this, source, first, std::min(kBandRows, source.height() - first));
    };
    platform::writePng(bands, pictureSize(*this), path, depth);
}

} // namespace lumetra
