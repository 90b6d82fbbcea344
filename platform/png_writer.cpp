#include "platform/png_writer.h"

#include "platform/error.h"
#include "platform/text_file.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::platform {

// The file is put together here from zlib alone: a PNG of this one kind is a few chunks around
// one zlib stream, and filtering the rows in a plain loop that the compiler vectorises takes a
// fraction of the time a general PNG library spends per row. The bytes are those libpng writes
// for the same settings.

namespace {

constexpr int kCompressionLevel = 7;
constexpr std::size_t kIdatSize = 65535;
constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kFilterNone = 0;
constexpr unsigned char kFilterSub = 1;

void putBigEndian32(unsigned char* to, std::uint32_t value) {
    to[0] = static_cast<unsigned char>(value >> 24);
    to[1] = static_cast<unsigned char>(value >> 16);
    to[2] = static_cast<unsigned char>(value >> 8);
    to[3] = static_cast<unsigned char>(value);
}

// Length, type, data and the CRC of type and data.
void writeChunk(TextFileWriter& file, const char (&type)[5], const unsigned char* data,
                std::size_t size) {
    unsigned char head[8];
    putBigEndian32(head, static_cast<std::uint32_t>(size));
    std::copy(type, type + 4, head + 4);
    uLong crc = crc32(0L, head + 4, 4);
    if (size > 0)
        crc = crc32(crc, data, static_cast<uInt>(size));
    unsigned char tail[4];
    putBigEndian32(tail, static_cast<std::uint32_t>(crc));
    file.write(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
    if (size > 0)
        file.write(std::string_view(reinterpret_cast<const char*>(data), size));
    file.write(std::string_view(reinterpret_cast<const char*>(tail), sizeof tail));
}

// The zlib window for the image data: the full 32 KiB, or for at most 16 KiB of scanlines the
// smallest that still holds them (and the 262 bytes deflate looks ahead), as libpng picks it.
int windowBitsFor(std::size_t dataSize) {
    int windowBits = 15;
    if (dataSize <= 16384) {
        unsigned halfWindow = 1u << (windowBits - 1);
        while (dataSize + 262 <= halfWindow) {
            halfWindow >>= 1;
            --windowBits;
        }
    }
    return windowBits;
}

// libpng then declares in the stream's header the smallest window that the data fits in,
// which may be smaller still; the check bits of the header follow.
void narrowStreamHeader(unsigned char* header, std::size_t dataSize) {
    if (dataSize > 16384)
        return;
    unsigned cmf = header[0];
    if ((cmf & 0x0f) != 8 || (cmf & 0xf0) > 0x70)
        return;
    unsigned info = cmf >> 4;
    unsigned halfWindow = 1u << (info + 7);
    if (dataSize > halfWindow)
        return;
    do {
        halfWindow >>= 1;
        --info;
    } while (info > 0 && dataSize <= halfWindow);
    cmf = (cmf & 0x0f) | (info << 4);
    header[0] = static_cast<unsigned char>(cmf);
    unsigned flg = header[1] & 0xe0;
    flg += 0x1f - ((cmf << 8) + flg) % 0x1f;
    header[1] = static_cast<unsigned char>(flg);
}

// Deflates the scanlines into IDAT chunks of exactly kIdatSize bytes but the last.
class IdatStream {
public:
    IdatStream(TextFileWriter& file, std::size_t dataSize)
        : file_(file), dataSize_(dataSize), out_(kIdatSize) {
        if (deflateInit2(&z_, kCompressionLevel, Z_DEFLATED, windowBitsFor(dataSize), 8,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        z_.next_out = out_.data();
        z_.avail_out = static_cast<uInt>(out_.size());
    }
    ~IdatStream() { deflateEnd(&z_); }
    IdatStream(const IdatStream&) = delete;
    IdatStream& operator=(const IdatStream&) = delete;

    void add(const unsigned char* data, std::size_t size) { run(data, size, Z_NO_FLUSH); }
    void finish() {
        run(nullptr, 0, Z_FINISH);
        if (z_.avail_out < out_.size())
            writeOut(out_.size() - z_.avail_out);
    }

private:
    void run(const unsigned char* data, std::size_t size, int flush) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        for (;;) {
            const int status = deflate(&z_, flush);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                throw Exception(z_.msg != nullptr ? z_.msg : "compression failed");
            if (z_.avail_out == 0) {
                writeOut(out_.size());
                continue;
            }
            if (flush == Z_FINISH ? status == Z_STREAM_END : z_.avail_in == 0)
                return;
        }
    }
    void writeOut(std::size_t size) {
        if (first_) {
            narrowStreamHeader(out_.data(), dataSize_);
            first_ = false;
        }
        writeChunk(file_, "IDAT", out_.data(), size);
        z_.next_out = out_.data();
        z_.avail_out = static_cast<uInt>(out_.size());
    }

    TextFileWriter& file_;
    std::size_t dataSize_;
    std::vector<unsigned char> out_;
    z_stream z_{};
    bool first_ = true;
};

// One scanline: the filter type, then each byte less the byte of the same colour one pixel
// to the left (Sub). A row without a second pixel has nothing to subtract: libpng writes it
// with filter None, the same bytes.
void filterRow(const unsigned char* rgb, std::size_t bytes, unsigned char* out) {
    out[0] = bytes > 3 ? kFilterSub : kFilterNone;
    for (std::size_t i = 0; i < 3 && i < bytes; ++i)
        out[1 + i] = rgb[i];
    for (std::size_t i = 3; i < bytes; ++i)
        out[1 + i] = static_cast<unsigned char>(rgb[i] - rgb[i - 3]);
}

void encode(TextFileWriter& file, const QImage& rgb) {
    const auto width = static_cast<std::uint32_t>(rgb.width());
    const auto height = static_cast<std::uint32_t>(rgb.height());
    file.write(std::string_view(reinterpret_cast<const char*>(kSignature), sizeof kSignature));
    std::array<unsigned char, 13> header{};
    putBigEndian32(header.data(), width);
    putBigEndian32(header.data() + 4, height);
    header[8] = 8;  // bits per sample
    header[9] = 2;  // truecolour: red, green, blue
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering, filter type per row
    header[12] = 0; // no interlace
    writeChunk(file, "IHDR", header.data(), header.size());

    const std::size_t rowBytes = 3 * std::size_t(width);
    IdatStream idat(file, (rowBytes + 1) * height);
    std::vector<unsigned char> row(rowBytes + 1);
    for (std::uint32_t y = 0; y < height; ++y) {
        filterRow(rgb.constScanLine(int(y)), rowBytes, row.data());
        idat.add(row.data(), row.size());
    }
    idat.finish();
    writeChunk(file, "IEND", nullptr, 0);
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

    std::optional<TextFileWriter> file;
    try {
        file.emplace(QFile::encodeName(fullPath).toStdString());
    } catch (const InOutError&) {
        throw Exception("Cannot create file " + fullPath.toStdString());
    }
    // Leaving with an exception destroys the writer, which removes the unfinished file.
    try {
        encode(*file, rgb);
        file->close();
    } catch (const Exception& error) {
        throw Exception("Cannot write file " + fullPath.toStdString() + ": " + error.what());
    }
}

} // namespace lumetra::platform
