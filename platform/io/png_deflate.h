#pragma once

// The PNG writer's zlib stream: the picture's filtered rows deflated at level 7 in bands of
// whole rows on up to 8 threads, the bands written one after the other as one stream. Internal
// to the PNG writer.

#include "platform/io/error.h"

#include <zlib.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace lumetra::platform {

// One thread's way to the filtered rows (the filter byte, then the row's bytes).
class FilteredRows {
public:
    virtual ~FilteredRows() = default;
    // Row y, filtered, into out (DeflatedRows::rowBytes bytes); false when memory runs out.
    virtual bool filter(int y, unsigned char* out) = 0;
};

struct DeflatedRows {
    int height = 0;
    std::size_t rowBytes = 0; // a filtered row's, its filter byte included
    // A filter of its own for each thread that compresses, all made on the calling thread.
    std::function<std::unique_ptr<FilteredRows>()> filterForThread;
};

// Where the stream goes, in order, on the calling thread.
using DeflateOutput = std::function<void(const unsigned char* bytes, std::size_t size)>;

// A band that could not be compressed: zlib's reason, for the message of the file's failure.
class CompressionError : public Exception {
public:
    explicit CompressionError(int zlibResult);
};

// The zlib stream of the rows, header to Adler-32, into out. Each band is a raw deflate of
// its rows, primed with the 32 KiB of rows before it as its dictionary so that it loses
// almost nothing against a single compressor, and ends on a byte boundary (a sync flush), the
// last one with the final block. The calling thread writes the bands in order and compresses
// any band that no helper has taken when it is due, so it finishes where no helper could be
// started; a small picture is one band, the stream of compress2() at the same level. Throws
// CompressionError when a band cannot be compressed; what out throws goes on.
void deflateRows(const DeflatedRows& rows, const DeflateOutput& out);

} // namespace lumetra::platform
