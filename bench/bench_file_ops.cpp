// A whole-process driver of the program's real handlers: builds the main window as the program
// does, in the folder given (its working directory and program folder), runs one job and ends
// at once, without the tear-down (which is no part of any job measured here).
//
//   bench_file_ops make <folder> [n]  writes <folder>/data.csv by Save data of the benchmark's
//                                     readings (bench/readings.h), 10,000,000 unless n is given
//   bench_file_ops load <folder>      Load data of <folder>/data.csv
//   bench_file_ops save <folder>      Load data untimed, then, in <folder>/out (made when
//                                     missing), Save data: out/data.csv, which the caller has
//                                     removed, is a new file as `cat data.csv > new` makes one
//   bench_file_ops none <folder>      the window alone, for the fixed cost of a process
//   bench_file_ops job <folder>       what a user does to get a picture of a file's readings:
//                                     the window shown, Load data, the whole-series view by
//                                     the chart's double-click, Save image
//   bench_file_ops scale <folder>     Load data, then the whole-series view repainted, then
//                                     Save image
//   bench_file_ops snapshot <folder>  Load data and the whole-series view untimed, then the
//                                     first Save image of the process
//   bench_file_ops zlib7 <folder>     the same, then zlib level 7 of the same picture's rows
//                                     as the PNG file holds them, once, instead of Save image
//   bench_file_ops settings <folder>  the window's start-up, which reads <folder>/settings.ini,
//                                     and its close, which writes it: prints their sum, then
//                                     each
//
// The folder must hold demo.csv, which the window reads at start-up. On stdout the driver
// prints the job's own time in milliseconds (nothing for job and none, which the benchmark
// script times as whole processes); scale prints the load time, the resident bytes per
// reading after the load, the median time of a whole-series repaint of Chart1 and the time of
// a Save image after it (its picture is left in the folder).

#include "app/application.h"
#include "app/form1.h"
#include "bench/png_rows.h"
#include "bench/readings.h"
#include "files/snapshot.h"
#include "platform/chart/chart.h"
#include "platform/chart/series.h"
#include "platform/widgets/error_box.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double millisecondsOf(void (lumetra::TForm1::*handler)(QObject*), lumetra::TForm1& form) {
    const auto start = Clock::now();
    (form.*handler)(nullptr);
    return millisecondsSince(start);
}

// Lets every pending event run: the paints that a show or a change of view scheduled.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The whole-series view, as the user flips to it after a load of more than 600 readings.
void showWholeSeries(lumetra::TForm1& form) {
    form.Chart1DblClick(nullptr);
    settle();
}

double repaintMedian(lumetra::TForm1& form, int times) {
    QImage image(form.Chart1->size(), QImage::Format_RGB32);
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) {
        const auto start = Clock::now();
        form.Chart1->render(&image); // Chart1 and the controls on it, as a repaint draws
        ms.push_back(millisecondsSince(start));
    }
    std::nth_element(ms.begin(), ms.begin() + times / 2, ms.end());
    return ms[std::size_t(times / 2)];
}

// Ends the process at once: the job is done, and a real session would go on from here.
[[noreturn]] void finish() {
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    const auto is = [&](const char* mode) { return argc >= 3 && std::strcmp(argv[1], mode) == 0; };
    const bool known = is("make") || is("load") || is("save") || is("none") || is("job") ||
                       is("scale") || is("snapshot") || is("zlib7") || is("settings");
    if (!known || argc > (is("make") ? 4 : 3)) {
        std::fprintf(stderr,
                     "usage: %s make|load|save|none|job|scale|snapshot|zlib7|settings <folder>\n",
                     argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumetra::prepareApplication();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (!QDir::setCurrent(folder)) {
        std::fprintf(stderr, "cannot enter %s\n", argv[2]);
        return 2;
    }
    // A failure must end the run, never open a box.
    lumetra::platform::setErrorSink([](const QString& text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        std::_Exit(1);
    });

    try {
        const auto created = Clock::now();
        lumetra::TForm1 form(folder);
        const double createMs = millisecondsSince(created);
        const auto loaded = [&] {
            if (form.Series1->count() > 0)
                return;
            std::fprintf(stderr, "no readings in %s/data.csv\n", argv[2]);
            std::_Exit(1);
        };
        if (is("make")) {
            const std::size_t n = argc == 4 ? std::stoul(argv[3]) : lumetra::bench::kManyReadings;
            // Made straight into the series, whose 16 bits they fit: a billion of them in 2 GB.
            lumetra::bench::ReadingMaker maker;
            const lumetra::platform::IntBuffer buffer = form.Series1->beginAppend(n);
            buffer.visit([&](auto* r) {
                for (std::size_t i = 0; i < n; ++i)
                    r[i] = static_cast<std::remove_reference_t<decltype(*r)>>(maker.next());
            });
            form.Series1->endAppend(n);
            std::printf("%.3f\n", millisecondsOf(&lumetra::TForm1::SaveDataButtonClick, form));
        } else if (is("load")) {
            const double ms = millisecondsOf(&lumetra::TForm1::LoadDataButtonClick, form);
            loaded();
            std::printf("%.3f\n", ms);
        } else if (is("save")) {
            form.LoadDataButtonClick(nullptr);
            loaded();
            // Removing the old data.csv here would time the file system freeing 47 MB, which
            // the other side of the pair does not do either.
            if (!QDir().mkpath(QStringLiteral("out")) || !QDir::setCurrent(QStringLiteral("out"))) {
                std::fprintf(stderr, "cannot enter %s/out\n", argv[2]);
                return 2;
            }
            std::printf("%.3f\n", millisecondsOf(&lumetra::TForm1::SaveDataButtonClick, form));
        } else if (is("job")) {
            form.show();
            settle(); // the first frame, as the user sees the window before clicking
            form.LoadDataButtonClick(nullptr);
            loaded();
            showWholeSeries(form);
            form.ImgButtonClick(nullptr);
        } else if (is("scale")) {
            const long before = lumetra::bench::residentBytes();
            const double load = millisecondsOf(&lumetra::TForm1::LoadDataButtonClick, form);
            loaded();
            const double perReading =
                double(lumetra::bench::residentBytes() - before) / double(form.Series1->count());
            form.show();
            showWholeSeries(form);
            const double repaint = repaintMedian(form, 9);
            std::printf("%.3f %.3f %.3f %.3f\n", load, perReading, repaint,
                        millisecondsOf(&lumetra::TForm1::ImgButtonClick, form));
        } else if (is("settings")) {
            const auto closed = Clock::now();
            bool canClose = true;
            form.FormCloseQuery(&form, canClose);
            const double closeMs = millisecondsSince(closed);
            std::printf("%.3f %.3f %.3f\n", createMs + closeMs, createMs, closeMs);
        } else if (is("snapshot") || is("zlib7")) {
            form.LoadDataButtonClick(nullptr);
            loaded();
            form.show();
            showWholeSeries(form);
            double ms = 0;
            if (is("snapshot")) {
                ms = millisecondsOf(&lumetra::TForm1::ImgButtonClick, form);
            } else {
                const std::vector<Bytef> rows =
                    lumetra::bench::subFilteredRows(lumetra::snapshotImage(form));
                std::vector<Bytef> compressed(compressBound(uLong(rows.size())));
                uLongf size = uLongf(compressed.size());
                const auto start = Clock::now();
                if (compress2(compressed.data(), &size, rows.data(), uLong(rows.size()), 7) !=
                    Z_OK) {
                    std::fprintf(stderr, "compress2 failed\n");
                    return 1;
                }
                ms = millisecondsSince(start);
            }
            std::printf("%.3f\n", ms);
        }
        finish(); // before the window's destruction
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
