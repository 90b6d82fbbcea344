#pragma once

#include <QColor>

#include <cstdint>

namespace lumetra::platform {

// Colours are stored as 32-bit integers 0x00BBGGRR (red in the low byte).
using TColor = std::int32_t;

inline QColor toQColor(TColor c) {
    const auto u = static_cast<std::uint32_t>(c);
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

inline TColor fromQColor(const QColor& c) {
    return TColor(std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) |
                  (std::uint32_t(c.blue()) << 16));
}

} // namespace lumetra::platform
