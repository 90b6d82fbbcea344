#pragma once

// Settings files in UTF-16, made by the tests code unit by code unit.

#include <QByteArray>
#include <QString>

namespace lumetra::test {

// The text in UTF-16 of either byte order, code unit by code unit (a lone surrogate too).
inline QByteArray utf16(const QString& text, bool bigEndian = false) {
    QByteArray bytes;
    for (const QChar c : text) {
        const auto high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace lumetra::test
