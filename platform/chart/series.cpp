#include "platform/chart/series.h"

#include "platform/chart/chart.h"

namespace lumetra::platform {

void LineSeries::add(std::int32_t value) {
    values_.push_back(value);
    summary_.add(value);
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
