// A whole-process driver for the data file: builds the main window as the program does, in
// the folder given (its working directory and program folder), runs one operation and exits.
//
//   bench_file_ops make <folder>   writes <folder>/data.csv by Save data of the benchmark's
//                                  10,000,000 readings (bench/readings.h)
//   bench_file_ops load <folder>   Load data of <folder>/data.csv
//   bench_file_ops save <folder>   Load data and removal of data.csv untimed, then Save data,
//                                  which so writes a new file as `cat data.csv > new` does
//   bench_file_ops none <folder>   the window alone, for the fixed cost of a process
//
// The folder must hold demo.csv, which the window reads at start-up. The driver prints the
// operation's own time in milliseconds on stdout; the benchmark script times the whole
// process besides.

#include "app/form1.h"
#include "bench/readings.h"
#include "platform/chart/series.h"
#include "platform/error_box.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

double millisecondsOf(void (lumetra::TForm1::*handler)(QObject*), lumetra::TForm1& form) {
    const auto start = std::chrono::steady_clock::now();
    (form.*handler)(nullptr);
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const auto is = [&](const char* mode) { return std::strcmp(argv[1], mode) == 0; };
    if (argc != 3 || !(is("make") || is("load") || is("save") || is("none"))) {
        std::fprintf(stderr, "usage: %s make|load|save|none <folder>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (!QDir::setCurrent(folder)) {
        std::fprintf(stderr, "cannot enter %s\n", argv[2]);
        return 2;
    }
    // A failure must end the run, never open a box.
    lumetra::platform::setErrorSink([](const QString& text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        std::exit(1);
    });

    try {
        lumetra::TForm1 form(folder);
        double ms = 0;
        if (is("make")) {
            const std::vector<std::int32_t> readings =
                lumetra::bench::makeReadings(lumetra::bench::kManyReadings);
            std::copy(readings.begin(), readings.end(), form.Series1->beginAppend(readings.size()));
            form.Series1->endAppend(readings.size());
            ms = millisecondsOf(&lumetra::TForm1::SaveDataButtonClick, form);
        } else if (is("load")) {
            ms = millisecondsOf(&lumetra::TForm1::LoadDataButtonClick, form);
        } else if (is("save")) {
            form.LoadDataButtonClick(nullptr);
            QFile::remove(QStringLiteral("data.csv"));
            ms = millisecondsOf(&lumetra::TForm1::SaveDataButtonClick, form);
        }
        if (!is("none") && form.Series1->count() == 0) {
            std::fprintf(stderr, "no readings in %s/data.csv\n", argv[2]);
            return 1;
        }
        std::printf("%.3f\n", ms);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
