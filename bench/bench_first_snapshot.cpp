// The first snapshot of a fresh process, as a user clicks "Save image" once, against zlib level 7
// of the same rows: prints both times in milliseconds and their ratio on one line. Run it in
// several fresh processes (scripts/bench.sh does) and take the median of the ratios.
//
// The window shows the whole series of 10,000,000 readings on the offscreen platform, in a
// temporary folder that is its program folder and working directory.

#include "app/application.h"
#include "app/form1.h"
#include "bench/readings.h"
#include "files/snapshot.h"
#include "platform/chart/chart.h"
#include "platform/chart/series.h"
#include "platform/widgets/error_box.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Both sides run on this thread alone: its processor time leaves out the waits that other
// processes on a shared machine cause.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
};

double millisecondsSince(Clock::time_point start) {
    return Clock::now() - start;
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The picture's rows as the PNG file holds them: filter type 1 (Sub) on every row.
std::vector<Bytef> filteredRows(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const int rowBytes = rgb.width() * 3;
    std::vector<Bytef> rows;
    rows.reserve(std::size_t(rgb.height()) * std::size_t(rowBytes + 1));
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* row = rgb.constScanLine(y);
        rows.push_back(1);
        for (int i = 0; i < rowBytes; ++i)
            rows.push_back(Bytef(row[i] - (i >= 3 ? row[i - 3] : 0)));
    }
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumetra::prepareApplication();
    lumetra::platform::setErrorSink(
        [](const QString& text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QFile demo(dir.filePath(QStringLiteral("demo.csv")));
    if (demo.open(QIODevice::WriteOnly))
        demo.write("137\r\n143\r\n");
    demo.close();
    const std::vector<std::int32_t> readings =
        lumetra::bench::makeReadings(lumetra::bench::kManyReadings);
    auto form = std::make_unique<lumetra::TForm1>(dir.path());
    form->Series1->append(readings.data(), readings.size());
    form->State.SampleNo = std::int32_t(readings.size());
    form->show();
    settle();
    form->Chart1DblClick(nullptr); // the whole series
    settle();

    const Clock::time_point start = Clock::now();
    form->ImgButtonClick(nullptr);
    const double snapshot = millisecondsSince(start);
    if (QDir(dir.path()).entryList({QStringLiteral("*.png")}).size() != 1) {
        std::fprintf(stderr, "no snapshot written\n");
        return 1;
    }

    const std::vector<Bytef> rows = filteredRows(lumetra::snapshotImage(*form));
    std::vector<Bytef> compressed(compressBound(uLong(rows.size())));
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        uLongf size = uLongf(compressed.size());
        const Clock::time_point begin = Clock::now();
        if (compress2(compressed.data(), &size, rows.data(), uLong(rows.size()), 7) != Z_OK)
            return 1;
        times.push_back(millisecondsSince(begin));
    }
    std::sort(times.begin(), times.end());
    const double zlib = times[times.size() / 2];
    std::printf("first_snapshot_ms %.2f zlib7_ms %.2f ratio %.3f\n", snapshot, zlib,
                snapshot / zlib);
    form.reset();
    return 0;
}
