// The in-process side-by-side measurements of the main window, each a pair of benchmarks that
// scripts/bench.sh runs in turns, one process per side and turn (P8 there is the first snapshot
// of a fresh process, by bench_file_ops; the pair here gives the figure of a warm one):
//
//   P1  repaint of Chart1, whole-series view of 10,000,000 readings  vs  newest window (601)
//   P2  the same whole-series repaint                                vs  Qt Charts, QChartView
//                                                                        with one QLineSeries
//   P3  a tick (PTimerTimer and the repaint it causes), 10,000,000   vs  601 readings plotted
//   P6  resident memory per reading with 10,000,000 readings plotted (a counter), readings
//       that fit 16 bits and readings that do not
//   P8  a snapshot (ImgButtonClick)                                  vs  zlib level 7 of the
//                                                                        same filtered rows
//
// Everything runs on the offscreen platform, in a temporary folder that is the program folder
// and the working directory of the window.

#include "app/form1.h"
#include "bench/png_rows.h"
#include "bench/readings.h"
#include "files/snapshot.h"
#include "platform/chart/chart.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/memo.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QPointF>
#include <QTemporaryDir>
#include <QValueAxis>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using lumetra::TForm1;
using lumetra::bench::kManyReadings;
using lumetra::bench::kNewestWindow;
using lumetra::bench::makeReadings;
using lumetra::bench::residentBytes;

const std::vector<std::int32_t>& readings() {
    static const std::vector<std::int32_t> r = makeReadings(kManyReadings);
    return r;
}

// Counts the paints of the window and its children.
class PaintCounter : public QObject {
public:
    long paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The main window, shown, on a fresh folder, with the first `count` readings plotted as if
// that many ticks had run.
class Window {
public:
    explicit Window(std::size_t count) : oldDir_(QDir::currentPath()) {
        QDir::setCurrent(dir_.path());
        QFile demo(dir_.filePath(QStringLiteral("demo.csv")));
        if (demo.open(QIODevice::WriteOnly))
            demo.write("137\r\n143\r\n");
        demo.close();
        form = std::make_unique<TForm1>(dir_.path());
        form->Series1->append(readings().data(), count);
        form->State.SampleNo = std::int32_t(count);
        form->show();
        settle();
    }
    ~Window() {
        form.reset();
        QDir::setCurrent(oldDir_);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Lets every pending paint run.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void showWholeSeries() {
        form->Chart1DblClick(nullptr); // the double-click toggle, as a user flips to it
        settle();
    }
    void showNewestWindow() {
        form->EndButtonClick(nullptr);
        settle();
    }
    QString path() const { return dir_.path(); }

    std::unique_ptr<TForm1> form;

private:
    QString oldDir_;
    QTemporaryDir dir_;
};

void repaintChart1(benchmark::State& state, Window& w) {
    QImage image(w.form->Chart1->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        w.form->Chart1->render(&image); // Chart1 and the controls on it, as a repaint draws
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
}

// ---- P1, and the first half of P2

void BM_P1_RepaintWholeSeries10M(benchmark::State& state) {
    Window w(kManyReadings);
    w.showWholeSeries();
    repaintChart1(state, w);
}
BENCHMARK(BM_P1_RepaintWholeSeries10M)->Unit(benchmark::kMillisecond);

void BM_P1_RepaintNewestWindow(benchmark::State& state) {
    Window w(kManyReadings);
    w.showNewestWindow();
    repaintChart1(state, w);
}
BENCHMARK(BM_P1_RepaintNewestWindow)->Unit(benchmark::kMillisecond);

// ---- P2: Qt Charts with the same readings, same size, raster painting

void BM_P2_QtChartsRepaint10M(benchmark::State& state) {
    QList<QPointF> points;
    points.reserve(qsizetype(kManyReadings));
    for (std::size_t i = 0; i < kManyReadings; ++i)
        points.append(QPointF(double(i), double(readings()[i])));
    auto* series = new QLineSeries;
    series->replace(points); // one call: appending point by point would take minutes
    points.clear();
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->addSeries(series);
    auto* x = new QValueAxis;
    x->setRange(0, double(kManyReadings));
    auto* y = new QValueAxis;
    y->setRange(0, 300);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    QChartView view(chart); // takes the chart; raster: no OpenGL viewport
    view.resize(1017, 610);
    view.show();
    Window::settle(); // lays out and maps the points once, outside the measurement
    QImage image(view.size(), QImage::Format_RGB32);
    view.QWidget::render(&image); // the widget repaint, as for Chart1
    for (auto _ : state) {
        view.QWidget::render(&image);
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
    // That it drew: the line covers much of the plot.
    long drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += image.pixel(x, y) != image.pixel(0, 0);
    state.counters["pixels_drawn"] = double(drawn);
}
BENCHMARK(BM_P2_QtChartsRepaint10M)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- P3: a tick during a run, with the repaint it causes

void tickLoop(benchmark::State& state, std::size_t plotted) {
    Window w(plotted);
    // The playback list goes on well past what the ticks take.
    std::string list;
    const std::size_t entries = plotted + 1'000'000;
    list.reserve(entries * 5);
    for (std::size_t i = 0; i < entries; ++i) {
        list += std::to_string(readings()[i % kManyReadings]);
        list += "\r\n";
    }
    w.form->Memo1->lines().setText(std::move(list));
    w.showNewestWindow();
    PaintCounter counter;
    w.form->Chart1->installEventFilter(&counter);
    for (auto _ : state) {
        w.form->PTimerTimer(nullptr);
        QCoreApplication::processEvents(); // the repaint the tick scheduled
    }
    state.counters["chart_paints_per_tick"] =
        benchmark::Counter(double(counter.paints) / double(state.iterations()));
}

void BM_P3_Tick10M(benchmark::State& state) {
    tickLoop(state, kManyReadings);
}
BENCHMARK(BM_P3_Tick10M)->Unit(benchmark::kMicrosecond);

void BM_P3_Tick601(benchmark::State& state) {
    tickLoop(state, kNewestWindow);
}
BENCHMARK(BM_P3_Tick601)->Unit(benchmark::kMicrosecond);

// ---- P6: resident memory per reading

// The readings as they are (they fit 16 bits), or each raised by the argument, past them.
void BM_P6_ResidentBytesPerReading(benchmark::State& state) {
    const auto offset = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Window w(0);
        // Once with every view, so that painting's own buffers are there before the baseline.
        w.showWholeSeries();
        w.showNewestWindow();
        const long before = residentBytes();
        state.ResumeTiming();
        // As the ticks append them: one reading at a time.
        for (const std::int32_t r : readings())
            w.form->Series1->add(r + offset);
        w.form->State.SampleNo = std::int32_t(kManyReadings);
        w.showNewestWindow();
        w.showWholeSeries();
        const long after = residentBytes();
        state.counters["resident_growth_MB"] = double(after - before) / 1e6;
        state.counters["bytes_per_reading"] = double(after - before) / double(kManyReadings);
    }
}
BENCHMARK(BM_P6_ResidentBytesPerReading)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(0)
    ->Arg(100'000);

// ---- P8: a snapshot against the compression alone

void BM_P8_Snapshot(benchmark::State& state) {
    Window w(kManyReadings);
    w.showWholeSeries();
    // One file name throughout: each snapshot replaces the one before.
    const lumetra::SnapshotClock old =
        lumetra::setSnapshotClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2)); });
    for (auto _ : state)
        w.form->ImgButtonClick(nullptr);
    lumetra::setSnapshotClock(old);
    if (!QFile::exists(QDir(w.path()).filePath(QStringLiteral("05-03-2024_09-07-02.png"))))
        state.SkipWithError("no snapshot written");
}
BENCHMARK(BM_P8_Snapshot)->Unit(benchmark::kMillisecond);

void BM_P8_Zlib7(benchmark::State& state) {
    Window w(kManyReadings);
    w.showWholeSeries();
    const std::vector<Bytef> rows =
        lumetra::bench::subFilteredRows(lumetra::snapshotImage(*w.form));
    std::vector<Bytef> compressed(compressBound(uLong(rows.size())));
    uLongf size = 0;
    for (auto _ : state) {
        size = uLongf(compressed.size());
        if (compress2(compressed.data(), &size, rows.data(), uLong(rows.size()), 7) != Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(compressed.data());
    }
    state.counters["compressed_bytes"] = double(size);
}
BENCHMARK(BM_P8_Zlib7)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An error would open a modal box and stop the run.
    lumetra::platform::setErrorSink(
        [](const QString& text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
