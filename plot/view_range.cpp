#include "plot/view_range.h"

#include <algorithm>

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

// The step is taken in 64 bits, so that a YMax next to the 32-bit limits is clamped rather than
// wrapped round to the other end; the clamped value always fits.
std::int32_t yMaxUp(std::int32_t yMax) {
    return std::int32_t(std::min<std::int64_t>(std::int64_t(yMax) + YMaxStep, YMaxHigh));
}

std::int32_t yMaxDown(std::int32_t yMax) {
    return std::int32_t(std::max<std::int64_t>(std::int64_t(yMax) - YMaxStep, YMaxLow));
}

} // namespace lumetra
