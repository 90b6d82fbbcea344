#include "platform/chart/decimate.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace lumetra::platform {

namespace {

constexpr std::size_t kFinePerCoarse = MinMaxSummary::kCoarseBlock / MinMaxSummary::kFineBlock;

// Extremes of a short run by a plain scan; strict comparisons keep the first occurrence.
MinMaxSummary::Extremes scan(const std::int32_t* values, std::size_t begin, std::size_t end) {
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

std::size_t firstIndexOf(const std::int32_t* values, std::size_t begin, std::size_t end,
                         std::int32_t v) {
    return std::size_t(std::find(values + begin, values + end, v) - values);
}

} // namespace

void MinMaxSummary::Level::add(std::size_t offset, std::int32_t low, std::int32_t high) {
    if (offset == 0) {
        min.push_back(low);
        max.push_back(high);
        return;
    }
    min.back() = std::min(min.back(), low);
    max.back() = std::max(max.back(), high);
}

void MinMaxSummary::Level::clear() {
    min.clear();
    max.clear();
}

void MinMaxSummary::Level::reserve(std::size_t blocks) {
    min.reserve(blocks);
    max.reserve(blocks);
}

std::size_t MinMaxSummary::Level::memoryBytes() const {
    return (min.capacity() + max.capacity()) * sizeof(std::int32_t);
}

void MinMaxSummary::add(std::int32_t value) {
    fine_.add(count_ % kFineBlock, value, value);
    coarse_.add(count_ % kCoarseBlock, value, value);
    if (count_ == 0)
        overallMin_ = overallMax_ = value;
    overallMin_ = std::min(overallMin_, value);
    overallMax_ = std::max(overallMax_, value);
    ++count_;
}

namespace {

// Plain loops that the compiler turns into vector code; where the processor has wider vector
// instructions than the baseline (a signed 32-bit minimum, for one), a version built for them
// is chosen when the program starts.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define LUMETRA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LUMETRA_VECTOR_CLONES
#endif

LUMETRA_VECTOR_CLONES
void blockExtremes(const std::int32_t* values, std::size_t blocks, std::int32_t* mins,
                   std::int32_t* maxs) {
    constexpr std::size_t n = MinMaxSummary::kFineBlock;
    for (std::size_t b = 0; b < blocks; ++b, values += n) {
        std::int32_t lo = values[0], hi = values[0];
        for (std::size_t i = 1; i < n; ++i) {
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
        }
        mins[b] = lo;
        maxs[b] = hi;
    }
}

std::int32_t minOf(const std::int32_t* v, std::size_t from, std::size_t to) {
    std::int32_t m = v[from];
    for (std::size_t i = from + 1; i < to; ++i)
        m = std::min(m, v[i]);
    return m;
}

std::int32_t maxOf(const std::int32_t* v, std::size_t from, std::size_t to) {
    std::int32_t m = v[from];
    for (std::size_t i = from + 1; i < to; ++i)
        m = std::max(m, v[i]);
    return m;
}

} // namespace

void MinMaxSummary::append(const std::int32_t* values, std::size_t n) {
    std::size_t i = 0;
    for (; i < n && count_ % kFineBlock != 0; ++i)
        add(values[i]);
    if (const std::size_t blocks = (n - i) / kFineBlock; blocks > 0) {
        addFineBlocks(values + i, blocks);
        i += blocks * kFineBlock;
    }
    for (; i < n; ++i)
        add(values[i]);
}

void MinMaxSummary::addFineBlocks(const std::int32_t* values, std::size_t blocks) {
    const std::size_t first = fine_.min.size();
    blockExtremes(values, blocks, fine_.min.extend(blocks), fine_.max.extend(blocks));
    for (std::size_t b = first; b < first + blocks; ++b) {
        const std::int32_t low = fine_.min[b], high = fine_.max[b];
        coarse_.add(count_ % kCoarseBlock, low, high);
        if (count_ == 0)
            overallMin_ = low, overallMax_ = high;
        overallMin_ = std::min(overallMin_, low);
        overallMax_ = std::max(overallMax_, high);
        count_ += kFineBlock;
    }
}

void MinMaxSummary::clear() {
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

MinMaxSummary::Extremes MinMaxSummary::extremes(const std::int32_t* values, std::size_t begin,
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
        p.min = minOf(p.level ? p.level->min.data() : values, p.from, p.to);
        p.max = maxOf(p.level ? p.level->max.data() : values, p.from, p.to);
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
            if (p.level == &coarse_) {
                const std::int32_t* fine = (wantMin ? fine_.min : fine_.max).data();
                block = firstIndexOf(fine, block * kFinePerCoarse, (block + 1) * kFinePerCoarse, v);
            }
            return firstIndexOf(values, block * kFineBlock, (block + 1) * kFineBlock, v);
        }
        return begin; // not reached: some piece holds each extreme
    };
    return {lo, hi, firstOf(lo, true), firstOf(hi, false)};
}

double LinearMap::value(double px) const {
    return scale == 0 ? value0 : value0 + (px - pixel0) / scale;
}

int snapPixel(double px) {
    // floor(px + 0.5), by truncation: std::floor is a library call on baseline x86-64.
    const double r = px + 0.5;
    if (!(r > -kPixelLimit))
        return -kPixelLimit;
    if (!(r < kPixelLimit))
        return kPixelLimit;
    const int t = int(r);
    return t - (double(t) > r ? 1 : 0);
}

namespace {

int columnOf(const LinearMap& x, std::size_t index) {
    return snapPixel(x.pixel(double(index)));
}

// First index in [0, count) for which pred holds, pred being false then true along the index.
template <class Pred> std::size_t partitionPoint(std::size_t count, Pred pred) {
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The readings whose column lies in [0, columns): columns are monotonic along the index.
IndexRange insideColumns(std::size_t count, const LinearMap& x, int columns) {
    if (x.scale >= 0)
        return {partitionPoint(count, [&](std::size_t i) { return columnOf(x, i) >= 0; }),
                partitionPoint(count, [&](std::size_t i) { return columnOf(x, i) >= columns; })};
    return {partitionPoint(count, [&](std::size_t i) { return columnOf(x, i) < columns; }),
            partitionPoint(count, [&](std::size_t i) { return columnOf(x, i) < 0; })};
}

LinePoint pointAt(const std::int32_t* values, std::size_t i, const LinearMap& x,
                  const LinearMap& y) {
    return {columnOf(x, i), snapPixel(y.pixel(values[i]))};
}

// The end of the readings [i, j) of column c, which begins at i: the first reading of
// (i, last) in another column, else last. Columns are monotonic along the index.
std::size_t columnEnd(const LinearMap& x, int c, std::size_t i, std::size_t last) {
    if (x.scale > 0) {
        // Where the map reaches the column's right edge, checked against the snapping.
        const double edge = x.value0 + (c + 0.5 - x.pixel0) / x.scale;
        std::size_t j = last;
        if (edge < double(last))
            j = std::max(i + 1, std::size_t(std::max(0.0, std::ceil(edge))));
        if (columnOf(x, j - 1) == c && (j == last || columnOf(x, j) != c))
            return j;
    }
    // Gallop, then bisect.
    std::size_t same = i, other = last, step = 1;
    while (same + step < last) {
        if (columnOf(x, same + step) != c) {
            other = same + step;
            break;
        }
        same += step;
        step *= 2;
    }
    while (other - same > 1) {
        const std::size_t mid = same + (other - same) / 2;
        (columnOf(x, mid) == c ? same : other) = mid;
    }
    return other;
}

} // namespace

IndexRange visibleIndexRange(std::size_t count, const LinearMap& x, int columns) {
    if (count == 0)
        return {0, 0};
    const IndexRange in = insideColumns(count, x, columns);
    return {in.first > 0 ? in.first - 1 : 0, std::min(count, in.last + 1)};
}

void everyPointPolyline(const std::int32_t* values, std::size_t count, const LinearMap& x,
                        const LinearMap& y, int columns, std::vector<LinePoint>& out) {
    out.clear();
    const IndexRange r = visibleIndexRange(count, x, columns);
    out.reserve(r.last - r.first);
    for (std::size_t i = r.first; i < r.last; ++i)
        out.push_back(pointAt(values, i, x, y));
}

void m4Polyline(const std::int32_t* values, std::size_t count, const MinMaxSummary& summary,
                const LinearMap& x, const LinearMap& y, int columns, std::vector<LinePoint>& out,
                std::size_t few) {
    out.clear();
    if (count == 0)
        return;
    const IndexRange in = insideColumns(count, x, columns);
    if (in.first > 0)
        out.push_back(pointAt(values, in.first - 1, x, y));

    std::size_t i = in.first;
    while (i < in.last) {
        const int c = columnOf(x, i);
        const std::size_t j = columnEnd(x, c, i, in.last);

        if (j - i <= few) {
            for (std::size_t k = i; k < j; ++k)
                out.push_back({c, snapPixel(y.pixel(values[k]))});
        } else {
            const MinMaxSummary::Extremes e = summary.extremes(values, i, j);
            std::size_t picks[4] = {i, std::min(e.minIndex, e.maxIndex),
                                    std::max(e.minIndex, e.maxIndex), j - 1};
            for (std::size_t n = 0; n < 4; ++n)
                if (n == 0 || picks[n] != picks[n - 1])
                    out.push_back({c, snapPixel(y.pixel(values[picks[n]]))});
        }
        i = j;
    }

    if (in.last < count)
        out.push_back(pointAt(values, in.last, x, y));
}

void spansToRects(const std::vector<ColumnSpan>& spans, int columns, int rows,
                  std::vector<PixelRect>& out) {
    out.clear();
    std::vector<ColumnSpan> s;
    s.reserve(spans.size());
    for (const ColumnSpan& c : spans) {
        const ColumnSpan cut{c.x, std::max(c.top, 0), std::min(c.bottom, rows - 1)};
        if (cut.x >= 0 && cut.x < columns && cut.top <= cut.bottom)
            s.push_back(cut);
    }
    std::sort(s.begin(), s.end(), [](const ColumnSpan& a, const ColumnSpan& b) {
        return a.x != b.x ? a.x < b.x : a.top < b.top;
    });
    // Spans of one column that overlap or touch become one; the rest stay apart.
    std::size_t n = 0;
    for (const ColumnSpan& c : s) {
        if (n > 0 && s[n - 1].x == c.x && c.top <= s[n - 1].bottom + 1)
            s[n - 1].bottom = std::max(s[n - 1].bottom, c.bottom);
        else
            s[n++] = c;
    }
    s.resize(n);

    // Neighbouring columns whose spans share rows give one rectangle over the shared rows.
    // What sticks out above it (or below) is, per run of columns, a histogram hanging from
    // one row: again the shared rows, then what sticks out further. Each span is cut into
    // pieces that do not overlap, and rectangles come out wide where the spans are alike.
    struct Part {
        std::size_t first, last; // in s, inclusive
        int edge;                // the row the part hangs from (above) or stands on (below)
        bool above;
    };
    std::vector<Part> parts;
    auto emit = [&](std::size_t first, std::size_t last, int top, int bottom) {
        out.push_back({s[first].x, top, s[last].x - s[first].x + 1, bottom - top + 1});
    };
    // Queues the runs of [first, last] that stick out beyond the rows top..bottom.
    auto queueRest = [&](std::size_t first, std::size_t last, int top, int bottom) {
        for (int side = 0; side < 2; ++side) {
            const bool above = side == 0;
            std::size_t k = first;
            while (k <= last) {
                auto sticksOut = [&](std::size_t i) {
                    return above ? s[i].top < top : s[i].bottom > bottom;
                };
                if (!sticksOut(k)) {
                    ++k;
                    continue;
                }
                std::size_t e = k;
                while (e + 1 <= last && sticksOut(e + 1))
                    ++e;
                parts.push_back({k, e, above ? top - 1 : bottom + 1, above});
                k = e + 1;
            }
        }
    };

    for (std::size_t k = 0; k < n;) {
        int top = s[k].top, bottom = s[k].bottom;
        std::size_t e = k;
        while (e + 1 < n && s[e + 1].x == s[e].x + 1 &&
               std::max(top, s[e + 1].top) <= std::min(bottom, s[e + 1].bottom)) {
            ++e;
            top = std::max(top, s[e].top);
            bottom = std::min(bottom, s[e].bottom);
        }
        emit(k, e, top, bottom);
        queueRest(k, e, top, bottom);
        k = e + 1;
    }
    while (!parts.empty()) {
        const Part p = parts.back();
        parts.pop_back();
        if (p.above) {
            int top = s[p.first].top;
            for (std::size_t i = p.first + 1; i <= p.last; ++i)
                top = std::max(top, s[i].top);
            emit(p.first, p.last, top, p.edge);
            queueRest(p.first, p.last, top, INT_MAX);
        } else {
            int bottom = s[p.first].bottom;
            for (std::size_t i = p.first + 1; i <= p.last; ++i)
                bottom = std::min(bottom, s[i].bottom);
            emit(p.first, p.last, p.edge, bottom);
            queueRest(p.first, p.last, INT_MIN, bottom);
        }
    }
}

} // namespace lumetra::platform
