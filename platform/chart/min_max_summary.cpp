#include "platform/chart/min_max_summary.h"

#include <algorithm>

namespace lumetra::platform {

namespace {

constexpr std::size_t kFinePerCoarse = MinMaxSummary::kCoarseBlock / MinMaxSummary::kFineBlock;

// Extremes of a short run by a plain scan; strict comparisons keep the first occurrence.
template <class T>
MinMaxSummary::Extremes scan(const T* values, std::size_t begin, std::size_t end) {
    MinMaxSummary::Extremes e{values[begin], values[begin], begin, begin};
    for (std::size_t i = begin + 1; i < end; ++i) {
        if (values[i] < e.min) {
            e.min = values[i];
            e.minIndex = i;
        }
        if (values[i] > e.max) {
            e.max = values[i];
            e.maxIndex = i;
        }
    }
    return e;
}

template <class T>
std::size_t firstIndexOf(const T* values, std::size_t begin, std::size_t end, std::int32_t v) {
    return std::size_t(std::find(values + begin, values + end, v) - values);
}

} // namespace

void MinMaxSummary::Level::add(std::size_t offset, std::int32_t low, std::int32_t high,
                               std::uint8_t lowAt, std::uint8_t highAt) {
    if (offset == 0) {
        min.push_back(low);
        max.push_back(high);
        minAt.push_back(lowAt);
        maxAt.push_back(highAt);
        return;
    }
    // Strictly: the first occurrence stays.
    if (low < min.back()) {
        min.back() = low;
        minAt.back() = lowAt;
    }
    if (high > max.back()) {
        max.back() = high;
        maxAt.back() = highAt;
    }
}

void MinMaxSummary::Level::clear() {
    min.clear();
    max.clear();
    minAt.clear();
    maxAt.clear();
}

void MinMaxSummary::Level::reserve(std::size_t blocks) {
    min.reserve(blocks);
    max.reserve(blocks);
    minAt.reserve(blocks);
    maxAt.reserve(blocks);
}

std::size_t MinMaxSummary::Level::memoryBytes() const {
    return (min.capacity() + max.capacity()) * sizeof(std::int32_t) + minAt.capacity() +
           maxAt.capacity();
}

void MinMaxSummary::add(std::int32_t value) {
    prepared_ = false;
    take(value);
}

void MinMaxSummary::take(std::int32_t value) {
    const auto inFine = static_cast<std::uint8_t>(count_ % kFineBlock);
    const auto fineInCoarse = static_cast<std::uint8_t>(count_ % kCoarseBlock / kFineBlock);
    fine_.add(count_ % kFineBlock, value, value, inFine, inFine);
    coarse_.add(count_ % kCoarseBlock, value, value, fineInCoarse, fineInCoarse);
    if (count_ == 0)
        overallMin_ = overallMax_ = value;
    overallMin_ = std::min(overallMin_, value);
    overallMax_ = std::max(overallMax_, value);
    ++count_;
}

namespace {

// Plain loops that the compiler turns into vector code. The x86-64 baseline (SSE2) has no
// vector minimum or maximum of signed 32-bit integers, so an AVX2 copy of the function is built
// as well, and the one that the processor can run is picked when the program starts.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) &&                                \
    !defined(LUMETRA_NO_MULTIVERSION)
#define LUMETRA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LUMETRA_VECTOR_CLONES
#endif

// The extremes of each run of 64: the smallest of lows and the greatest of highs over it. Both
// levels go up by 64, so one function makes fine blocks from readings (lows and highs the
// same readings) and coarse blocks from fine ones.
constexpr std::size_t kRun = MinMaxSummary::kFineBlock;
static_assert(kFinePerCoarse == kRun);

LUMETRA_VECTOR_CLONES
void runExtremes(const std::int32_t* lows, const std::int32_t* highs, std::size_t runs,
                 std::int32_t* mins, std::int32_t* maxs) {
    for (std::size_t r = 0; r < runs; ++r, lows += kRun, highs += kRun) {
        std::int32_t lo = lows[0], hi = highs[0];
        for (std::size_t i = 1; i < kRun; ++i) {
            lo = std::min(lo, lows[i]);
            hi = std::max(hi, highs[i]);
        }
        mins[r] = lo;
        maxs[r] = hi;
    }
}

void blockExtremes(const std::int32_t* values, std::size_t blocks, std::int32_t* mins,
                   std::int32_t* maxs) {
    runExtremes(values, values, blocks, mins, maxs);
}

// The same for 16-bit readings (whose vector minimum and maximum need SSE4.1 or AVX2).
LUMETRA_VECTOR_CLONES
void blockExtremes(const std::uint16_t* values, std::size_t blocks, std::int32_t* mins,
                   std::int32_t* maxs) {
    for (std::size_t r = 0; r < blocks; ++r, values += kRun) {
        std::uint16_t lo = values[0], hi = values[0];
        for (std::size_t i = 1; i < kRun; ++i) {
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
        }
        mins[r] = lo;
        maxs[r] = hi;
    }
}

template <class T> std::int32_t minOf(const T* v, std::size_t from, std::size_t to) {
    T m = v[from];
    for (std::size_t i = from + 1; i < to; ++i)
        m = std::min(m, v[i]);
    return m;
}

template <class T> std::int32_t maxOf(const T* v, std::size_t from, std::size_t to) {
    T m = v[from];
    for (std::size_t i = from + 1; i < to; ++i)
        m = std::max(m, v[i]);
    return m;
}

// Where in each run of 64 its extremes (mins[r], maxs[r]) first lie. The run was just
// scanned for them: it is in the cache.
template <class T>
void runFirsts(const T* lows, const T* highs, std::size_t runs, const std::int32_t* mins,
               const std::int32_t* maxs, std::uint8_t* minAt, std::uint8_t* maxAt) {
    for (std::size_t r = 0; r < runs; ++r, lows += kRun, highs += kRun) {
        minAt[r] = static_cast<std::uint8_t>(std::find(lows, lows + kRun, mins[r]) - lows);
        maxAt[r] = static_cast<std::uint8_t>(std::find(highs, highs + kRun, maxs[r]) - highs);
    }
}

// The extremes of whole fine blocks of readings, and where they lie, into a level's arrays
// from block `at` on.
template <class T>
void summarizeBlocks(const T* values, std::size_t blocks, std::int32_t* mins, std::int32_t* maxs,
                     std::uint8_t* minAt, std::uint8_t* maxAt) {
    blockExtremes(values, blocks, mins, maxs);
    runFirsts(values, values, blocks, mins, maxs, minAt, maxAt);
}

} // namespace

void MinMaxSummary::prepareAppend(std::size_t n) {
    dropDigested();
    fine_.reserve((count_ + n) / kFineBlock + 1);
    preparedAt_ = count_;
    prepared_ = true;
}

void MinMaxSummary::digest(IntValues values, std::size_t first, std::size_t n) {
    const std::size_t from = (preparedAt_ + first + kFineBlock - 1) / kFineBlock;
    const std::size_t to = (preparedAt_ + first + n) / kFineBlock;
    if (!prepared_ || from >= to || to > fine_.min.capacity() || to > fine_.minAt.capacity() ||
        to > fine_.maxAt.capacity())
        return;
    values.visit([&](const auto* v) {
        summarizeBlocks(v + (from * kFineBlock - preparedAt_), to - from, fine_.min.data() + from,
                        fine_.max.data() + from, fine_.minAt.data() + from,
                        fine_.maxAt.data() + from);
    });
    digested_.report(from, to, {});
}

void MinMaxSummary::dropDigested() {
    prepared_ = false;
    digested_.clear();
}

void MinMaxSummary::append(IntValues values, std::size_t n) {
    if (prepared_ && preparedAt_ != count_)
        dropDigested();
    std::size_t i = 0;
    for (; i < n && count_ % kFineBlock != 0; ++i)
        take(values[i]);
    if (const std::size_t blocks = (n - i) / kFineBlock; blocks > 0) {
        addFineBlocks(values + i, blocks);
        i += blocks * kFineBlock;
    }
    for (; i < n; ++i)
        take(values[i]);
    dropDigested();
}

void MinMaxSummary::addFineBlocks(IntValues values, std::size_t blocks) {
    const std::size_t first = fine_.min.size();
    std::int32_t* const mins = fine_.min.extend(blocks);
    std::int32_t* const maxs = fine_.max.extend(blocks);
    std::uint8_t* const minAt = fine_.minAt.extend(blocks);
    std::uint8_t* const maxAt = fine_.maxAt.extend(blocks);
    // The blocks that digest() did not take, in the gaps between those it took.
    digested_.walk(
        first, first + blocks,
        [&](std::size_t from, std::size_t to) {
            values.visit([&](const auto* v) {
                summarizeBlocks(v + (from - first) * kFineBlock, to - from, mins + (from - first),
                                maxs + (from - first), minAt + (from - first),
                                maxAt + (from - first));
            });
        },
        [](std::monostate) {});

    // The coarse blocks and the overall extremes from the fine ones: the open coarse block a
    // fine block at a time, then whole coarse blocks at once.
    std::size_t b = first;
    const std::size_t end = first + blocks;
    for (; b < end && count_ % kCoarseBlock != 0; ++b)
        takeFineBlock(b);
    if (const std::size_t whole = (end - b) / kFinePerCoarse; whole > 0) {
        std::int32_t* const lows = coarse_.min.extend(whole);
        std::int32_t* const highs = coarse_.max.extend(whole);
        runExtremes(fine_.min.data() + b, fine_.max.data() + b, whole, lows, highs);
        runFirsts(fine_.min.data() + b, fine_.max.data() + b, whole, lows, highs,
                  coarse_.minAt.extend(whole), coarse_.maxAt.extend(whole));
        const std::int32_t low = minOf(lows, 0, whole), high = maxOf(highs, 0, whole);
        overallMin_ = count_ == 0 ? low : std::min(overallMin_, low);
        overallMax_ = count_ == 0 ? high : std::max(overallMax_, high);
        count_ += whole * kCoarseBlock;
        b += whole * kFinePerCoarse;
    }
    for (; b < end; ++b)
        takeFineBlock(b);
}

void MinMaxSummary::takeFineBlock(std::size_t block) {
    const std::int32_t low = fine_.min[block], high = fine_.max[block];
    const auto inCoarse = static_cast<std::uint8_t>(count_ % kCoarseBlock / kFineBlock);
    coarse_.add(count_ % kCoarseBlock, low, high, inCoarse, inCoarse);
    if (count_ == 0)
        overallMin_ = low, overallMax_ = high;
    overallMin_ = std::min(overallMin_, low);
    overallMax_ = std::max(overallMax_, high);
    count_ += kFineBlock;
}

void MinMaxSummary::clear() {
    dropDigested();
    fine_.clear();
    coarse_.clear();
    overallMin_ = overallMax_ = 0;
    count_ = 0;
}

void MinMaxSummary::reserve(std::size_t readings) {
    fine_.reserve(readings / kFineBlock + 1);
    coarse_.reserve(readings / kCoarseBlock + 1);
}

std::size_t MinMaxSummary::memoryBytes() const {
    return fine_.memoryBytes() + coarse_.memoryBytes();
}

namespace {
// Every cache line of [p, p + bytes).
inline void prefetchBytes(const void* p, std::size_t bytes) {
    const char* const first = static_cast<const char*>(p);
    for (std::size_t at = 0; at < bytes; at += 64)
        __builtin_prefetch(first + at);
}
} // namespace

void MinMaxSummary::prefetch(IntValues values, std::size_t begin, std::size_t end) const {
    if (begin >= end || end > count_)
        return;
    const std::size_t fineBegin = (begin + kFineBlock - 1) / kFineBlock;
    const std::size_t fineEnd = end / kFineBlock;
    const std::size_t width = values.narrow ? sizeof(std::uint16_t) : sizeof(std::int32_t);
    const char* const readings =
        values.narrow ? static_cast<const char*>(static_cast<const void*>(values.narrow))
                      : static_cast<const char*>(static_cast<const void*>(values.wide));
    // The readings at both ends, and the fine blocks from each end to the coarse ones.
    prefetchBytes(readings + begin * width,
                  (std::min(end, fineBegin * kFineBlock) - begin) * width);
    if (fineEnd > fineBegin) {
        prefetchBytes(readings + fineEnd * kFineBlock * width,
                      (end - fineEnd * kFineBlock) * width);
        const std::size_t headEnd =
            std::min(fineEnd, (fineBegin + kFinePerCoarse - 1) / kFinePerCoarse * kFinePerCoarse);
        const std::size_t tailBegin = std::max(headEnd, fineEnd / kFinePerCoarse * kFinePerCoarse);
        for (const auto& [from, to] :
             {std::pair{fineBegin, headEnd}, std::pair{tailBegin, fineEnd}}) {
            if (from >= to)
                continue;
            prefetchBytes(fine_.min.data() + from, (to - from) * sizeof(std::int32_t));
            prefetchBytes(fine_.max.data() + from, (to - from) * sizeof(std::int32_t));
            prefetchBytes(fine_.minAt.data() + from, to - from);
            prefetchBytes(fine_.maxAt.data() + from, to - from);
        }
    }
}

MinMaxSummary::Extremes MinMaxSummary::extremes(IntValues values, std::size_t begin,
                                                std::size_t end) const {
    return values.visit([&](const auto* v) { return extremesOf(v, begin, end); });
}

template <class T>
MinMaxSummary::Extremes MinMaxSummary::extremesOf(const T* values, std::size_t begin,
                                                  std::size_t end) const {
    const std::size_t fineBegin = (begin + kFineBlock - 1) / kFineBlock;
    const std::size_t fineEnd = end / kFineBlock;
    if (fineEnd <= fineBegin + 1)
        return scan(values, begin, end);

    // The range in pieces, in index order: single readings up to the first whole fine block,
    // whole fine blocks up to the first whole coarse block, whole coarse blocks, fine blocks,
    // single readings. First each piece's extremes; then, in the first piece that holds an
    // extreme, its first occurrence, narrowed down from coarse block to fine block to reading.
    struct Piece {
        const Level* level; // null: single readings
        std::size_t from, to;
        std::int32_t min, max;
    };
    std::size_t coarseBegin = (fineBegin + kFinePerCoarse - 1) / kFinePerCoarse;
    std::size_t coarseEnd = fineEnd / kFinePerCoarse;
    const bool anyCoarse = coarseEnd > coarseBegin;
    if (!anyCoarse)
        coarseBegin = coarseEnd = 0; // fine blocks throughout
    const std::size_t fineMid = anyCoarse ? coarseBegin * kFinePerCoarse : fineEnd;
    const std::size_t fineResume = anyCoarse ? coarseEnd * kFinePerCoarse : fineEnd;
    Piece pieces[] = {
        {nullptr, begin, fineBegin * kFineBlock, 0, 0}, // readings before the first fine block
        {&fine_, fineBegin, fineMid, 0, 0},             // fine blocks up to the first coarse one
        {&coarse_, coarseBegin, coarseEnd, 0, 0},       // whole coarse blocks
        {&fine_, fineResume, fineEnd, 0, 0},            // fine blocks after them
        {nullptr, fineEnd * kFineBlock, end, 0, 0},     // readings after the last fine block
    };
    bool have = false;
    std::int32_t lo = 0, hi = 0;
    for (Piece& p : pieces) {
        if (p.from >= p.to)
            continue;
        p.min = p.level ? minOf(p.level->min.data(), p.from, p.to) : minOf(values, p.from, p.to);
        p.max = p.level ? maxOf(p.level->max.data(), p.from, p.to) : maxOf(values, p.from, p.to);
        lo = have ? std::min(lo, p.min) : p.min;
        hi = have ? std::max(hi, p.max) : p.max;
        have = true;
    }

    auto firstOf = [&](std::int32_t v, bool wantMin) -> std::size_t {
        for (const Piece& p : pieces) {
            if (p.from >= p.to || (wantMin ? p.min : p.max) != v)
                continue;
            if (!p.level)
                return firstIndexOf(values, p.from, p.to, v);
            const std::int32_t* ends = (wantMin ? p.level->min : p.level->max).data();
            std::size_t block = firstIndexOf(ends, p.from, p.to, v);
            if (p.level == &coarse_)
                block = block * kFinePerCoarse + (wantMin ? coarse_.minAt : coarse_.maxAt)[block];
            return block * kFineBlock + (wantMin ? fine_.minAt : fine_.maxAt)[block];
        }
        return begin; // not reached: lo and hi were taken from the pieces
    };
    return {lo, hi, firstOf(lo, true), firstOf(hi, false)};
}

} // namespace lumetra::platform
