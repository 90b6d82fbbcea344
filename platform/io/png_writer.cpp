#include "platform/io/png_writer.h"

#include "platform/io/error.h"
#include "platform/io/file_path.h"
#include "platform/io/replacing_file_writer.h"
#include "platform/io/side_by_side.h"

#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumetra::platform {

namespace {

constexpr int kCompressionLevel = 7;

// What every band's deflate() returns instead of compressing, for the suites; 0 when off.
std::atomic<int> deflateFault{0};

// A band that could not be compressed: zlib's reason, for the message of the file's failure.
class CompressionError : public Exception {
public:
    explicit CompressionError(int zlibResult)
        : Exception(zlibResult == Z_MEM_ERROR
                        ? std::string("Out of memory")
                        : "compression failed (zlib error " + std::to_string(zlibResult) + ")") {}
};
constexpr std::size_t kIdatSize = 65535;
constexpr unsigned char kFilterSub = 1;

struct Rgb {
    unsigned char red, green, blue;
};
static_assert(sizeof(Rgb) == 3, "a palette is written as it is held");

// The colours a palette display of the given depth shows, in its colour table's order.
std::vector<Rgb> displayPalette(int depth) {
    const auto rgb = [](unsigned v) {
        return Rgb{static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8 & 0xff),
                   static_cast<unsigned char>(v & 0xff)};
    };
    if (depth == 1)
        return {rgb(0x000000), rgb(0xffffff)};
    static constexpr unsigned sixteen[] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
        0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
    std::vector<Rgb> colours;
    if (depth == 4) {
        for (const unsigned v : sixteen)
            colours.push_back(rgb(v));
        return colours;
    }
    // 256 colours: the 20 fixed ones, 10 at each end of the table, and between them a colour
    // cube and greys, none twice.
    static constexpr unsigned head[] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                        0x800080, 0x008080, 0xc0c0c0, 0xc0dcc0, 0xa6caf0};
    static constexpr unsigned tail[] = {0xfffbf0, 0xa0a0a4, 0x808080, 0xff0000, 0x00ff00,
                                        0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
    std::vector<unsigned> values(std::begin(head), std::end(head));
    const auto fresh = [&](unsigned v) {
        return std::find(values.begin(), values.end(), v) == values.end() &&
               std::find(std::begin(tail), std::end(tail), v) == std::end(tail);
    };
    for (unsigned r = 0; r < 6; ++r)
        for (unsigned g = 0; g < 6; ++g)
            for (unsigned b = 0; b < 6; ++b)
                if (const unsigned v = (r * 51) << 16 | (g * 51) << 8 | b * 51; fresh(v))
                    values.push_back(v);
    // Greys between black and white until the table is full (33 to choose from, all new).
    for (unsigned i = 1; i < 34 && values.size() + std::size(tail) < 256; ++i)
        if (const unsigned grey = i * 255 / 34, v = grey * 0x010101; fresh(v))
            values.push_back(v);
    values.insert(values.end(), std::begin(tail), std::end(tail));
    for (const unsigned v : values)
        colours.push_back(rgb(v));
    return colours;
}

bool isPaletteDepth(int displayDepth) {
    return displayDepth == 1 || displayDepth == 4 || displayDepth == 8;
}

// Turns the image's rows, one at a time, into the PNG's filtered rows: the filter byte (Sub),
// then each byte less the byte of the pixel before it. The conversion runs on the calling
// thread, in the same pass as the filter.
class RowConverter {
public:
    RowConverter(const PngBands& bands, QSize picture, int displayDepth)
        : bands_(bands), width_(picture.width()),
          depth_(isPaletteDepth(displayDepth) ? displayDepth : 8) {
        if (isPaletteDepth(displayDepth)) {
            palette_ = displayPalette(displayDepth);
            cacheKeys_.assign(kCacheSize, kEmpty);
            cacheIndices_.assign(kCacheSize, 0);
        } else {
            // What each 8-bit sample becomes on a display of 15 or 16 bits per pixel.
            const int greenBits = displayDepth == 16 ? 6 : 5;
            const bool reduced = displayDepth == 15 || displayDepth == 16;
            for (int v = 0; v < 256; ++v) {
                const auto widen = [v](int bits) {
                    const int kept = v >> (8 - bits);
                    return static_cast<unsigned char>(kept << (8 - bits) | kept >> (2 * bits - 8));
                };
                redBlue_[std::size_t(v)] = reduced ? widen(5) : static_cast<unsigned char>(v);
                green_[std::size_t(v)] = reduced ? widen(greenBits) : static_cast<unsigned char>(v);
            }
            plain_ = !reduced;
        }
        const std::size_t bits = std::size_t(width_) * std::size_t(isPalette() ? depth_ : 24);
        rowBytes_ = (bits + 7) / 8;
        filtered_.resize(1 + rowBytes_);
        if (isPalette())
            packed_.resize(rowBytes_);
    }

    bool isPalette() const { return !palette_.empty(); }
    int bitDepth() const { return depth_; }
    const std::vector<Rgb>& palette() const { return palette_; }
    // The filter byte and the row's bytes.
    std::size_t filteredSize() const { return filtered_.size(); }

    // The filtered row; nothing when memory runs out.
    const unsigned char* row(int y) {
        unsigned char* out = filtered_.data();
        out[0] = kFilterSub;
        ++out;
        const QImage* band = bandFor(y);
        if (plain_ && band && band->width() == width_ && band->format() == QImage::Format_RGB888) {
            subtract(band->constScanLine(y - bandFirst_), out, 3);
            return filtered_.data();
        }
        const QRgb* pixels = sourceRow(band, y);
        if (pixels == nullptr)
            return nullptr;
        if (isPalette()) {
            std::fill(packed_.begin(), packed_.end(), static_cast<unsigned char>(0));
            const int perByte = 8 / depth_;
            for (int x = 0; x < width_; ++x) {
                const int shift = 8 - depth_ * (x % perByte + 1);
                unsigned char& byte = packed_[std::size_t(x / perByte)];
                byte = static_cast<unsigned char>(byte | nearest(pixels[x]) << shift);
            }
            subtract(packed_.data(), out, 1);
            return filtered_.data();
        }
        if (plain_)
            truecolour(
                pixels, out, [](int v) { return static_cast<unsigned char>(v); },
                [](int v) { return static_cast<unsigned char>(v); });
        else
            truecolour(
                pixels, out, [this](int v) { return redBlue_[std::size_t(v)]; },
                [this](int v) { return green_[std::size_t(v)]; });
        return filtered_.data();
    }

private:
    static constexpr std::size_t kCacheSize = 4096;
    static constexpr std::uint32_t kEmpty = 0xffffffffu; // no colour has this key

    // Filter Sub over a row of 0xffRRGGBB pixels, each sample as redBlue and green give it
    // (the colours as they are, for a full-colour display, without a table's look-up).
    template <class RedBlue, class Green>
    void truecolour(const QRgb* pixels, unsigned char* out, RedBlue redBlue, Green green) const {
        unsigned char left[3] = {0, 0, 0};
        for (int x = 0; x < width_; ++x, out += 3) {
            const unsigned char r = redBlue(qRed(pixels[x]));
            const unsigned char g = green(qGreen(pixels[x]));
            const unsigned char b = redBlue(qBlue(pixels[x]));
            out[0] = static_cast<unsigned char>(r - left[0]);
            out[1] = static_cast<unsigned char>(g - left[1]);
            out[2] = static_cast<unsigned char>(b - left[2]);
            left[0] = r;
            left[1] = g;
            left[2] = b;
        }
    }

    // Filter Sub over a row of bytes, step bytes to a pixel.
    void subtract(const unsigned char* in, unsigned char* out, std::size_t step) const {
        for (std::size_t i = 0; i < std::min(step, rowBytes_); ++i)
            out[i] = in[i];
        for (std::size_t i = step; i < rowBytes_; ++i)
            out[i] = static_cast<unsigned char>(in[i] - in[i - step]);
    }

    // The band that holds row y; nothing once the bands have ended (the rest is white).
    const QImage* bandFor(int y) {
        if (!bandsEnded_ && y >= bandFirst_ + band_.height()) {
            band_ = bands_(y);
            bandFirst_ = y;
            bandsEnded_ = band_.isNull();
        }
        return bandsEnded_ ? nullptr : &band_;
    }

    // The picture's row as 0xffRRGGBB pixels: the band's, white beyond it. Other formats are
    // converted a row at a time: Qt converts so small an image on the calling thread.
    const QRgb* sourceRow(const QImage* band, int y) {
        const QImage::Format format = band ? band->format() : QImage::Format_RGB32;
        const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
        if (band && direct && band->width() == width_)
            return reinterpret_cast<const QRgb*>(band->constScanLine(y - bandFirst_));
        padded_.resize(std::size_t(width_));
        int x = 0;
        if (band) {
            const uchar* line = band->constScanLine(y - bandFirst_);
            const QRgb* pixels = reinterpret_cast<const QRgb*>(line);
            if (!direct) {
                QImage one(line, band->width(), 1, band->bytesPerLine(), format);
                if (!band->colorTable().isEmpty())
                    one.setColorTable(band->colorTable());
                scratch_ = one.convertToFormat(QImage::Format_RGB32);
                if (scratch_.isNull())
                    return nullptr;
                pixels = reinterpret_cast<const QRgb*>(scratch_.constScanLine(0));
            }
            x = std::min(band->width(), width_);
            std::copy(pixels, pixels + x, padded_.begin());
        }
        std::fill(padded_.begin() + x, padded_.end(), QRgb(0xffffffffu));
        return padded_.data();
    }

    // The palette index of the colour nearest to the pixel's; a picture holds few colours, so
    // most come from the cache.
    unsigned char nearest(QRgb pixel) {
        const std::uint32_t key = pixel & 0xffffffu;
        const std::size_t slot = (key * 2654435761u >> 20) & (kCacheSize - 1);
        if (cacheKeys_[slot] == key)
            return cacheIndices_[slot];
        const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
        std::size_t best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            const int dr = r - palette_[i].red, dg = g - palette_[i].green,
                      db = b - palette_[i].blue;
            if (const int distance = dr * dr + dg * dg + db * db; distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        cacheKeys_[slot] = key;
        cacheIndices_[slot] = static_cast<unsigned char>(best);
        return static_cast<unsigned char>(best);
    }

    const PngBands& bands_;
    QImage band_; // rows from bandFirst_ on
    int bandFirst_ = 0;
    bool bandsEnded_ = false;
    const int width_;
    const int depth_;
    bool plain_ = false;
    std::size_t rowBytes_ = 0;
    std::vector<Rgb> palette_;
    std::vector<std::uint32_t> cacheKeys_;
    std::vector<unsigned char> cacheIndices_;
    std::array<unsigned char, 256> redBlue_{};
    std::array<unsigned char, 256> green_{};
    std::vector<unsigned char> packed_;
    std::vector<unsigned char> filtered_;
    std::vector<QRgb> padded_;
    QImage scratch_;
};

void putBigEndian32(unsigned char* to, std::uint32_t value) {
    to[0] = static_cast<unsigned char>(value >> 24);
    to[1] = static_cast<unsigned char>(value >> 16);
    to[2] = static_cast<unsigned char>(value >> 8);
    to[3] = static_cast<unsigned char>(value);
}

// Writes the PNG's chunks to the file, each with its length and CRC.
class ChunkWriter {
public:
    explicit ChunkWriter(ReplacingFileWriter& file) : file_(file) {}

    void signature() { file_.write(std::string_view("\x89PNG\r\n\x1a\n", 8)); }

    void chunk(const char (&type)[5], const unsigned char* data, std::size_t size) {
        unsigned char head[8];
        putBigEndian32(head, static_cast<std::uint32_t>(size));
        std::copy(type, type + 4, head + 4);
        uLong crc = crc32(0, head + 4, 4);
        if (size > 0)
            crc = crc32(crc, data, static_cast<uInt>(size));
        unsigned char tail[4];
        putBigEndian32(tail, static_cast<std::uint32_t>(crc));
        file_.write(std::string_view(reinterpret_cast<const char*>(head), 8));
        file_.write(std::string_view(reinterpret_cast<const char*>(data), size));
        file_.write(std::string_view(reinterpret_cast<const char*>(tail), 4));
    }

private:
    ReplacingFileWriter& file_;
};

// The zlib stream, cut into IDAT chunks: each full 65535 bytes of it a chunk of its own.
class IdatChunks {
public:
    explicit IdatChunks(ChunkWriter& chunks) : chunks_(chunks) { buffer_.reserve(kIdatSize); }

    void add(const unsigned char* data, std::size_t size) {
        while (size > 0) {
            const std::size_t part = std::min(size, kIdatSize - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + part);
            data += part;
            size -= part;
            if (buffer_.size() == kIdatSize) {
                chunks_.chunk("IDAT", buffer_.data(), buffer_.size());
                buffer_.clear();
            }
        }
    }

    void finish() {
        if (!buffer_.empty())
            chunks_.chunk("IDAT", buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    ChunkWriter& chunks_;
    std::vector<unsigned char> buffer_;
};

// The least a band of the stream holds: a band's boundary costs a few bytes and the
// set-up of its compressor, so bands are large against both.
constexpr std::size_t kMinBand = 128 * 1024;
// The most, which bounds the memory held per band of a large picture.
constexpr std::size_t kMaxBand = 4 * 1024 * 1024;
// The most threads compressing: a chart-sized picture is about 2 MB of rows, so more would
// each get too little to pay for its start.
constexpr unsigned kMaxCompressors = 8;
// What deflate can refer back to: the window of a 15-bit stream.
constexpr std::size_t kWindow = 32 * 1024;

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

// One zlib stream of the filtered rows, compressed in bands side by side. Each band is a raw
// deflate of its rows at the same level, primed with the 32 KiB before it as its dictionary
// so that it loses almost nothing against a single compressor, and ends on a byte boundary
// (a sync flush), the last one with the final block: written one after the other, the bands
// are one deflate stream. The zlib header and the Adler-32 of all rows (the bands' sums
// combined) frame it. The calling thread fills the bands and writes them in order; helper
// threads compress them, and the calling thread compresses any band that no helper has taken
// when it needs it, so it finishes even where no helper could be started. A small picture is
// one band, the same stream a single compressor gives.
class ImageData {
public:
    ImageData(ChunkWriter& chunks, std::size_t totalBytes) : idat_(chunks) {
        const unsigned threads = threadsFor(totalBytes, kMinBand, kMaxCompressors);
        // Alone, one band as far as it goes; else two a thread, so that the last one, which
        // is compressed once all rows are in, is short.
        const std::size_t share =
            threads == 1 ? totalBytes : (totalBytes + 2 * threads - 1) / (2 * threads);
        bandBytes_ = std::clamp(share, kMinBand, kMaxBand);
        const std::size_t bands =
            std::max<std::size_t>(1, (totalBytes + bandBytes_ - 1) / bandBytes_);
        // A band being filled while the others are compressed, and two at least: a band's
        // dictionary is in the slot before it.
        slots_.resize(std::max<std::size_t>(2, std::min<std::size_t>(bands, threads + 1)));
        // Deflate with a 32 KiB window at a level of 7 or more, no dictionary.
        constexpr std::uint16_t head = (Z_DEFLATED | (15 - 8) << 4) << 8 | 3 << 6;
        constexpr unsigned char header[2] = {head >> 8, (head + 31 - head % 31) & 0xff};
        idat_.add(header, sizeof header);
        if (threads > 1)
            startThreads(helpers_, 1, threads - 1, [this](unsigned) { help(); });
    }
    ~ImageData() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        queued_.notify_all();
        for (std::thread& helper : helpers_)
            helper.join();
    }
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    void add(const unsigned char* data, std::size_t size) {
        while (size > 0) {
            if (!filling_)
                startBand();
            Band& band = slotOf(filled_);
            if (band.in.size() - band.dictionary == bandBytes_) {
                submit(false);
                continue;
            }
            const std::size_t part =
                std::min(size, bandBytes_ - (band.in.size() - band.dictionary));
            band.in.insert(band.in.end(), data, data + part);
            data += part;
            size -= part;
        }
    }

    void finish() {
        if (!filling_)
            startBand();
        submit(true);
        {
            // The helpers end once nothing is left to take, while the last bands are written:
            // a thread's end (its memory given back) costs about as much as a band.
            const std::lock_guard lock(mutex_);
            allQueued_ = true;
        }
        queued_.notify_all();
        while (written_ < filled_)
            writeNext();
        unsigned char sum[4];
        putBigEndian32(sum, static_cast<std::uint32_t>(adler_));
        idat_.add(sum, sizeof sum);
        idat_.finish();
    }

private:
    enum class State { Free, Queued, Taken, Done };
    struct Band {
        std::vector<unsigned char> in; // the dictionary, then the band's own rows
        std::size_t dictionary = 0;
        bool last = false;
        // The band compressed: room for all of it, of which only what is written is touched.
        std::unique_ptr<unsigned char[]> out;
        std::size_t outRoom = 0;
        std::size_t outSize = 0;
        uLong adler = 1;
        int error = Z_OK; // zlib's result where compressing failed
        State state = State::Free;
    };

    Band& slotOf(std::size_t band) { return slots_[band % slots_.size()]; }

    // The next band, once the band that held its slot before has been written. Its dictionary
    // is the end of the band before it, whose rows are all there by now.
    void startBand() {
        while (filled_ >= written_ + slots_.size())
            writeNext();
        Band& band = slotOf(filled_);
        band.in.clear();
        band.dictionary = 0;
        if (filled_ > 0) {
            const Band& before = slotOf(filled_ - 1);
            band.dictionary = std::min(kWindow, before.in.size());
            band.in.insert(band.in.end(), before.in.end() - std::ptrdiff_t(band.dictionary),
                           before.in.end());
        }
        band.in.reserve(band.dictionary + bandBytes_);
        filling_ = true;
    }

    void submit(bool last) {
        Band& band = slotOf(filled_);
        band.last = last;
        {
            const std::lock_guard lock(mutex_);
            band.state = State::Queued;
            ++filled_;
        }
        filling_ = false;
        if (!helpers_.empty())
            queued_.notify_one();
    }

    // The oldest band that nobody has taken yet, now taken; nothing when there is none. The
    // bands are taken in order, so those from taken_ to filled_ all wait.
    Band* take() {
        if (taken_ == filled_)
            return nullptr;
        Band& band = slotOf(taken_++);
        band.state = State::Taken;
        return &band;
    }

    void help() {
        Compressor compressor;
        std::unique_lock lock(mutex_);
        for (;;) {
            Band* band = nullptr;
            queued_.wait(lock,
                         [&] { return stopped_ || (band = take()) != nullptr || allQueued_; });
            if (band == nullptr)
                return;
            lock.unlock();
            compress(*band, compressor);
            lock.lock();
            band->state = State::Done;
            done_.notify_one();
        }
    }

    // Writes the oldest band not written yet, compressing bands itself while it waits.
    void writeNext() {
        Band& band = slotOf(written_);
        {
            std::unique_lock lock(mutex_);
            while (band.state != State::Done) {
                if (Band* own = take()) {
                    lock.unlock();
                    compress(*own, compressor_);
                    lock.lock();
                    own->state = State::Done;
                } else {
                    done_.wait(lock);
                }
            }
        }
        if (band.error != Z_OK)
            throw CompressionError(band.error);
        idat_.add(band.out.get(), band.outSize);
        adler_ = adler32_combine(adler_, band.adler,
                                 static_cast<z_off_t>(band.in.size() - band.dictionary));
        band.state = State::Free;
        ++written_;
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

    // Runs on any thread, and throws nothing: a failure marks the band with zlib's result
    // (Z_MEM_ERROR where memory ran out).
    static void compress(Band& band, Compressor& compressor) {
        z_stream& z = compressor.stream();
        band.error = compressor.start();
        if (band.error != Z_OK)
            return;
        const int fault = deflateFault.load(std::memory_order_relaxed);
        const unsigned char* rows = band.in.data() + band.dictionary;
        const std::size_t size = band.in.size() - band.dictionary;
        band.adler = adler32(adler32(0, nullptr, 0), rows, static_cast<uInt>(size));
        if (band.dictionary > 0)
            band.error =
                deflateSetDictionary(&z, band.in.data(), static_cast<uInt>(band.dictionary));
        try {
            // Room for all of it and the flush; more only if that runs out.
            reserve(band, deflateBound(&z, static_cast<uLong>(size)) + 16, 0);
            z.next_in = const_cast<Bytef*>(rows);
            z.avail_in = static_cast<uInt>(size);
            z.next_out = band.out.get();
            z.avail_out = static_cast<uInt>(band.outRoom);
            const int flush = band.last ? Z_FINISH : Z_SYNC_FLUSH;
            while (band.error == Z_OK) {
                const int result = fault != 0 ? fault : deflate(&z, flush);
                if (result == Z_STREAM_END ||
                    (flush == Z_SYNC_FLUSH && result == Z_OK && z.avail_in == 0 && z.avail_out > 0))
                    break;
                if ((result != Z_OK && result != Z_BUF_ERROR) ||
                    (result == Z_BUF_ERROR && z.avail_out > 0)) {
                    band.error = result;
                } else if (z.avail_out == 0) {
                    const std::size_t produced = band.outRoom;
                    reserve(band, 2 * produced, produced);
                    z.next_out = band.out.get() + produced;
                    z.avail_out = static_cast<uInt>(band.outRoom - produced);
                }
            }
            band.outSize = band.outRoom - z.avail_out;
        } catch (const std::bad_alloc&) {
            band.error = Z_MEM_ERROR;
        }
    }

    IdatChunks idat_;
    std::size_t bandBytes_ = kMinBand;
    std::vector<Band> slots_;
    std::mutex mutex_;
    std::condition_variable queued_; // for the helpers: a band to compress, or the stop
    std::condition_variable done_;   // for the calling thread: a band compressed
    std::size_t filled_ = 0;         // the bands before it have been handed over
    std::size_t taken_ = 0;          // the bands before it have been taken
    std::size_t written_ = 0;        // the bands before it have been written
    bool filling_ = false;
    bool allQueued_ = false; // every band has been handed over
    bool stopped_ = false;
    uLong adler_ = 1;
    Compressor compressor_;            // the calling thread's
    std::vector<std::thread> helpers_; // last: they are joined before the rest goes
};

void encode(ReplacingFileWriter& file, QSize picture, RowConverter& rows) {
    ChunkWriter chunks(file);
    chunks.signature();
    unsigned char header[13];
    putBigEndian32(header, static_cast<std::uint32_t>(picture.width()));
    putBigEndian32(header + 4, static_cast<std::uint32_t>(picture.height()));
    header[8] = static_cast<unsigned char>(rows.bitDepth());
    header[9] = rows.isPalette() ? 3 : 2; // palette, or truecolour
    header[10] = 0;                       // deflate
    header[11] = 0;                       // adaptive filters, one byte per row
    header[12] = 0;                       // no interlace
    chunks.chunk("IHDR", header, sizeof header);
    if (rows.isPalette())
        chunks.chunk("PLTE", reinterpret_cast<const unsigned char*>(rows.palette().data()),
                     3 * rows.palette().size());
    const std::size_t rowsBytes = rows.filteredSize() * std::size_t(picture.height());
    ImageData data(chunks, rowsBytes);
    for (int y = 0, height = picture.height(); y < height; ++y) {
        const unsigned char* row = rows.row(y);
        if (row == nullptr)
            throw std::bad_alloc();
        data.add(row, rows.filteredSize());
    }
    data.finish();
    chunks.chunk("IEND", nullptr, 0);
}

} // namespace

void writePng(const PngBands& bands, QSize picture, const QString& path, int displayBitsPerPixel) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    if (picture.isEmpty()) {
        throw Exception("Cannot write an empty image");
    }
    RowConverter rows(bands, picture, displayBitsPerPixel);

    std::optional<ReplacingFileWriter> file;
    try {
        file.emplace(filePath(fullPath));
    } catch (const InOutError&) {
        throw Exception("Cannot create file " + shownPath(fullPath));
    }
    // Leaving with an exception destroys the writer, which removes the unfinished file.
    try {
        encode(*file, picture, rows);
        file->close();
    } catch (const InOutError& error) {
        throw Exception("Cannot write file " + shownPath(fullPath) + ": " + error.what());
    } catch (const CompressionError& error) {
        throw Exception("Cannot write file " + shownPath(fullPath) + ": " + error.what());
    }
}

void failPngCompressionForTests(int zlibResult) {
    deflateFault.store(zlibResult, std::memory_order_relaxed);
}

void writePng(const QImage& image, const QString& path, int displayBitsPerPixel,
              QSize pictureSize) {
    if (image.isNull()) {
        throw Exception("Cannot write an empty image");
    }
    const PngBands whole = [&image](int first) { return first == 0 ? image : QImage(); };
    writePng(whole, pictureSize.isEmpty() ? image.size() : pictureSize, path, displayBitsPerPixel);
}

} // namespace lumetra::platform
