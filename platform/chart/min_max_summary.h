#pragma once

#include "platform/chart/growing_array.h"
#include "platform/io/int_width.h"
#include "platform/io/reported_runs.h"

#include <cstddef>
#include <cstdint>
#include <variant>

namespace lumetra::platform {

// Minimum and maximum of readings over fixed blocks, with where in its block each first
// occurs, kept up to date while readings are appended; the extremes of any index range, with
// where each first occurs, then cost O(range / 4096 + 256) simple steps, and no more than a
// few of the readings' cache lines. Memory: 10 bytes per 64 readings plus 10 per 4096, under
// 0.16 bytes per reading.
class MinMaxSummary {
public:
    static constexpr std::size_t kFineBlock = 64;
    static constexpr std::size_t kCoarseBlock = 4096;

    struct Extremes {
        std::int32_t min;
        std::int32_t max;
        std::size_t minIndex; // first occurrence of min
        std::size_t maxIndex; // first occurrence of max
    };

    // Takes the reading that was just stored at position count(); O(1).
    void add(std::int32_t value);
    // Takes the n readings just stored at positions count() .. count() + n - 1, as n calls of
    // add() would, but whole blocks at a time.
    void append(IntValues values, std::size_t n);
    void clear();
    void reserve(std::size_t readings);
    std::size_t count() const { return count_; }

    // For n readings that a loader stores on several threads before their append(): makes
    // room for their blocks, so that digest() can take parts of them on the threads that stored
    // them, while those readings are still in the processor's cache. The append() at count()
    // that follows then takes the blocks digested whole instead of reading their readings
    // again. Any other change first drops what was digested.
    void prepareAppend(std::size_t n);
    // Digests the whole fine blocks among values[first, first + n), values[0] being the reading
    // for position count(). Any thread; the parts digested must not overlap.
    void digest(IntValues values, std::size_t first, std::size_t n);

    // Extremes of values[begin, end); begin < end <= count(). values are the readings that
    // were passed to add(), in order.
    Extremes extremes(IntValues values, std::size_t begin, std::size_t end) const;
    // Asks the processor to fetch what extremes(values, begin, end) will read, so that a
    // caller going through many ranges has the next ones' memory on its way while it works on
    // this one. Changes nothing.
    void prefetch(IntValues values, std::size_t begin, std::size_t end) const;
    // Extremes of all readings; count() > 0.
    std::int32_t overallMin() const { return overallMin_; }
    std::int32_t overallMax() const { return overallMax_; }

    std::size_t memoryBytes() const;

private:
    // One level of blocks, as parallel arrays so that scans over them vectorise. Where in its
    // block each extreme first lies: a reading's offset in a fine block, a fine block's in a
    // coarse one. A query then reads no block's contents to find it, which on a long series
    // would be a cache miss each.
    struct Level {
        GrowingArray<std::int32_t> min, max;
        GrowingArray<std::uint8_t> minAt, maxAt;
        // The extremes low and high of readings at offset on within the block, which first
        // lie at lowAt and highAt; offset 0 opens the next block.
        void add(std::size_t offset, std::int32_t low, std::int32_t high, std::uint8_t lowAt,
                 std::uint8_t highAt);
        void clear();
        void reserve(std::size_t blocks);
        std::size_t memoryBytes() const;
    };

    // Whole fine blocks of readings at count(), which is a multiple of kFineBlock; those that
    // digest() took already hold their extremes in fine_'s room.
    void addFineBlocks(IntValues values, std::size_t blocks);
    template <class T>
    Extremes extremesOf(const T* values, std::size_t begin, std::size_t end) const;
    void takeFineBlock(std::size_t block);
    void take(std::int32_t value); // add() without dropping what was digested
    void dropDigested();

    Level fine_, coarse_;
    std::int32_t overallMin_ = 0, overallMax_ = 0;
    std::size_t count_ = 0;

    // What digest() took: fine block index ranges, in fine_'s room beyond its size, for the
    // append at preparedAt_.
    std::size_t preparedAt_ = 0;
    bool prepared_ = false;
    ReportedRuns<std::monostate> digested_;
};

} // namespace lumetra::platform
