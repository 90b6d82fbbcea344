#pragma once

#include "platform/chart/growing_array.h"
#include "platform/chart/min_max_summary.h"
#include "platform/io/int_width.h"

#include <QColor>

#include <cstddef>
#include <cstdint>

namespace lumetra::platform {

class Chart;

// The chart's line series: readings, the position of each being its index, plus a small
// min/max summary over blocks of readings for fast drawing. The readings are stored in 16 bits
// while every one of them fits (int_width.h), and in 32 bits from the first that does not on:
// the series then widens once, and every reading stays exact.
class LineSeries {
public:
    // Appends a reading at position count(); the chart repaints (later, from the event loop).
    // O(1): loaders call it millions of times in a row.
    void add(std::int32_t value);
    // Appends the n readings as n calls of add() would, in one repaint.
    void append(const std::int32_t* values, std::size_t n);
    // Appends readings without a copy, for a loader that converts straight into the series,
    // as calls of add() would: a buffer for up to n readings after the last one, in the series'
    // width, to be filled and then appended by endAppend(filled). Until then the series is
    // unchanged; another change of the series in between discards the buffer.
    IntBuffer beginAppend(std::size_t n);
    // For a loader that meets a reading that does not fit the narrow buffer: the series and
    // the buffer (with what has been filled in it) widened, and the wide buffer.
    IntBuffer widenBuffer();
    // Summarises buffer[first, first + n) ahead of endAppend(), on the thread that filled it
    // while those readings are still in its processor's cache; threads may do so in parallel
    // for parts that do not overlap. Optional: endAppend() summarises what was not.
    void summarizeBuffer(std::size_t first, std::size_t n);
    void endAppend(std::size_t filled);
    void clear();
    std::size_t count() const { return wide_ ? wideValues_.size() : narrowValues_.size(); }
    double yValue(std::size_t index) const { return values()[index]; }
    IntValues values() const {
        return wide_ ? IntValues(wideValues_.data()) : IntValues(narrowValues_.data());
    }
    // Whether the readings are stored in 32 bits; widen() makes them so from now on.
    bool wide() const { return wide_; }
    void widen();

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
    IntBuffer buffer() {
        return wide_ ? IntBuffer{nullptr, wideValues_.data() + wideValues_.size()}
                     : IntBuffer{narrowValues_.data() + narrowValues_.size(), nullptr};
    }

    Chart* chart_;
    bool wide_ = false;
    GrowingArray<std::uint16_t> narrowValues_;
    GrowingArray<std::int32_t> wideValues_;
    std::size_t bufferSize_ = 0; // what the last beginAppend() gave
    MinMaxSummary summary_;
    QColor color_ = Qt::red;
};

} // namespace lumetra::platform
