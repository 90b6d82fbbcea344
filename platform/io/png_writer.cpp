// The PNG writer: the display's palette and colours, the row filter, the chunks; the rows'
// deflate is png_deflate.cpp's.
#include "platform/io/png_writer.h"

#include "platform/io/error.h"
#include "platform/io/file_path.h"
#include "platform/io/png_deflate.h"
#include "platform/io/replacing_file_writer.h"

#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::platform {

namespace {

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

// The picture's rows and how the PNG holds them, shared by every thread that compresses: the
// source's bands, all asked for at the start (for the window's pixels they are views of its
// rows, not copies), and the display's colours. Read only, once made.
class PictureRows {
public:
    PictureRows(const PngBands& bands, QSize picture, int displayDepth)
        : width_(picture.width()), height_(picture.height()),
          depth_(isPaletteDepth(displayDepth) ? displayDepth : 8) {
        if (isPaletteDepth(displayDepth)) {
            palette_ = displayPalette(displayDepth);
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
        for (int first = 0; first < height_;) {
            QImage band = bands(first);
            if (band.isNull())
                break; // the rest is white
            firsts_.push_back(first);
            first += band.height();
            bands_.push_back(std::move(band));
        }
    }

    int width() const { return width_; }
    int height() const { return height_; }
    bool isPalette() const { return !palette_.empty(); }
    bool plain() const { return plain_; }
    int bitDepth() const { return depth_; }
    const std::vector<Rgb>& palette() const { return palette_; }
    unsigned char redBlue(int v) const { return redBlue_[std::size_t(v)]; }
    unsigned char green(int v) const { return green_[std::size_t(v)]; }
    // The row's bytes, without the filter byte.
    std::size_t rowBytes() const { return rowBytes_; }
    // The filter byte and the row's bytes.
    std::size_t filteredSize() const { return 1 + rowBytes_; }

    // The band that holds row y, and the row it begins at; nothing past the last band.
    const QImage* bandOf(int y, int& first) const {
        const auto after = std::upper_bound(firsts_.begin(), firsts_.end(), y);
        if (after == firsts_.begin())
            return nullptr;
        const auto i = static_cast<std::size_t>(after - firsts_.begin() - 1);
        first = firsts_[i];
        return y < first + bands_[i].height() ? &bands_[i] : nullptr;
    }

private:
    const int width_;
    const int height_;
    const int depth_;
    bool plain_ = false;
    std::size_t rowBytes_ = 0;
    std::vector<Rgb> palette_;
    std::array<unsigned char, 256> redBlue_{};
    std::array<unsigned char, 256> green_{};
    std::vector<QImage> bands_;
    std::vector<int> firsts_;
};

// Turns the picture's rows into the PNG's filtered rows: the filter byte (Sub), then each byte
// less the byte of the pixel before it, the conversion to the display's colours in the same
// pass. One per thread: it keeps what it has found and converted.
class RowFilter final : public FilteredRows {
public:
    explicit RowFilter(const PictureRows& rows) : rows_(rows) {
        if (rows.isPalette()) {
            cacheKeys_.assign(kCacheSize, kEmpty);
            cacheIndices_.assign(kCacheSize, 0);
            packed_.resize(rows.rowBytes());
        }
    }

    // Row y, filtered, into out (filteredSize() bytes); false when memory runs out.
    bool filter(int y, unsigned char* out) override {
        out[0] = kFilterSub;
        ++out;
        int first = 0;
        const QImage* band = rows_.bandOf(y, first);
        const int width = rows_.width();
        if (rows_.plain() && band && band->width() == width &&
            band->format() == QImage::Format_RGB888) {
            subtract(band->constScanLine(y - first), out, 3);
            return true;
        }
        const QRgb* pixels = sourceRow(band, y - first);
        if (pixels == nullptr)
            return false;
        if (rows_.isPalette()) {
            std::fill(packed_.begin(), packed_.end(), static_cast<unsigned char>(0));
            const int depth = rows_.bitDepth();
            const int perByte = 8 / depth;
            for (int x = 0; x < width; ++x) {
                const int shift = 8 - depth * (x % perByte + 1);
                unsigned char& byte = packed_[std::size_t(x / perByte)];
                byte = static_cast<unsigned char>(byte | nearest(pixels[x]) << shift);
            }
            subtract(packed_.data(), out, 1);
        } else if (rows_.plain()) {
            truecolour(
                pixels, out, [](int v) { return static_cast<unsigned char>(v); },
                [](int v) { return static_cast<unsigned char>(v); });
        } else {
            truecolour(
                pixels, out, [this](int v) { return rows_.redBlue(v); },
                [this](int v) { return rows_.green(v); });
        }
        return true;
    }

private:
    static constexpr std::size_t kCacheSize = 4096;
    static constexpr std::uint32_t kEmpty = 0xffffffffu; // no colour has this key

    // Filter Sub over a row of 0xffRRGGBB pixels, each sample as redBlue and green give it
    // (the colours as they are, for a full-colour display, without a table's look-up).
    template <class RedBlue, class Green>
    void truecolour(const QRgb* pixels, unsigned char* out, RedBlue redBlue, Green green) const {
        unsigned char left[3] = {0, 0, 0};
        for (int x = 0, width = rows_.width(); x < width; ++x, out += 3) {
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
        const std::size_t n = rows_.rowBytes();
        for (std::size_t i = 0; i < std::min(step, n); ++i)
            out[i] = in[i];
        for (std::size_t i = step; i < n; ++i)
            out[i] = static_cast<unsigned char>(in[i] - in[i - step]);
    }

    // Row `row` of the band as 0xffRRGGBB pixels, white beyond it (all white without a band).
    // Other formats are converted a row at a time.
    const QRgb* sourceRow(const QImage* band, int row) {
        const int width = rows_.width();
        const QImage::Format format = band ? band->format() : QImage::Format_RGB32;
        const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
        if (band && direct && band->width() == width)
            return reinterpret_cast<const QRgb*>(band->constScanLine(row));
        padded_.resize(std::size_t(width));
        int x = 0;
        if (band) {
            const uchar* line = band->constScanLine(row);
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
            x = std::min(band->width(), width);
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
        const std::vector<Rgb>& palette = rows_.palette();
        std::size_t best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const int dr = r - palette[i].red, dg = g - palette[i].green, db = b - palette[i].blue;
            if (const int distance = dr * dr + dg * dg + db * db; distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        cacheKeys_[slot] = key;
        cacheIndices_[slot] = static_cast<unsigned char>(best);
        return static_cast<unsigned char>(best);
    }

    const PictureRows& rows_;
    std::vector<std::uint32_t> cacheKeys_;
    std::vector<unsigned char> cacheIndices_;
    std::vector<unsigned char> packed_;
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

void encode(ReplacingFileWriter& file, const PictureRows& rows) {
    ChunkWriter chunks(file);
    chunks.signature();
    unsigned char header[13];
    putBigEndian32(header, static_cast<std::uint32_t>(rows.width()));
    putBigEndian32(header + 4, static_cast<std::uint32_t>(rows.height()));
    header[8] = static_cast<unsigned char>(rows.bitDepth());
    header[9] = rows.isPalette() ? 3 : 2; // palette, or truecolour
    header[10] = 0;                       // deflate
    header[11] = 0;                       // adaptive filters, one byte per row
    header[12] = 0;                       // no interlace
    chunks.chunk("IHDR", header, sizeof header);
    if (rows.isPalette())
        chunks.chunk("PLTE", reinterpret_cast<const unsigned char*>(rows.palette().data()),
                     3 * rows.palette().size());
    IdatChunks idat(chunks);
    deflateRows(
        {rows.height(), rows.filteredSize(), [&rows] { return std::make_unique<RowFilter>(rows); }},
        [&idat](const unsigned char* bytes, std::size_t size) { idat.add(bytes, size); });
    idat.finish();
    chunks.chunk("IEND", nullptr, 0);
}

} // namespace

void writePng(const PngBands& bands, QSize picture, const QString& path, int displayBitsPerPixel) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    if (picture.isEmpty()) {
        throw Exception("Cannot write an empty image");
    }
    const PictureRows rows(bands, picture, displayBitsPerPixel);

    std::optional<ReplacingFileWriter> file;
    try {
        file.emplace(filePath(fullPath));
    } catch (const FileRefusal& refusal) {
        throw Exception(refusal.message()); // it names the file and says why
    } catch (const InOutError&) {
        throw Exception("Cannot create file " + shownPath(fullPath));
    }
    // Leaving with an exception destroys the writer, which removes the unfinished file.
    try {
        encode(*file, rows);
        file->close();
    } catch (const InOutError& error) {
        throw Exception("Cannot write file " + shownPath(fullPath) + ": " + error.what());
    } catch (const CompressionError& error) {
        throw Exception("Cannot write file " + shownPath(fullPath) + ": " + error.what());
    }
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
