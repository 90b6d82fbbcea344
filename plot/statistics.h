#pragma once

// The readings plotted since the last Clear and their running statistics, as plain functions:
// each reading updates them, and they are never recomputed from the series. Nothing here needs
// a window.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumetra {

// The lowest reading starts here, so that it stays 10000 while every reading lies above it.
inline constexpr std::int32_t MinValueAtStart = 10000;

// The part of the plot state that start-up and Clear reset.
struct RunStatistics {
    std::int32_t CurValue = 0; // the last plotted reading
    std::int32_t SampleNo = 0; // readings plotted, and the index of the next playback entry
    std::int32_t MinValue = MinValueAtStart;
    std::int32_t MaxValue = 0;
    // 64 bits hold the sum of any number of readings that SampleNo can count, so the average
    // is right however long the run.
    std::int64_t ValueSum = 0;
};

// Back to the values of start-up and Clear.
void resetStatistics(RunStatistics& s);

// Takes one reading into the running maximum, minimum and sum.
inline void account(RunStatistics& s, std::int32_t value) {
    if (value > s.MaxValue)
        s.MaxValue = value;
    if (value < s.MinValue)
        s.MinValue = value;
    s.ValueSum += value;
}

// A tick's reading: the playback entry, or with none (the list is used up) the last reading
// once more, raised to 0 when negative. It becomes CurValue and is counted and accounted.
std::int32_t takeReading(RunStatistics& s, std::optional<std::int32_t> entry);

// A period's values from a port, each plotted: each value plus the shift, held to the 32-bit
// range and raised to 0 when negative, in place; each is counted and accounted, and the last
// becomes CurValue. Nothing for n == 0.
void takeReadings(RunStatistics& s, std::int32_t* values, std::size_t n, std::int32_t shift);

// Sum over count in double precision, to the nearest integer with ties to even; 0 for no
// readings.
std::int64_t roundedAverage(std::int64_t sum, std::int32_t count);

// A period's reading from a port: the mean of the values that arrived (sum over count,
// truncated toward zero) plus the shift, held to the 32-bit range; nothing when none arrived,
// so that the last reading is plotted again.
std::optional<std::int32_t> periodReading(std::int64_t sum, std::int64_t count, std::int32_t shift);

// The texts of the statistics labels.
QString maxCaption(const RunStatistics& s);
QString minCaption(const RunStatistics& s);
QString avgCaption(const RunStatistics& s);

} // namespace lumetra
