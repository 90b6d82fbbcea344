#include "platform/png_writer.h"

#include "platform/error.h"
#include "platform/replacing_file_writer.h"

#include <QFile>
#include <QFileInfo>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::platform {

namespace {

constexpr int kCompressionLevel = 7;
constexpr std::size_t kIdatSize = 65535;

// What writePng shares with the libpng callbacks. Plain data only: libpng leaves its calls by
// longjmp, and a callback must never let an exception run through libpng's C frames.
struct PngOutput {
    ReplacingFileWriter* file;
    char failure[160]; // why writing stopped; empty while all is well
};

void noteFailure(PngOutput& out, const char* reason) noexcept {
    if (out.failure[0] == '\0') {
        std::snprintf(out.failure, sizeof out.failure, "%s", reason);
    }
}

bool writeBytes(PngOutput& out, const png_byte* data, std::size_t size) noexcept {
    try {
        out.file->write(std::string_view(reinterpret_cast<const char*>(data), size));
        return true;
    } catch (const std::exception& error) {
        noteFailure(out, error.what());
    } catch (...) {
        noteFailure(out, "unknown failure");
    }
    return false;
}

void onWrite(png_structp png, png_bytep data, std::size_t size) {
    if (!writeBytes(*static_cast<PngOutput*>(png_get_io_ptr(png)), data, size)) {
        png_error(png, "write failed");
    }
}

void onFlush(png_structp) {}

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    noteFailure(*static_cast<PngOutput*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The colours a palette display of the given depth shows, in its colour table's order.
std::vector<png_color> displayPalette(int depth) {
    const auto rgb = [](unsigned v) {
        return png_color{png_byte(v >> 16), png_byte(v >> 8 & 0xff), png_byte(v & 0xff)};
    };
    if (depth == 1)
        return {rgb(0x000000), rgb(0xffffff)};
    static constexpr unsigned sixteen[] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
        0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
    std::vector<png_color> colours;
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
    for (unsigned i = 1; values.size() + std::size(tail) < 256; ++i)
        if (const unsigned grey = i * 255 / 30, v = grey * 0x010101; fresh(v))
            values.push_back(v);
    values.insert(values.end(), std::begin(tail), std::end(tail));
    for (const unsigned v : values)
        colours.push_back(rgb(v));
    return colours;
}

bool isPaletteDepth(int displayDepth) {
    return displayDepth == 1 || displayDepth == 4 || displayDepth == 8;
}

// Turns the image's rows, one at a time, into the bytes of the PNG's rows.
class RowConverter {
public:
    RowConverter(const QImage& image, int displayDepth)
        : image_(image), width_(image.width()),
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
                    return png_byte(kept << (8 - bits) | kept >> (2 * bits - 8));
                };
                redBlue_[v] = reduced ? widen(5) : png_byte(v);
                green_[v] = reduced ? widen(greenBits) : png_byte(v);
            }
            plain_ = !reduced;
        }
        const std::size_t bits = std::size_t(width_) * std::size_t(isPalette() ? depth_ : 24);
        row_.resize((bits + 7) / 8);
    }

    bool isPalette() const { return !palette_.empty(); }
    int bitDepth() const { return depth_; }
    const std::vector<png_color>& palette() const { return palette_; }

    // Nothing when memory runs out.
    const png_byte* row(int y) {
        if (plain_ && image_.format() == QImage::Format_RGB888)
            return image_.constScanLine(y);
        const QRgb* pixels = sourceRow(y);
        if (pixels == nullptr)
            return nullptr;
        png_byte* out = row_.data();
        if (!isPalette()) {
            for (int x = 0; x < width_; ++x, out += 3) {
                out[0] = redBlue_[qRed(pixels[x])];
                out[1] = green_[qGreen(pixels[x])];
                out[2] = redBlue_[qBlue(pixels[x])];
            }
            return row_.data();
        }
        std::fill(row_.begin(), row_.end(), png_byte(0));
        const int perByte = 8 / depth_;
        for (int x = 0; x < width_; ++x) {
            const int shift = 8 - depth_ * (x % perByte + 1);
            out[x / perByte] = png_byte(out[x / perByte] | nearest(pixels[x]) << shift);
        }
        return row_.data();
    }

private:
    static constexpr std::size_t kCacheSize = 4096;
    static constexpr std::uint32_t kEmpty = 0xffffffffu; // no colour has this key

    // The row as 0xffRRGGBB pixels. Other formats are converted a row at a time: Qt converts
    // so small an image on the calling thread.
    const QRgb* sourceRow(int y) {
        const QImage::Format format = image_.format();
        if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32)
            return reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        QImage line(image_.constScanLine(y), width_, 1, image_.bytesPerLine(), format);
        if (!image_.colorTable().isEmpty())
            line.setColorTable(image_.colorTable());
        scratch_ = line.convertToFormat(QImage::Format_RGB32);
        return scratch_.isNull() ? nullptr
                                 : reinterpret_cast<const QRgb*>(scratch_.constScanLine(0));
    }

    // The palette index of the colour nearest to the pixel's; a picture holds few colours, so
    // most come from the cache.
    png_byte nearest(QRgb pixel) {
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
        cacheIndices_[slot] = png_byte(best);
        return png_byte(best);
    }

    const QImage& image_;
    const int width_;
    const int depth_;
    bool plain_ = false;
    std::vector<png_color> palette_;
    std::vector<std::uint32_t> cacheKeys_;
    std::vector<png_byte> cacheIndices_;
    png_byte redBlue_[256] = {};
    png_byte green_[256] = {};
    std::vector<png_byte> row_;
    QImage scratch_;
};

// Encodes the image's rows. Nothing here has a destructor: on any failure libpng comes back to
// the setjmp by longjmp and the function returns false.
bool encode(png_structp png, png_infop info, const QImage& image, RowConverter& rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    const bool palette = rows.isPalette();
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), rows.bitDepth(),
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette)
        png_set_PLTE(png, info, rows.palette().data(), int(rows.palette().size()));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, kCompressionLevel);
    // libpng would pick Z_FILTERED for filtered rows; the stream is meant to be plain deflate
    // at the given level.
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    // The size of the deflate output buffer is the size of each full IDAT chunk.
    png_set_compression_buffer_size(png, kIdatSize);
    png_write_info(png, info);
    for (int y = 0, height = image.height(); y < height; ++y) {
        const png_byte* row = rows.row(y);
        if (row == nullptr)
            png_error(png, "Out of memory");
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

void writePng(const QImage& image, const QString& path, int displayBitsPerPixel) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    if (image.isNull()) {
        throw Exception("Cannot write an empty image");
    }
    RowConverter rows(image, displayBitsPerPixel);

    std::optional<ReplacingFileWriter> file;
    try {
        file.emplace(QFile::encodeName(fullPath).toStdString());
    } catch (const InOutError&) {
        throw Exception("Cannot create file " + fullPath.toStdString());
    }

    PngOutput out{&*file, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::bad_alloc();
    }
    png_set_write_fn(png, &out, onWrite, onFlush);
    const bool encoded = encode(png, info, image, rows);
    png_destroy_write_struct(&png, &info);

    // Leaving with an exception destroys the writer, which removes the unfinished file.
    const auto writeFailure = [&](const char* reason) {
        return Exception("Cannot write file " + fullPath.toStdString() + ": " + reason);
    };
    if (!encoded) {
        throw writeFailure(out.failure);
    }
    try {
        file->close();
    } catch (const InOutError& error) {
        throw writeFailure(error.what());
    }
}

} // namespace lumetra::platform
