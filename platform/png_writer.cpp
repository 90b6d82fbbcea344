#include "platform/png_writer.h"

#include "platform/error.h"
#include "platform/replacing_file_writer.h"

#include <QFile>
#include <QFileInfo>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>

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

// Encodes the rows of an RGB888 image. Nothing here has a destructor: on any failure libpng
// comes back to the setjmp by longjmp and the function returns false.
bool encode(png_structp png, png_infop info, const QImage& rgb) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgb.width()),
                 static_cast<png_uint_32>(rgb.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, kCompressionLevel);
    // libpng would pick Z_FILTERED for filtered rows; the stream is meant to be plain deflate
    // at the given level.
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    // The size of the deflate output buffer is the size of each full IDAT chunk.
    png_set_compression_buffer_size(png, kIdatSize);
    png_write_info(png, info);
    for (int y = 0, height = rgb.height(); y < height; ++y) {
        png_write_row(png, rgb.constScanLine(y));
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

void writePng(const QImage& image, const QString& path) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    if (image.isNull()) {
        throw Exception("Cannot write an empty image");
    }
    const QImage rgb = image.format() == QImage::Format_RGB888
                           ? image
                           : image.convertToFormat(QImage::Format_RGB888);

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
    const bool encoded = encode(png, info, rgb);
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
