// Writing integer lines: the short ones from a table, the others through std::to_chars, into
// the writer's buffer; a large series formatted in pieces on helper threads.

#include "platform/io/int_lines.h"

#include "platform/io/parallel.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace lumetra::platform {

namespace {

// The most a line of writeIntLines() takes, "-2147483648" CR LF, and what it may store past
// its end: its digits go out as one eight-byte word.
constexpr std::size_t kMaxIntLine = 13;
constexpr std::size_t kIntLineSlack = 8;

char* writeIntLine(char* p, std::int32_t value) {
    p = std::to_chars(p, p + kMaxIntLine, static_cast<long long>(value)).ptr;
    p[0] = '\r';
    p[1] = '\n';
    return p + 2;
}

// The line of each value from 0 to 9999, which readings mostly are, as one little-endian word:
// its digits and CR LF in the low bytes, the line's length in the top byte. Stored whole, the
// bytes past the line are overwritten by the next one, or fall in the slack.
struct ShortLines {
    std::uint64_t word[10000];
    constexpr ShortLines() : word{} {
        for (unsigned v = 0; v < 10000; ++v) {
            const unsigned length = 1 + (v > 9) + (v > 99) + (v > 999);
            std::uint64_t line = std::uint64_t{0x0A0D} << (8 * length);
            for (unsigned i = 0, rest = v; i < length; ++i, rest /= 10) // the last digit first
                line |= std::uint64_t{'0' + rest % 10} << (8 * (length - 1 - i));
            word[v] = line | std::uint64_t{length + 2} << 56;
        }
    }
};
constexpr ShortLines kShortLines{};

// The lines of values[0, n) from p on; returns their end. Stores up to kIntLineSlack bytes
// past it.
template <class T> char* writeIntLinesOf(char* p, const T* values, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto value = static_cast<std::uint32_t>(values[i]);
        if (std::endian::native == std::endian::little && value < 10000) {
            const std::uint64_t line = kShortLines.word[value];
            std::memcpy(p, &line, sizeof line);
            p += line >> 56;
        } else {
            p = writeIntLine(p, values[i]);
        }
    }
    return p;
}

char* writeIntLinesAt(char* p, IntValues values, std::size_t n) {
    return values.visit([&](const auto* v) { return writeIntLinesOf(p, v, n); });
}

// The same lines in pieces of kIntLinesPiece values, formatted on helper threads while the
// calling thread writes the finished pieces in order: the writes, which cost the most, stay
// one sequential stream through the writer, and only a few pieces are held at a time.
class IntLinePieces {
public:
    IntLinePieces(IntValues values, std::size_t n, std::size_t slotCount)
        : values_(values), n_(n), pieces_((n + kIntLinesPiece - 1) / kIntLinesPiece),
          slots_(slotCount) {
        for (Slot& slot : slots_)
            slot.text = std::make_unique_for_overwrite<char[]>(kPieceRoom);
    }

    // A helper thread: formats the next piece that nobody has taken while a slot is free,
    // until all are taken or the writing stops.
    void help() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!stopped_ && taken_ != pieces_ && !slotFree(taken_)) {
                // Asleep until several slots are free: one wake-up, which is slow, for a few
                // pieces.
                ++idleHelpers_;
                slotFreed_.wait(lock, [&] { return stopped_ || freeSlots() >= wakeAt_; });
                --idleHelpers_;
            }
            if (stopped_ || taken_ == pieces_)
                return;
            const std::size_t piece = taken_++;
            Slot& slot = slotOf(piece);
            lock.unlock();
            const std::size_t size = format(piece, slot);
            lock.lock();
            slot.size = size;
            slot.piece = piece;
            if (writerWaitsFor_ == piece)
                pieceDone_.notify_one();
        }
    }

    // The calling thread: writes the pieces in order, formatting one itself whenever no helper
    // has taken it yet (so it finishes without them, and never waits for one that is not
    // there).
    void write(ReplacingFileWriter& file) {
        for (std::size_t piece = 0; piece < pieces_; ++piece) {
            Slot& slot = slotOf(piece);
            std::unique_lock lock(mutex_);
            if (taken_ == piece) {
                ++taken_;
                lock.unlock();
                slot.size = format(piece, slot);
            } else {
                writerWaitsFor_ = piece;
                pieceDone_.wait(lock, [&] { return slot.piece == piece; });
                writerWaitsFor_ = kNoPiece;
                lock.unlock();
            }
            file.writeThrough({slot.text.get(), slot.size});
            lock.lock();
            ++written_;
            if (idleHelpers_ > 0 && freeSlots() >= wakeAt_)
                slotFreed_.notify_all();
        }
    }

    // Sends the helpers home: no further piece is taken.
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        slotFreed_.notify_all();
    }

private:
    static constexpr std::size_t kPieceRoom = kIntLinesPiece * kMaxIntLine + kIntLineSlack;
    static constexpr std::size_t kNoPiece = ~std::size_t{0};
    struct Slot {
        std::unique_ptr<char[]> text;
        std::size_t size = 0;
        std::size_t piece = kNoPiece; // the piece formatted there, once it is
    };

    Slot& slotOf(std::size_t piece) { return slots_[piece % slots_.size()]; }
    // Whether the piece that the slot held before this one has been written.
    bool slotFree(std::size_t piece) const { return piece < written_ + slots_.size(); }
    std::size_t freeSlots() const { return written_ + slots_.size() - taken_; }
    std::size_t format(std::size_t piece, Slot& slot) const {
        const std::size_t first = piece * kIntLinesPiece;
        const std::size_t count = std::min(kIntLinesPiece, n_ - first);
        return static_cast<std::size_t>(writeIntLinesAt(slot.text.get(), values_ + first, count) -
                                        slot.text.get());
    }

    const IntValues values_;
    const std::size_t n_;
    const std::size_t pieces_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable slotFreed_; // for idle helpers: a piece written, or the stop
    std::condition_variable pieceDone_; // for the writer: a piece formatted
    unsigned idleHelpers_ = 0;
    std::size_t writerWaitsFor_ = kNoPiece;
    const std::size_t wakeAt_ = (slots_.size() + 1) / 2; // free slots that wake the helpers
    std::size_t taken_ = 0;                              // the pieces before it have been taken
    std::size_t written_ = 0;                            // the pieces before it have been written
    bool stopped_ = false;
};

// The most helper threads. One alone formats faster than the file takes the text; a few more
// keep the pieces coming on a busy machine, and more than that would only hold more pieces.
// Row P5 of scripts/bench.sh times the whole save.
constexpr unsigned kMaxWriteHelpers = 4;

} // namespace

void writeIntLines(ReplacingFileWriter& file, IntValues values, std::size_t n) {
    // With one processor to run on, helpers would only take turns with the writing.
    if (n >= kIntLinesParallelMin) {
        if (const unsigned threads = threadsFor(n, kIntLinesPiece, kMaxWriteHelpers + 1);
            threads > 1) {
            writeIntLinesParallel(file, values, n, threads - 1);
            return;
        }
    }
    while (n > 0) {
        // As many of the longest lines as fit, and what the last may store past its end.
        const std::span<char> room = file.room(kMaxIntLine + kIntLineSlack);
        const std::size_t now = std::min(n, (room.size() - kIntLineSlack) / kMaxIntLine);
        file.commit(writeIntLinesAt(room.data(), values, now));
        values = values + now;
        n -= now;
    }
}

void writeIntLinesParallel(ReplacingFileWriter& file, IntValues values, std::size_t n,
                           unsigned helpers) {
    // Two pieces per helper (one it formats, one formatted that waits) and the one written.
    IntLinePieces pieces(values, n, 2 * std::size_t{helpers} + 1);
    std::vector<std::thread> threads;
    // Whatever way this ends, the helpers stop and are gone before the pieces are.
    struct Join {
        IntLinePieces& pieces;
        std::vector<std::thread>& threads;
        ~Join() {
            pieces.stop();
            for (std::thread& thread : threads)
                thread.join();
        }
    } join{pieces, threads};
    // Fewer where no more can start: the ones there are, or this one alone, will do.
    startThreads(threads, 0, helpers, [&pieces](unsigned) { pieces.help(); });
    pieces.write(file);
}

} // namespace lumetra::platform
