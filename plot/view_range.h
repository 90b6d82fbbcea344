#pragma once

// The rules that set the chart's axis ranges, as plain functions of the plot state: which range
// each rule shows and in which order it sets the two ends. Nothing here needs a window; the
// handlers in navigation.cpp and playback.cpp read the chart, call these and apply the result.

#include <cstdint>
#include <optional>

namespace lumetra {

// The start window's right end: positions 0 to 600, the first 601 readings.
inline constexpr std::int32_t StartWindowMax = 600;
// The readings that the start window and the newest window show.
inline constexpr std::int32_t WindowReadings = StartWindowMax + 1;

// One axis' range.
struct AxisRange {
    double min = 0;
    double max = 0;
    bool operator==(const AxisRange&) const = default;
};

// The chart refuses a minimum above the current maximum and a maximum below the current
// minimum, so the end that is set first decides which ranges can be reached.
enum class FirstEnd { Minimum, Maximum };

struct RangeSetting {
    AxisRange range;
    FirstEnd first = FirstEnd::Minimum;
    bool operator==(const RangeSetting&) const = default;
};

// Positions 0 to 600.
AxisRange startWindow();
// The newest 601 readings, the newest one at the right edge.
AxisRange newestWindow(std::int32_t sampleNo);
// Every reading, and one empty position at the right.
AxisRange wholeSeriesView(std::int32_t sampleNo);
// Values 0 to YMax.
AxisRange valueRange(std::int32_t yMax);

// A range that does not depend on where the view was (the start window, the value axis, the
// scroll guard's resets, Load data): its ends are set in the order that the chart cannot
// refuse, the maximum first when the new minimum lies above the current maximum. Only a target
// whose minimum lies above its maximum (a negative YMax) is refused.
RangeSetting fixedRange(AxisRange current, AxisRange target);

// End and Load data show the newest window from this many readings on.
bool showsNewestWindow(std::int32_t sampleNo);

// End: the newest window, maximum first; nothing below 600 readings. Refused when the view lies
// past the newest reading, which the user can see happen.
std::optional<RangeSetting> endRange(std::int32_t sampleNo);

// One step of the double-click toggle between the whole series (panning off) and the newest
// window (panning on); nothing during a run or with 600 readings or fewer. The whole-series
// view is set minimum first, the newest window maximum first, as End does.
struct ToggleStep {
    bool viewToggle;
    RangeSetting bottom;
    bool panning;
    bool operator==(const ToggleStep&) const = default;
};
std::optional<ToggleStep> toggleStep(bool runActive, std::int32_t sampleNo, bool viewToggle);

// The scroll guard for one axis: once a pan step shows a position or value below 0, the axis
// returns to home, whatever its width was.
std::optional<RangeSetting> guardReset(AxisRange current, AxisRange home);

// How far the tick moves the bottom axis (maximum axisMax) after appending n readings at
// positions first, first + 1, ...: one position for each reading that lies beyond the maximum
// as the axis stands when it comes, as n ticks of one reading would.
std::int64_t scrollSteps(double axisMax, std::int64_t first, std::int64_t n);

// The top of the value axis fitted to the readings in view, whose greatest is maxInView: the
// first value above it that the spin button reaches from yMax in steps of 100, within its
// 100..10000.
std::int32_t fittedYMax(std::int32_t yMax, std::int32_t maxInView);

// YMax one step of 100 up or down, clamped to 100..10000. The clamp tests the new value, so a
// YMax outside the range (from a hand-edited settings file) comes into it at the first click.
std::int32_t yMaxUp(std::int32_t yMax);
std::int32_t yMaxDown(std::int32_t yMax);

} // namespace lumetra
