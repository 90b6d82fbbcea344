#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace lumetra::platform {

// Writes an image as a PNG file: the signature, IHDR, IDAT chunks of exactly 65535 bytes each
// but the last, IEND, and no other chunk but PLTE for a palette image. Every row uses filter
// Sub, and all rows form one zlib stream at level 7 (default strategy, 32 KiB window). An
// alpha channel is dropped, not blended.
//
// The picture is written as a display of displayBitsPerPixel bits would show it:
//   - 1, 4 or 8: a palette image of that bit depth (colour type 3), each pixel the nearest
//     colour of the display's colour table, which the PLTE chunk holds (black and white; the
//     16 colours of a 16-colour display; for 256 colours the 20 that such a display always
//     holds, a 6 x 6 x 6 colour cube and greys);
//   - 15 or 16: truecolour at 8 bits per sample, each colour cut to the 5 (red, blue) and 5 or
//     6 (green) bits such a display holds and widened again by repeating its top bits, as the
//     display widens them;
//   - anything else: truecolour at 8 bits per sample, the colours as they are.
// From 256 KiB of rows on, the rows are compressed in bands of whole rows in parallel, on up
// to 8 threads (no more than the process may run on): each thread converts and filters the
// rows of the bands it takes, a few at a time, and deflates each band at the same level with
// the 32 KiB of rows before it as its dictionary, ending on a byte boundary, so that the bands,
// one after the other, are the one stream. The calling thread writes the file, and compresses
// any band that no thread has taken when it is due, so a process that cannot start threads
// still writes its pictures; a smaller picture, or one written alone, is one band as far as
// 4 MiB go, the very stream of compress2() at level 7. At most one band per thread and one
// more are held compressed, each of at most 4 MiB of rows.
//
// The file replaces an existing one only once it is complete (it is written beside it and
// renamed), so a failure leaves whatever was there before and no partial file. Failures throw
// Exception, the path made absolute in the message:
//   - "Cannot create file <path>" when the file cannot be created (missing or read-only
//     folder, a folder in the file's place, ...);
//   - the file layer's refusal as it stands (error.h's FileRefusal: a FIFO or a device at the
//     name, another user's link or file in a shared folder, a lock held past its bound);
//   - "Cannot write file <path>: <reason>" when writing fails afterwards, the reason being
//     the I/O message ("Disk full" when the disk or the file size limit is reached);
//   - "Cannot write file <path>: Out of memory" when compressing runs out of memory, and
//     "Cannot write file <path>: compression failed (zlib error <n>)" when it fails otherwise;
//   - "Cannot write an empty image" for an image without pixels.
//
// The picture measures pictureSize, or the image's own size when that is empty: the image lies
// at its top-left corner, and what it does not cover is white.
void writePng(const QImage& image, const QString& path, int displayBitsPerPixel = 32,
              QSize pictureSize = {});

// The same for a picture given a band of rows at a time, for a source that holds it in
// pieces: bands(first) gives the image of the picture's rows from first on (one or more rows),
// and is asked again for the row after its last, all on the calling thread before any row is
// written; the images must stay valid until the call returns. A null image ends the bands: the
// rows from there on are white, as are the columns beyond a band's width.
using PngBands = std::function<QImage(int first)>;
void writePng(const PngBands& bands, QSize pictureSize, const QString& path,
              int displayBitsPerPixel = 32);

// For the suites: from now on, every compression of the rows fails as zlib's deflate() would
// with this result (Z_MEM_ERROR, Z_STREAM_ERROR, ...); 0 compresses again.
void failPngCompressionForTests(int zlibResult);

} // namespace lumetra::platform
