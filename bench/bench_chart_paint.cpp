// Cost of one full repaint of the chart at the size the program uses, with a window of
// readings in view and with ten million readings in the whole-series view, and the cost of
// appending ten million readings as a file loader does.

#include "platform/chart/chart.h"

#include <QApplication>
#include <QFont>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

namespace {

using lumetra::platform::Chart;
using lumetra::platform::ChartAxis;

constexpr int kWidth = 1017;
constexpr int kHeight = 610;
constexpr std::size_t kMany = 10'000'000;

std::unique_ptr<Chart> makeChart() {
    auto chart = std::make_unique<Chart>();
    chart->resize(kWidth, kHeight);
    chart->setMargins(1, 3, 0, 0);
    chart->topAxis().setVisible(false);
    chart->rightAxis().setVisible(false);
    QFont font("Arial");
    font.setPixelSize(11);
    for (ChartAxis* axis : {&chart->leftAxis(), &chart->bottomAxis()}) {
        axis->setAxisPenVisible(false);
        axis->setGridPenColor(QColor(0x80, 0x80, 0x80));
        axis->setLabelsFontColor(Qt::white);
        axis->setLabelsFont(font);
    }
    chart->bottomAxis().setMaximum(600);
    chart->bottomAxis().setIncrement(100);
    chart->leftAxis().setMaximum(300);
    chart->leftAxis().setIncrement(10);
    chart->setColor(Qt::black);
    chart->setBackColor(Qt::black);
    chart->series().setSeriesColor(QColor(0, 0xFF, 0));
    return chart;
}

// Readings that look like a signal: a slow wave, noise and rare spikes. With a short period
// the wave swings through most of its range within every pixel column, so that neighbouring
// columns cover very different rows: the hardest case for filling the line.
void addReadings(Chart& chart, std::size_t n, double period = 2'000'000) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(0, 30);
    chart.series().reserve(n);
    const double w = 2 * 3.14159265358979 / period;
    for (std::size_t i = 0; i < n; ++i) {
        const int wave = int(150 + 100 * std::sin(double(i) * w));
        chart.series().add(wave + noise(rng) + (i % 100000 == 0 ? 120 : 0));
    }
}

void paintLoop(benchmark::State& state, Chart& chart) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
}

// The frame alone (background, plot area, grid, labels), for comparison.
void BM_PaintNoReadings(benchmark::State& state) {
    auto chart = makeChart();
    paintLoop(state, *chart);
}
BENCHMARK(BM_PaintNoReadings)->Unit(benchmark::kMicrosecond);

void BM_PaintStartWindow(benchmark::State& state) {
    auto chart = makeChart();
    addReadings(*chart, 601);
    paintLoop(state, *chart);
}
BENCHMARK(BM_PaintStartWindow)->Unit(benchmark::kMicrosecond);

void BM_PaintWholeSeries10M(benchmark::State& state) {
    auto chart = makeChart();
    addReadings(*chart, kMany);
    chart->bottomAxis().setMaximum(double(kMany));
    paintLoop(state, *chart);
}
BENCHMARK(BM_PaintWholeSeries10M)->Unit(benchmark::kMicrosecond);

void BM_PaintWholeSeries10MFastWave(benchmark::State& state) {
    auto chart = makeChart();
    addReadings(*chart, kMany, 18850);
    chart->bottomAxis().setMaximum(double(kMany));
    paintLoop(state, *chart);
}
BENCHMARK(BM_PaintWholeSeries10MFastWave)->Unit(benchmark::kMicrosecond);

// What a tick pays during a run: one reading, the window moved by one, one repaint; with
// ten million readings behind the window.
void BM_TickAndPaintNewestWindow10M(benchmark::State& state) {
    auto chart = makeChart();
    addReadings(*chart, kMany);
    chart->bottomAxis().setMinMax(double(kMany) - 601, double(kMany) - 1);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        chart->series().add(150);
        chart->bottomAxis().scroll(1, true);
        chart->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_TickAndPaintNewestWindow10M)->Unit(benchmark::kMicrosecond);

// The loader's loop, on a shown chart so that the repaint scheduling is the real one.
void BM_Append10M(benchmark::State& state) {
    auto chart = makeChart();
    chart->show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        chart->series().clear();
        for (std::size_t i = 0; i < kMany; ++i)
            chart->series().add(std::int32_t(i & 1023));
        benchmark::ClobberMemory();
        state.PauseTiming();
        QCoreApplication::processEvents(); // the one repaint, outside the measured loop
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kMany));
}
BENCHMARK(BM_Append10M)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
