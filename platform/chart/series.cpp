#include "platform/chart/series.h"

#include "platform/chart/chart.h"

namespace lumetra::platform {

void LineSeries::add(std::int32_t value) {
    values_.push_back(value);
    summary_.add(value);
    chart_->changed();
}

std::int32_t* LineSeries::beginAppend(std::size_t n) {
    values_.reserve(values_.size() + n);
    summary_.prepareAppend(n);
    return values_.data() + values_.size();
}

void LineSeries::summarizeRoom(std::size_t first, std::size_t n) {
    summary_.digest(values_.data() + values_.size(), first, n);
}

void LineSeries::endAppend(std::size_t filled) {
    if (filled == 0)
        return;
    const std::size_t at = values_.size();
    values_.extend(filled); // the room that beginAppend() gave: already filled
    summary_.append(values_.data() + at, filled);
    chart_->changed();
}

void LineSeries::clear() {
    values_.clear();
    summary_.clear();
    chart_->changed();
}

void LineSeries::setSeriesColor(const QColor& c) {
    color_ = c;
    chart_->changed();
}

void LineSeries::reserve(std::size_t n) {
    values_.reserve(n);
    summary_.reserve(n);
}

} // namespace lumetra::platform
