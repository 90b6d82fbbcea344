/*
 * Keeps readings in a 16-bit array until one fails fitsNarrow, then in a 32-bit one, and passes
 * the same readings in order to the min/max summary. A bulk load calls beginAppend(), writes into
 * the room past the last reading, may call summarizeBuffer(), and ends with endAppend(), which
 * makes the readings count. Between those calls bufferSize_ remembers how large that room is.
 */
#include "platform/chart/series.h"

#include "platform/chart/chart.h"

#include <algorithm>

namespace lumetra::platform {

void LineSeries::add(std::int32_t value) {
    if (!wide_ && fitsNarrow(value))
        narrowValues_.push_back(static_cast<std::uint16_t>(value));
    else {
        widen();
        wideValues_.push_back(value);
    }
    bufferSize_ = 0;
    summary_.add(value);
    chart_->changed();
}

void LineSeries::append(const std::int32_t* values, std::size_t n) {
    // Widening comes first because beginAppend() hands out a buffer in the current width.
    if (!wide_ && !std::all_of(values, values + n, fitsNarrow))
        widen();
    const IntBuffer buffer = beginAppend(n);
    if (buffer.narrow)
        std::copy_n(values, n, buffer.narrow); // all fit
    else
        std::copy_n(values, n, buffer.wide);
    endAppend(n);
}

IntBuffer LineSeries::beginAppend(std::size_t n) {
    if (wide_)
        wideValues_.reserve(wideValues_.size() + n);
    else
        narrowValues_.reserve(narrowValues_.size() + n);
    bufferSize_ = n;
    summary_.prepareAppend(n);
    return buffer();
}

void LineSeries::widen() {
    if (wide_)
        return;
    // Includes the open buffer, so readings written but not yet counted survive: 100 stored plus a
    // buffer of 50 keeps 150.
    const std::size_t keep = narrowValues_.size() + bufferSize_;
    wideValues_ = GrowingArray<std::int32_t>::widened(std::move(narrowValues_), keep);
    wide_ = true;
}

IntBuffer LineSeries::widenBuffer() {
    widen();
    return buffer();
}

void LineSeries::summarizeBuffer(std::size_t first, std::size_t n) {
    summary_.digest(IntValues(buffer()), first, n);
}

void LineSeries::endAppend(std::size_t filled) {
    bufferSize_ = 0;
    if (filled == 0)
        return;
    // Read before extend() raises count(), as the new readings start here.
    const std::size_t at = count();
    if (wide_)
        wideValues_.extend(filled); // the buffer that beginAppend() gave: already filled
    else
        narrowValues_.extend(filled);
    summary_.append(values() + at, filled);
    chart_->changed();
}

void LineSeries::clear() {
    narrowValues_.clear();
    wideValues_.clear();
    // An emptied series starts narrow again.
    wide_ = false;
    bufferSize_ = 0;
    summary_.clear();
    chart_->changed();
}

void LineSeries::setSeriesColor(const QColor& c) {
    color_ = c;
    chart_->changed();
}

void LineSeries::reserve(std::size_t n) {
    if (wide_)
        wideValues_.reserve(n);
    else
        narrowValues_.reserve(n);
    summary_.reserve(n);
}

} // namespace lumetra::platform
