#pragma once

// The view-range rules applied to the chart's axes.

#include "plot/view_range.h"

namespace lumetra::platform {
class ChartAxis;
}

namespace lumetra {

AxisRange rangeOf(const platform::ChartAxis& axis);

// Sets the two ends in the setting's order. A refused end throws; an end set before it stays.
void apply(platform::ChartAxis& axis, const RangeSetting& setting);

// Sets a range that does not depend on where the view was (fixedRange()).
void setFixedRange(platform::ChartAxis& axis, AxisRange target);

} // namespace lumetra
