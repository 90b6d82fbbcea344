// "Save image": a PNG picture of the chart area, named from the current date and time.
#include "files/snapshot.h"

#include "app/form1.h"

#include "platform/chart/chart.h"
#include "platform/io/png_writer.h"

#include <QBackingStore>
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

// The window's own pixels as last painted, where the platform keeps them in an image at scale
// 1 that covers the copy rectangle: the window's backing store, which is what the screen shows
// of it wherever nothing else is in the way. The screen itself is not read back: where another
// window covers the chart, or the window lies partly outside the screen, its pixels are someone
// else's or none at all. Null when there is no such image (hidden, scaled).
const QImage* paintedPixels(TForm1& form) {
    const QWindow* handle = form.windowHandle();
    QBackingStore* store = form.backingStore();
    if (handle == nullptr || !handle->isExposed() || store == nullptr ||
        form.devicePixelRatio() != 1)
        return nullptr;
    const QPaintDevice* device = store->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image)
        return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    return image->devicePixelRatio() == 1 && image->rect().contains(copyRect(form)) ? image
                                                                                    : nullptr;
}

// Rows of the window's pixels in each band handed to the writer.
constexpr int kBandRows = 64;

// Rows first to first + count - 1 of the window's pixels, width columns wide. The window is
// opaque, so its 32-bit pixels read as 0xffRRGGBB whatever the alpha format says: the band is
// those rows themselves, not a copy.
QImage rowsOf(const QImage& pixels, int first, int count, int width) {
    switch (pixels.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return QImage(pixels.constScanLine(first), width, count, pixels.bytesPerLine(),
                      QImage::Format_RGB32);
    default:
        return pixels.copy(0, first, width, count);
    }
}

// The picture drawn anew by the window and the controls on it, white beyond the copy
// rectangle. Whole, in one go: a line cut by a clip at the edge of a band of rows is not
// always drawn with the same pixels.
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
    const QImage* painted = paintedPixels(form);
    if (painted == nullptr)
        return drawnAnew(form);
    QImage image(pictureSize(form), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), *painted, copyRect(form));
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
    makeFolder(folders(), folders().snapshots); // the user's pictures folder may be new
    const QString path = QDir(snapshotFolder()).absoluteFilePath(snapshotFileName(now));
    const int depth = displayDepth() ? displayDepth()(*this) : depthOfScreen(*this);
    const QImage* painted = paintedPixels(*this);
    if (painted == nullptr) {
        platform::writePng(drawnAnew(*this), path, depth);
        return;
    }
    // The window's pixels go to the file in bands of rows, white beyond them: for 32-bit
    // pixels the bands are the window's own rows, not copies.
    const QRect source = copyRect(*this);
    const platform::PngBands bands = [&](int first) {
        if (first >= source.height())
            return QImage();
        return rowsOf(*painted, first, std::min(kBandRows, source.height() - first),
                      source.width());
    };
    platform::writePng(bands, pictureSize(*this), path, depth);
}

} // namespace lumetra
