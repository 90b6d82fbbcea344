#pragma once

#include <QImage>
#include <QString>

namespace lumetra::platform {

// Writes an image as a PNG file: the signature, IHDR (8-bit truecolour RGB, no alpha, no
// interlace), IDAT chunks of exactly 65535 bytes each but the last, IEND, and no other chunk.
// Every row uses filter Sub, and all rows form one zlib stream at level 7 (default strategy,
// 32 KiB window). An alpha channel is dropped, not blended. (An image one pixel wide gets
// filter None instead: libpng drops Sub where no pixel has a left neighbour, which gives the
// same bytes.)
//
// The file replaces an existing one only once it is complete (it is written beside it and
// renamed), so a failure leaves whatever was there before and no partial file. Failures throw
// Exception, the path made absolute in the message:
//   - "Cannot create file <path>" when the file cannot be created (missing or read-only
//     folder, a folder in the file's place, ...);
//   - "Cannot write file <path>: <reason>" when writing fails afterwards, the reason being
//     the I/O message ("Disk full" when the disk or the file size limit is reached);
//   - "Cannot write an empty image" for an image without pixels.
void writePng(const QImage& image, const QString& path);

} // namespace lumetra::platform
