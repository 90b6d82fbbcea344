// Reading the leading plain lines of a large file on several threads: the file cut into pieces
// of whole lines, their lines counted, then converted straight into the buffer for them.

#include "platform/io/int_lines.h"

#include "platform/io/int_lines_parse.h"
#include "platform/io/io_error.h"
#include "platform/io/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumetra::platform {

using int_lines::lastLineEnd;
using int_lines::parsePlainIntLines;
using int_lines::parsePlainLine;

namespace {

// Smaller files take one thread about as long as starting more.
constexpr sys::Offset kParallelMinBytes = sys::Offset{8} << 20;
constexpr std::size_t kParallelThreadBytes = std::size_t{3} << 20; // at least this much per thread
constexpr unsigned kParallelMaxThreads = 12;
// The file goes out in pieces of whole lines, several per thread, taken in turn as threads
// get free, so that one thread slowed down holds up little. The last piece ends at the file's end.
constexpr sys::Offset kParallelPieceBytes = sys::Offset{1} << 20;
constexpr std::size_t kMostPieces = 4096;
// Read at a time: copies from the page cache into a buffer that stays in the processor's
// cache run faster than into a larger one (row P4 of scripts/bench.sh times the load).
constexpr std::size_t kParallelRead = std::size_t{64} << 10;
// Piece boundaries are the first line starts after evenly spread places; a longer line at
// one of them leaves the whole file to one thread.
constexpr std::size_t kBoundaryProbe = std::size_t{64} << 10;
constexpr std::size_t kBoundaryFirstProbe = std::size_t{4} << 10;

// A piece of the file: whole lines, but for a last line without LF in the last one.
struct Piece {
    sys::Offset begin = 0, end = 0;
    std::size_t lines = 0;  // its LFs
    std::size_t stored = 0; // values converted
    sys::Offset stop = 0;   // the first line not converted
    bool complete = false;  // every line up to its last LF converted, one value each
    bool counted = false;   // its LFs are all counted
    bool wide = false;      // stopped at a value that a 16-bit buffer does not take
};

std::size_t countLineEnds(const char* p, std::size_t n) {
    std::size_t total = 0;
#if defined(__SSE2__)
    // Byte counters for up to 255 blocks of 16 bytes, then summed.
    const __m128i lf = _mm_set1_epi8('\n');
    while (n >= 16) {
        const std::size_t blocks = std::min<std::size_t>(n / 16, 255);
        __m128i counts = _mm_setzero_si128();
        for (std::size_t b = 0; b < blocks; ++b, p += 16)
            counts = _mm_sub_epi8(
                counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
        n -= blocks * 16;
    }
#endif
    for (; n > 0; --n)
        total += *p++ == '\n';
    return total;
}

void countLines(sys::Handle file, Piece& piece, char* buffer) {
    for (sys::Offset at = piece.begin; at < piece.end;) {
        const auto n =
            static_cast<std::size_t>(std::min<sys::Offset>(kParallelRead, piece.end - at));
        if (sys::readAt(file, buffer, n, at) != static_cast<std::int64_t>(n))
            return; // not counted: the conversion stops before it and leaves it to one reader
        piece.lines += countLineEnds(buffer, n);
        at += static_cast<sys::Offset>(n);
    }
    piece.counted = true;
}

template <class T> void convertLines(sys::Handle file, Piece& piece, char* buffer, T* out) {
    sys::Offset at = piece.begin; // where buffer[0] lies in the file
    std::size_t carried = 0;      // bytes of a line begun in the last read, at the front
    for (sys::Offset next = piece.begin;;) {
        const auto want = static_cast<std::size_t>(std::min<sys::Offset>(
            static_cast<sys::Offset>(kParallelRead - carried), piece.end - next));
        if (want == 0) {
            // All read; what is carried has no LF (or fills the buffer: a line too long).
            piece.complete = carried < kParallelRead && piece.stored == piece.lines;
            break;
        }
        if (sys::readAt(file, buffer + carried, want, next) != static_cast<std::int64_t>(want))
            break; // failed, or the file shrank: the reader after us meets it
        next += static_cast<sys::Offset>(want);
        const std::size_t have = carried + want;
        const char* const lastLf = lastLineEnd(buffer, have);
        if (lastLf == nullptr) {
            carried = have;
            continue;
        }
        const char* const stop = lastLf + 1;
        const char* const reached = parsePlainIntLines(buffer, buffer, stop, out + piece.stored,
                                                       piece.lines - piece.stored, piece.stored);
        at += reached - buffer;
        if (reached != stop) {
            if constexpr (sizeof(T) == 2) {
                // A plain line after all, of a value too large for the buffer?
                std::int32_t value;
                const auto* const lf = static_cast<const char*>(
                    std::memchr(reached, '\n', static_cast<std::size_t>(stop - reached)));
                piece.wide = piece.stored < piece.lines && parsePlainLine(reached, lf, value);
            }
            break;
        }
        carried = have - static_cast<std::size_t>(stop - buffer);
        std::memmove(buffer, stop, carried);
    }
    piece.stop = at;
}

// The first line start after `place`: past the first LF at place or later, or -1 when none
// lies within the next kBoundaryProbe bytes (or the buffer's capacity). Most lines are short,
// so a small read comes first.
sys::Offset lineStartAfter(sys::Handle file, char* buffer, std::size_t capacity,
                           sys::Offset place) {
    const std::size_t most = std::min(capacity, kBoundaryProbe);
    for (std::size_t probe = std::min(most, kBoundaryFirstProbe);; probe = most) {
        const std::int64_t got = sys::readAt(file, buffer, probe, place);
        const void* const lf =
            got > 0 ? std::memchr(buffer, '\n', static_cast<std::size_t>(got)) : nullptr;
        if (lf != nullptr)
            return place + (static_cast<const char*>(lf) - buffer) + 1;
        if (probe == most || got < static_cast<std::int64_t>(probe))
            return -1;
    }
}

} // namespace

std::size_t IntLineReader::readLeadingIntLinesInParallel(
    const std::function<IntBuffer(std::size_t)>& buffer,
    const std::function<void(std::size_t first, std::size_t n)>& stored,
    const std::function<IntBuffer()>& widen) {
    // The size at the open: nothing past it is read, and a change shows at the end.
    if (file_ == sys::kNoHandle || begin_ != 0 || end_ != 0 || place_ != 0 || endOfFile_ ||
        finished_ || pending_ || opened_.size < kParallelMinBytes)
        return 0;
    if (sys::position(file_) != 0)
        return 0;
    const sys::Offset size = opened_.size;
    const unsigned threads =
        threadsFor(static_cast<std::size_t>(size), kParallelThreadBytes, kParallelMaxThreads);
    if (threads < 2)
        return 0; // one thread would only make a second pass over the file
    const auto count = static_cast<std::size_t>(std::clamp<sys::Offset>(
        size / kParallelPieceBytes, threads, static_cast<sys::Offset>(kMostPieces)));

    std::vector<Piece> pieces(count);
    for (std::size_t i = 1; i < count; ++i) {
        // After the first LF at the place's byte before or later.
        const sys::Offset place =
            size / static_cast<sys::Offset>(count) * static_cast<sys::Offset>(i) - 1;
        const sys::Offset begin = lineStartAfter(file_, buffer_.get(), capacity_, place);
        if (begin < 0 || begin >= size)
            return 0;
        pieces[i].begin = begin;
        pieces[i - 1].end = begin;
    }
    pieces.back().end = size;

    std::vector<std::unique_ptr<char[]>> buffers(threads);
    for (auto& buffer : buffers)
        buffer = LineReader::paddedBuffer(kParallelRead);
    // Each thread reads through a buffer of its own and takes the next piece as it gets free:
    // first to count the pieces' lines, then, once the buffer for them is there, to convert them.
    std::atomic<std::size_t> nextToCount{0}, nextToConvert{0};
    const auto each = [](std::atomic<std::size_t>& next, std::size_t count, const auto& work) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            work(i);
    };
    // Values only up to the first piece that could not be counted: where each later piece's
    // values go depends on it.
    std::size_t counted = 0;
    std::vector<std::size_t> firstValue;
    IntBuffer out;
    // Into a narrow buffer, the first piece that met a value too large for it: the pieces after
    // it are left alone, since they will be converted into a wide buffer.
    std::atomic<std::size_t> firstWide{count};
    const auto convert = [&](unsigned t, std::size_t i) {
        Piece& piece = pieces[i];
        const std::size_t before = piece.stored;
        if (out.narrow) {
            if (i > firstWide.load(std::memory_order_relaxed))
                return;
            convertLines(file_, piece, buffers[t].get(), out.narrow + firstValue[i]);
            for (std::size_t seen = firstWide.load(std::memory_order_relaxed);
                 piece.wide && i < seen &&
                 !firstWide.compare_exchange_weak(seen, i, std::memory_order_relaxed);) {
            }
        } else {
            convertLines(file_, piece, buffers[t].get(), out.wide + firstValue[i]);
        }
        if (stored && piece.stored > before)
            stored(firstValue[i] + before, piece.stored - before);
    };
    runInTwoSteps(
        threads,
        [&](unsigned t) {
            each(nextToCount, count,
                 [&](std::size_t i) { countLines(file_, pieces[i], buffers[t].get()); });
        },
        [&] {
            std::size_t lines = 0;
            for (; counted < count && pieces[counted].counted; ++counted) {
                firstValue.push_back(lines);
                lines += pieces[counted].lines;
            }
            if (lines == 0)
                return false;
            out = buffer(lines);
            for (Piece& piece : pieces)
                piece.stop = piece.begin; // for a piece left alone
            return true;
        },
        [&](unsigned t) {
            // Taken in turn from `threads` runs of pieces far apart, so that each thread fills
            // memory of its own: fresh pages of the buffer are cleared by the system as they are
            // first touched, and threads starting on neighbouring pieces would all wait for the
            // same large page to be cleared.
            const std::size_t run = (counted + threads - 1) / threads;
            each(nextToConvert, run * threads, [&](std::size_t turn) {
                const std::size_t i = turn % threads * run + turn / threads;
                if (i < counted)
                    convert(t, i);
            });
        });
    if (!out.narrow && !out.wide)
        return 0;

    // A value too large for a narrow buffer before any other stop: the buffer widened, with the
    // values stored in it, and the pieces from there on go on from where they stopped.
    const auto firstShort = static_cast<std::size_t>(
        std::find_if(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(counted),
                     [](const Piece& piece) { return !piece.complete; }) -
        pieces.begin());
    if (out.narrow && widen && firstShort < counted && pieces[firstShort].wide) {
        out = widen();
        for (std::size_t i = firstShort; i < counted; ++i)
            if (!pieces[i].complete)
                pieces[i].begin = pieces[i].stop;
        std::atomic<std::size_t> next{firstShort};
        runInTwoSteps(
            threads,
            [&](unsigned t) {
                for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < counted;)
                    if (!pieces[i].complete)
                        convert(t, i);
            },
            [] { return false; }, [](unsigned) {});
    }

    // The values run on from piece to piece up to the first piece that stopped early.
    std::size_t values = 0;
    sys::Offset resume = 0;
    for (std::size_t i = 0; i < counted; ++i) {
        values += pieces[i].stored;
        resume = pieces[i].stop;
        if (!pieces[i].complete)
            break;
    }
    if (sys::seek(file_, resume))
        place_ = resume;
    else
        pending_ = std::make_exception_ptr(lastIoError());
    return values;
}

} // namespace lumetra::platform
