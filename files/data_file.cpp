// "Save data" and "Load data": the plotted readings in data.csv, one decimal line each.
#include "files/data_file.h"

#include "app/form1.h"

#include "platform/chart/chart.h"
#include "platform/io/int_lines.h"
#include "platform/widgets/busy_cursor.h"
#include "platform/widgets/label.h"
#include "plot/chart_view.h"
#include "plot/view_range.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace lumetra {

namespace files {

namespace {
// Readings converted and taken at a time: enough to make the per-batch costs vanish, few
// enough to stay in the processor's cache (64 KiB) for the steps that follow the conversion.
constexpr std::size_t LoadBatch = 16384;

BusyThresholds& busyThresholds() {
    static BusyThresholds t;
    return t;
}
} // namespace

BusyThresholds setBusyThresholds(BusyThresholds thresholds) {
    return std::exchange(busyThresholds(), thresholds);
}

void writeReadings(const std::string& path, platform::IntValues readings, std::size_t n) {
    platform::ReplacingFileWriter file(path);
    platform::writeIntLines(file, readings, n);
    file.close();
}

void readReadings(const std::string& path, const ReadingsSink& sink) {
    platform::IntLineReader file(path);
    // A large file's leading plain lines go first, on several threads.
    platform::IntBuffer buffer;
    if (const std::size_t n = file.readLeadingIntLinesInParallel(
            [&](std::size_t most) { return buffer = sink.buffer(most); }, sink.stored,
            [&] { return buffer = sink.widen(); });
        n > 0)
        sink.taken(buffer, n);
    // A bad line or a failed read throws on the call after the batch of the readings before it.
    for (;;) {
        const platform::IntBuffer batch = sink.buffer(LoadBatch);
        const std::size_t n = batch.narrow ? file.readIntLines(batch.narrow, LoadBatch)
                                           : file.readIntLines(batch.wide, LoadBatch);
        if (n > 0)
            sink.taken(batch, n);
        if (batch.narrow && file.wideValueNext())
            sink.widen(); // the buffers after it are wide
        else if (n == 0)
            break;
    }
    file.close();
}

std::int64_t readingsSum(std::int64_t start, platform::IntValues readings, std::size_t n) {
    return readings.visit([&](const auto* r) {
        // On a local copy, which the loop keeps in a register.
        std::int64_t sum = start;
        for (std::size_t i = 0; i < n; ++i)
            sum += r[i];
        return sum;
    });
}

void BufferSum::stored(platform::IntValues readings, std::size_t first, std::size_t n) {
    runs_.report(first, first + n, readingsSum(0, readings + first, n));
}

std::int64_t BufferSum::taken(std::int64_t start, platform::IntValues readings, std::size_t n) {
    std::int64_t sum = start;
    runs_.walk(
        0, n,
        [&](std::size_t from, std::size_t to) {
            sum = readingsSum(sum, readings + from, to - from);
        },
        [&](std::int64_t runSum) { sum += runSum; });
    return sum;
}

} // namespace files

void TForm1::SaveDataButtonClick(QObject*) {
    const platform::BusyCursor busy(Series1->count() >= files::busyThresholds().saveReadings);
    files::writeReadings(files::DataFileName, Series1->values(), Series1->count());
}

namespace {

// Load data's sink: the readings go straight into the series' buffer, and the plot state follows
// each batch taken. The runs that the reading threads store are summarised there, for the
// series' block extremes and the running sum, while they are in those processors' caches.
class SeriesLoad {
public:
    SeriesLoad(platform::LineSeries& series, PlotState& state) : series_(series), s_(state) {}

    files::ReadingsSink sink() {
        return {[this](std::size_t most) { return buffer_ = series_.beginAppend(most); },
                [this] { return buffer_ = series_.widenBuffer(); },
                [this](platform::IntValues readings, std::size_t n) { taken(readings, n); },
                [this](std::size_t first, std::size_t n) { stored(first, n); }};
    }

private:
    // On the calling thread, in file order.
    void taken(platform::IntValues readings, std::size_t n) {
        s_.ValueSum = sum_.taken(s_.ValueSum, readings, n);
        s_.CurValue = readings[n - 1];
        series_.endAppend(n);
        s_.SampleNo += static_cast<std::int32_t>(n);
        // Clear came first, so the series holds exactly the readings loaded so far: its
        // extremes are theirs.
        s_.MaxValue = std::max(s_.MaxValue, series_.maxYValue());
        s_.MinValue = std::min(s_.MinValue, series_.minYValue());
    }
    // On the reading threads, several at once.
    void stored(std::size_t first, std::size_t n) {
        series_.summarizeBuffer(first, n);
        sum_.stored(buffer_, first, n);
    }

    platform::LineSeries& series_;
    PlotState& s_;
    platform::IntBuffer buffer_; // the buffer last given
    files::BufferSum sum_;
};

} // namespace

void TForm1::LoadDataButtonClick(QObject*) {
    const platform::BusyCursor busy(QFileInfo(QString::fromStdString(files::DataFileName)).size() >=
                                    files::busyThresholds().loadBytes);
    ClearButtonClick(this);
    SeriesLoad load(*Series1, State);
    files::readReadings(files::DataFileName, load.sink());
    PlotState& s = State;
    if (s.SampleNo == 0) {
        s.SampleNo = 1;
        s.MinValue = 0;
    }
    maxLabel->setCaption(maxCaption(s));
    minLabel->setCaption(minCaption(s));
    avgLabel->setCaption(avgCaption(s));
    PLabel->setCaption(QString::number(s.CurValue));
    if (showsNewestWindow(s.SampleNo))
        setFixedRange(Chart1->bottomAxis(), newestWindow(s.SampleNo));
}

} // namespace lumetra
