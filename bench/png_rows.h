#pragma once

// The picture's rows as a snapshot's PNG file holds them, for comparing the snapshot with zlib
// alone: filter type 1 (Sub) before each row, then each byte less the byte of the same colour
// one pixel to the left.

#include <QImage>

#include <zlib.h>

#include <cstddef>
#include <vector>

namespace lumetra::bench {

inline std::vector<Bytef> subFilteredRows(const QImage& image) {
    const QImage picture = image.convertToFormat(QImage::Format_RGB888);
    const int rowBytes = picture.width() * 3;
    std::vector<Bytef> rows;
    rows.reserve(std::size_t(picture.height()) * std::size_t(rowBytes + 1));
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        rows.push_back(1);
        for (int i = 0; i < rowBytes; ++i)
            rows.push_back(Bytef(row[i] - (i >= 3 ? row[i - 3] : 0)));
    }
    return rows;
}

} // namespace lumetra::bench
