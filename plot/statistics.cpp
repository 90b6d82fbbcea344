/*
 * Folds plotted readings into one RunStatistics, either singly or as a block, and formats its
 * figures for the labels. Both ways in pass each stored value through account() and raise SampleNo
 * by the same number, because avgCaption() divides ValueSum by SampleNo. periodReading() touches
 * no state; its result becomes a reading through takeReading().
 */
#include "plot/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {

void resetStatistics(RunStatistics& s) {
    s = RunStatistics{};
}

std::int32_t takeReading(RunStatistics& s, std::optional<std::int32_t> entry) {
    if (entry)
        s.CurValue = *entry;
    // Also catches a negative mean from periodReading(), which clamps only to the 32-bit range.
    if (s.CurValue < 0)
        s.CurValue = 0;
    ++s.SampleNo;
    account(s, s.CurValue);
    return s.CurValue;
}

void takeReadings(RunStatistics& s, std::int32_t* values, std::size_t n, std::int32_t shift) {
    for (std::size_t i = 0; i < n; ++i) {
        // Widened before adding: 2147483647 with shift 1 is held at 2147483647 instead of
        // overflowing.
        const std::int64_t shifted = std::int64_t{values[i]} + shift;
        const auto value = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(shifted, 0, std::numeric_limits<std::int32_t>::max()));
        values[i] = value;
        account(s, value);
    }
    // An empty block keeps the previous CurValue; values[n - 1] would lie outside the array.
    if (n == 0)
        return;
    s.CurValue = values[n - 1];
    s.SampleNo += static_cast<std::int32_t>(n);
}

std::int64_t roundedAverage(std::int64_t sum, std::int32_t count) {
    // After a reset this avoids 0.0 / 0.0, whose NaN has no integer value. Otherwise 5 over 2
    // gives 2, and 7 over 2 gives 4.
    if (count == 0)
        return 0;
    // nearbyint follows the default rounding mode: to nearest, ties to even.
    return static_cast<std::int64_t>(std::nearbyint(double(sum) / double(count)));
}

std::optional<std::int32_t> periodReading(std::int64_t sum, std::int64_t count,
                                          std::int32_t shift) {
    if (count <= 0)
        return std::nullopt;
    // A mean of 32-bit readings lies in their range, so adding the shift cannot overflow.
    const std::int64_t value = sum / count + shift;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

QString maxCaption(const RunStatistics& s) {
    return QStringLiteral("max: ") + QString::number(s.MaxValue);
}

QString minCaption(const RunStatistics& s) {
    return QStringLiteral("min: ") + QString::number(s.MinValue);
}

QString avgCaption(const RunStatistics& s) {
    return QStringLiteral("avg: ") + QString::number(roundedAverage(s.ValueSum, s.SampleNo));
}

} // namespace lumetra
