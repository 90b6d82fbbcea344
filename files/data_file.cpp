// "Save data" and "Load data": the plotted readings in data.csv, one decimal line each.
#include "app/form1.h"

#include "platform/chart/chart.h"
#include "platform/label.h"
#include "platform/text_file.h"
#include "plot/chart_view.h"
#include "plot/view_range.h"

#include <algorithm>
#include <cstdint>

namespace lumetra {

namespace {
const std::string DataFileName = "data.csv";
// Readings converted and appended at a time: enough to make the per-batch costs vanish, few
// enough to stay in the processor's cache (64 KiB) for the steps that follow the conversion.
constexpr std::size_t LoadBatch = 16384;
} // namespace

void TForm1::SaveDataButtonClick(QObject*) {
    // The old file is replaced only once every reading has been written.
    platform::TextFileWriter file(DataFileName);
    // The series holds 32-bit readings: their truncation to 64 bits changes none of them.
    file.writeIntLines(Series1->data(), Series1->count());
    file.close();
}

void TForm1::LoadDataButtonClick(QObject*) {
    ClearButtonClick(this);
    PlotState& s = State;
    // account() for each of n readings just converted into the series' room, in two
    // parts. The sum takes every reading, on a local copy that the loop keeps in a register.
    const auto take = [&](const std::int32_t* readings, std::size_t n) {
        std::int32_t sum = s.ValueSum;
        for (std::size_t i = 0; i < n; ++i)
            sum = wrappingAdd(sum, readings[i]);
        s.ValueSum = sum;
        s.CurValue = readings[n - 1];
        Series1->endAppend(n);
        s.SampleNo += static_cast<std::int32_t>(n);
        // Clear came first, so the series holds exactly the readings loaded so far: its
        // extremes are theirs, which the maximum and minimum take as one reading each.
        s.MaxValue = std::max(s.MaxValue, Series1->maxYValue());
        s.MinValue = std::min(s.MinValue, Series1->minYValue());
    };
    {
        platform::TextFileReader file(DataFileName);
        // A large file's leading plain lines go first, on several threads.
        std::int32_t* room = nullptr;
        if (const std::size_t n = file.readLeadingIntLinesInParallel(
                [&](std::size_t most) { return room = Series1->beginAppend(most); });
            n > 0)
            take(room, n);
        // A bad line or a failed read throws on the call after the batch of the readings
        // before it, so those are plotted and counted as when the lines are taken one by one.
        for (;;) {
            std::int32_t* const batch = Series1->beginAppend(LoadBatch);
            const std::size_t n = file.readIntLines(batch, LoadBatch);
            if (n == 0)
                break;
            take(batch, n);
        }
        file.close();
    }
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
