#pragma once

#include "platform/chart/growing_array.h"
#include "platform/chart/min_max_summary.h"

#include <QColor>

#include <cstddef>
#include <cstdint>

namespace lumetra::platform {

class Chart;

// The chart's line series: readings stored as 32-bit integers, the position of each being its
// index, plus a small min/max summary over blocks of readings for fast drawing.
class LineSeries {
public:
    // Appends a reading at position count(); the chart repaints (later, from the event loop).
    // O(1): loaders call it millions of times in a row.
    void add(std::int32_t value);
    // Appends readings without a copy, for a loader that converts straight into the series,
    // as calls of add() would: room for up to n readings after the last one, to be filled and
    // then appended by endAppend(filled). Until then the series is unchanged; another change of the
    // series in between discards the room.
    std::int32_t* beginAppend(std::size_t n);
    // Summarises room[first, first + n) ahead of endAppend(), on the thread that filled it
    // while those readings are still in its processor's cache; threads may do so side by side
    // for parts that do not overlap. Optional: endAppend() summarises what was not.
    void summarizeRoom(std::size_t first, std::size_t n);
    void endAppend(std::size_t filled);
    void clear();
    std::size_t count() const { return values_.size(); }
    double yValue(std::size_t index) const { return values_[index]; }
    const std::int32_t* data() const { return values_.data(); }

    // Smallest and greatest reading; count() > 0.
    std::int32_t minYValue() const { return summary_.overallMin(); }
    std::int32_t maxYValue() const { return summary_.overallMax(); }
    const MinMaxSummary& summary() const { return summary_; }

    QColor seriesColor() const { return color_; }
    // Every point, old ones too, is drawn in the new colour.
    void setSeriesColor(const QColor& c);

    // Reserves room for n readings. Never needed for speed: growing copies nothing.
    void reserve(std::size_t n);

private:
    friend class Chart;
    explicit LineSeries(Chart* chart) : chart_(chart) {}

    Chart* chart_;
    GrowingArray<std::int32_t> values_;
    MinMaxSummary summary_;
    QColor color_ = Qt::red;
};

} // namespace lumetra::platform
