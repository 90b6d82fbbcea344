/*
 * Reads an axis's ends as a range and writes ranges back one end at a time.
 */
#include "plot/chart_view.h"

#include "platform/chart/chart.h"

namespace lumetra {

AxisRange rangeOf(const platform::ChartAxis& axis) {
    return {axis.minimum(), axis.maximum()};
}

void apply(platform::ChartAxis& axis, const RangeSetting& setting) {
    // Going from 0..10 to 20..30, maximum first passes through 0..30; minimum first would pass
    // through 20..10.
    if (setting.first == FirstEnd::Maximum) {
        axis.setMaximum(setting.range.max);
        axis.setMinimum(setting.range.min);
    } else {
        axis.setMinimum(setting.range.min);
        axis.setMaximum(setting.range.max);
    }
}

void setFixedRange(platform::ChartAxis& axis, AxisRange target) {
    apply(axis, fixedRange(rangeOf(axis), target));
}

} // namespace lumetra
