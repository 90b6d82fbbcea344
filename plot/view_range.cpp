#include "plot/view_range.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {
constexpr std::int32_t YMaxStep = 100;
constexpr std::int32_t YMaxLow = 100;
constexpr std::int32_t YMaxHigh = 10000;
} // namespace

AxisRange startWindow() {
    return {0, StartWindowMax};
}

AxisRange newestWindow(std::int32_t sampleNo) {
    return {double(sampleNo) - WindowReadings, double(sampleNo) - 1};
}

AxisRange wholeSeriesView(std::int32_t sampleNo) {
    return {0, double(sampleNo)};
}

AxisRange valueRange(std::int32_t yMax) {
    return {0, double(yMax)};
}

RangeSetting fixedRange(AxisRange current, AxisRange target) {
    return {target, target.min > current.max ? FirstEnd::Maximum : FirstEnd::Minimum};
}

bool showsNewestWindow(std::int32_t sampleNo) {
    return sampleNo >= StartWindowMax;
}

std::optional<RangeSetting> endRange(std::int32_t sampleNo) {
    if (!showsNewestWindow(sampleNo))
        return std::nullopt;
    return RangeSetting{newestWindow(sampleNo), FirstEnd::Maximum};
}

std::optional<ToggleStep> toggleStep(bool runActive, std::int32_t sampleNo, bool viewToggle) {
    // At 600 End already acts; the toggle needs at least 601 readings.
    if (runActive || sampleNo <= StartWindowMax)
        return std::nullopt;
    if (!viewToggle)
        return ToggleStep{true, {wholeSeriesView(sampleNo), FirstEnd::Minimum}, false};
    return ToggleStep{false, {newestWindow(sampleNo), FirstEnd::Maximum}, true};
}

std::optional<RangeSetting> guardReset(AxisRange current, AxisRange home) {
    if (!(current.min < 0))
        return std::nullopt;
    return fixedRange(current, home);
}

std::int64_t scrollSteps(double axisMax, std::int64_t first, std::int64_t n) {
    const double beyond = std::ceil(double(first + n - 1) - axisMax);
    if (n <= 0 || !(beyond > 0))
        return 0;
    return beyond >= double(n) ? n : std::int64_t(beyond);
}

std::int32_t fittedYMax(std::int32_t yMax, std::int32_t maxInView) {
    // The whole steps from yMax to maxInView, rounded down, and one more.
    const std::int64_t apart = std::int64_t(maxInView) - yMax;
    const std::int64_t steps =
        (apart >= 0 ? apart / YMaxStep : -((-apart + YMaxStep - 1) / YMaxStep)) + 1;
    return std::int32_t(std::clamp<std::int64_t>(yMax + steps * YMaxStep, YMaxLow, YMaxHigh));
}

// The step is taken in 64 bits, so that a YMax next to the 32-bit limits is clamped rather than
// wrapped round to the other end; the clamped value always fits.
std::int32_t yMaxUp(std::int32_t yMax) {
    return std::int32_t(std::min<std::int64_t>(std::int64_t(yMax) + YMaxStep, YMaxHigh));
}

std::int32_t yMaxDown(std::int32_t yMax) {
    return std::int32_t(std::max<std::int64_t>(std::int64_t(yMax) - YMaxStep, YMaxLow));
}

} // namespace lumetra
