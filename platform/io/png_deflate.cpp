// The zlib stream of a picture's filtered rows, deflated in bands on several threads.
#include "platform/io/png_deflate.h"

#include "platform/io/parallel.h"
#include "platform/io/png_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace lumetra::platform {

namespace {

constexpr int kCompressionLevel = 7;

// What every band's deflate() returns instead of compressing, for the suites; 0 when off.
std::atomic<int> deflateFault{0};

// The least a band of the stream holds: a band's boundary costs a few bytes, the set-up of its
// compressor and the filtering once more of the rows of its dictionary, so bands are large
// against all three.
constexpr std::size_t kMinBand = 128 * 1024;
// The most, which bounds the output held per band of a large picture.
constexpr std::size_t kMaxBand = 4 * 1024 * 1024;
// The most threads compressing: a chart-sized picture is about 2 MB of rows, so more would
// each get too little to pay for its start.
constexpr unsigned kMaxCompressors = 8;
// What deflate can refer back to: the window of a 15-bit stream.
constexpr std::size_t kWindow = 32 * 1024;
// Rows are filtered into a buffer this large at a time, which stays in the processor's cache.
constexpr std::size_t kFilteredAtOnce = 32 * 1024;

// A thread's raw deflate at the writer's level, kept from one band to the next: its set-up
// takes some 270 KB of fresh memory, whose page faults would cost more than the band.
class Compressor {
public:
    Compressor() = default;
    ~Compressor() {
        if (ready_)
            deflateEnd(&z_);
    }
    Compressor(const Compressor&) = delete; // zlib's state points back at the stream
    Compressor& operator=(const Compressor&) = delete;

    // The stream, ready for a new band; Z_OK, or zlib's reason where it cannot be.
    int start() {
        if (ready_)
            return deflateReset(&z_);
        const int result =
            deflateInit2(&z_, kCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        ready_ = result == Z_OK;
        return result;
    }
    z_stream& stream() { return z_; }

private:
    z_stream z_{};
    bool ready_ = false;
};

// One zlib stream of the filtered rows, compressed in bands of whole rows in parallel. Each
// band is a raw deflate of its rows at the same level, primed with the 32 KiB of rows before
// it as its dictionary so that it loses almost nothing against a single compressor, and ends
// on a byte boundary (a sync flush), the last one with the final block: written one after
// the other, the bands are one deflate stream. The zlib header and the Adler-32 of all rows
// (the bands' sums combined) frame it. Each thread filters the rows of the bands it takes
// itself, a few at a time, into a small buffer of its own, so that no thread waits on
// another's rows and the filtered rows are never held whole. The calling thread writes the
// bands in order, and compresses any band that no helper has taken when it needs it, so it
// finishes even where no helper could be started. A small picture is one band, the same
// stream a single compressor gives.
class BandedStream {
public:
    BandedStream(const DeflatedRows& rows, const DeflateOutput& out)
        : out_(out), rowBytes_(rows.rowBytes) {
        const std::size_t rowBytes = rows.rowBytes;
        const std::size_t totalBytes = rowBytes * std::size_t(rows.height);
        const unsigned threads = threadsFor(totalBytes, kMinBand, kMaxCompressors);
        // Alone, one band as far as it goes; else about two a thread, so that a thread slowed
        // down holds up little.
        const std::size_t share =
            threads == 1 ? totalBytes : (totalBytes + 2 * threads - 1) / (2 * threads);
        const std::size_t bandBytes = std::clamp(share, kMinBand, kMaxBand);
        const int bandRows = static_cast<int>(
            std::clamp<std::size_t>(bandBytes / rowBytes, 1, std::size_t(rows.height)));
        for (int first = 0; first < rows.height; first += bandRows) {
            Band& band = bands_.emplace_back();
            band.first = first;
            band.end = std::min(rows.height, first + bandRows);
        }
        bands_.back().last = true;
        // Bands compressed ahead of the one being written: one a thread, and one more.
        ahead_ = std::size_t(threads) + 1;
        workers_.reserve(threads);
        for (unsigned t = 0; t < threads; ++t)
            workers_.push_back(std::make_unique<Worker>(rows.filterForThread()));
        // Deflate with a 32 KiB window at a level of 7 or more, no dictionary.
        constexpr std::uint16_t head = (Z_DEFLATED | (15 - 8) << 4) << 8 | 3 << 6;
        constexpr unsigned char header[2] = {head >> 8, (head + 31 - head % 31) & 0xff};
        out_(header, sizeof header);
        if (threads > 1)
            startThreads(helpers_, 1, threads - 1, [this](unsigned t) { help(*workers_[t]); });
    }
    ~BandedStream() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        queued_.notify_all();
        for (std::thread& helper : helpers_)
            helper.join();
    }
    BandedStream(const BandedStream&) = delete;
    BandedStream& operator=(const BandedStream&) = delete;

    // Compresses all bands and writes them in order, then the Adler-32.
    void write() {
        for (std::size_t i = 0; i < bands_.size(); ++i) {
            Band& band = bands_[i];
            {
                std::unique_lock lock(mutex_);
                while (band.state != State::Done) {
                    if (Band* own = take()) {
                        lock.unlock();
                        compress(*own, *workers_[0]);
                        lock.lock();
                        own->state = State::Done;
                    } else {
                        done_.wait(lock);
                    }
                }
            }
            if (band.error != Z_OK)
                throw CompressionError(band.error);
            out_(band.out.get(), band.outSize);
            adler_ = adler32_combine(
                adler_, band.adler,
                static_cast<z_off_t>(rowBytes_ * std::size_t(band.end - band.first)));
            band.out.reset();
            {
                const std::lock_guard lock(mutex_);
                ++written_;
            }
            queued_.notify_all(); // one more band may be taken now
        }
        const unsigned char sum[4] = {
            static_cast<unsigned char>(adler_ >> 24), static_cast<unsigned char>(adler_ >> 16),
            static_cast<unsigned char>(adler_ >> 8), static_cast<unsigned char>(adler_)};
        out_(sum, sizeof sum); // big-endian, as zlib's trailer is
    }

private:
    enum class State { Waiting, Taken, Done };
    struct Band {
        int first = 0, end = 0; // its rows
        bool last = false;
        // The band compressed: room for all of it, of which only what is written is touched.
        std::unique_ptr<unsigned char[]> out;
        std::size_t outRoom = 0;
        std::size_t outSize = 0;
        uLong adler = 1;
        int error = Z_OK; // zlib's result where compressing failed
        State state = State::Waiting;
    };
    // What a thread compresses with, kept from one band to the next.
    struct Worker {
        explicit Worker(std::unique_ptr<FilteredRows> rows) : filter(std::move(rows)) {}
        std::unique_ptr<FilteredRows> filter;
        Compressor compressor;
        std::vector<unsigned char> buffer; // filtered rows
    };

    // The oldest band that nobody has taken yet, now taken; nothing when there is none or it
    // lies too far ahead of the bands written.
    Band* take() {
        if (taken_ == bands_.size() || taken_ >= written_ + ahead_)
            return nullptr;
        Band& band = bands_[taken_++];
        band.state = State::Taken;
        return &band;
    }

    void help(Worker& worker) {
        std::unique_lock lock(mutex_);
        for (;;) {
            Band* band = nullptr;
            queued_.wait(lock, [&] {
                return stopped_ || (band = take()) != nullptr || taken_ == bands_.size();
            });
            if (band == nullptr)
                return;
            lock.unlock();
            compress(*band, worker);
            lock.lock();
            band->state = State::Done;
            done_.notify_one();
        }
    }

    // At least room bytes of room for the band's output, the first kept bytes kept.
    static void reserve(Band& band, std::size_t room, std::size_t kept) {
        if (band.outRoom >= room)
            return;
        auto bigger = std::make_unique_for_overwrite<unsigned char[]>(room);
        std::copy(band.out.get(), band.out.get() + kept, bigger.get());
        band.out = std::move(bigger);
        band.outRoom = room;
    }

    // Rows first to end - 1, filtered, into the worker's buffer; false when memory ran out.
    static bool filterRows(Worker& worker, int first, int end, std::size_t rowBytes) {
        unsigned char* out = worker.buffer.data();
        for (int y = first; y < end; ++y, out += rowBytes)
            if (!worker.filter->filter(y, out))
                return false;
        return true;
    }

    // Feeds the worker's buffer, size bytes of it, to deflate with the given flush, growing the
    // band's room as needed; zlib's result where that fails, else Z_OK.
    static int deflateBuffer(Band& band, z_stream& z, std::size_t size, int flush, int fault) {
        z.avail_in = static_cast<uInt>(size);
        for (;;) {
            const int result = fault != 0 ? fault : deflate(&z, flush);
            if (result == Z_STREAM_END)
                return Z_OK;
            // No progress although there was room: nothing a retry would mend.
            if ((result != Z_OK && result != Z_BUF_ERROR) ||
                (result == Z_BUF_ERROR && z.avail_out > 0))
                return result;
            if (z.avail_in == 0 &&
                (flush == Z_NO_FLUSH || (flush == Z_SYNC_FLUSH && z.avail_out > 0)))
                return Z_OK; // all taken in, and flushed where asked
            if (z.avail_out == 0) {
                const std::size_t produced = band.outRoom;
                reserve(band, 2 * produced, produced);
                z.next_out = band.out.get() + produced;
                z.avail_out = static_cast<uInt>(band.outRoom - produced);
            }
        }
    }

    // Runs on any thread, and throws nothing: a failure marks the band with zlib's result
    // (Z_MEM_ERROR where memory ran out).
    void compress(Band& band, Worker& worker) const {
        z_stream& z = worker.compressor.stream();
        band.error = worker.compressor.start();
        if (band.error != Z_OK)
            return;
        const int fault = deflateFault.load(std::memory_order_relaxed);
        const std::size_t rowBytes = rowBytes_;
        const auto atOnce = static_cast<int>(std::max<std::size_t>(1, kFilteredAtOnce / rowBytes));
        // The rows before the band that its dictionary comes from.
        const int primed =
            std::min(band.first, static_cast<int>((kWindow + rowBytes - 1) / rowBytes));
        try {
            worker.buffer.resize(std::size_t(std::max(atOnce, primed)) * rowBytes);
            if (primed > 0) {
                if (!filterRows(worker, band.first - primed, band.first, rowBytes)) {
                    band.error = Z_MEM_ERROR;
                    return;
                }
                const std::size_t have = std::size_t(primed) * rowBytes;
                const std::size_t dictionary = std::min(kWindow, have);
                band.error = deflateSetDictionary(&z, worker.buffer.data() + have - dictionary,
                                                  static_cast<uInt>(dictionary));
            }
            // Room for all of it and the flush; more only if that runs out.
            const std::size_t size = rowBytes * std::size_t(band.end - band.first);
            reserve(band, deflateBound(&z, static_cast<uLong>(size)) + 16, 0);
            z.next_out = band.out.get();
            z.avail_out = static_cast<uInt>(band.outRoom);
            band.adler = adler32(0, nullptr, 0);
            for (int y = band.first; band.error == Z_OK && y < band.end; y += atOnce) {
                const int end = std::min(band.end, y + atOnce);
                if (!filterRows(worker, y, end, rowBytes)) {
                    band.error = Z_MEM_ERROR;
                    break;
                }
                const std::size_t bytes = rowBytes * std::size_t(end - y);
                band.adler = adler32(band.adler, worker.buffer.data(), static_cast<uInt>(bytes));
                z.next_in = worker.buffer.data();
                const int flush = end < band.end ? Z_NO_FLUSH : band.last ? Z_FINISH : Z_SYNC_FLUSH;
                band.error = deflateBuffer(band, z, bytes, flush, fault);
            }
            band.outSize = band.outRoom - z.avail_out;
        } catch (const std::bad_alloc&) {
            band.error = Z_MEM_ERROR;
        }
    }

    const DeflateOutput& out_;
    const std::size_t rowBytes_;
    std::vector<Band> bands_;
    std::size_t ahead_ = 1;
    // The calling thread's first, then one for each helper.
    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex mutex_;
    std::condition_variable queued_; // for the helpers: a band that may be taken, or the stop
    std::condition_variable done_;   // for the calling thread: a band compressed
    std::size_t taken_ = 0;          // the bands before it have been taken
    std::size_t written_ = 0;        // the bands before it have been written
    bool stopped_ = false;
    uLong adler_ = 1;
    std::vector<std::thread> helpers_; // last: they are joined before the rest goes
};

} // namespace

CompressionError::CompressionError(int zlibResult)
    : Exception(zlibResult == Z_MEM_ERROR
                    ? std::string("Out of memory")
                    : "compression failed (zlib error " + std::to_string(zlibResult) + ")") {}

void deflateRows(const DeflatedRows& rows, const DeflateOutput& out) {
    BandedStream(rows, out).write();
}

void failPngCompressionForTests(int zlibResult) {
    deflateFault.store(zlibResult, std::memory_order_relaxed);
}

} // namespace lumetra::platform
