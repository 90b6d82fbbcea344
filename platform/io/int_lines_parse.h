#pragma once

// The plain-line parser of the integer-line codec, shared by the reader on one thread
// (int_lines_read.cpp) and the one on several (int_lines_read_parallel.cpp). Internal to
// the codec: code outside platform/io/int_lines_* uses int_lines.h.

#include "platform/io/int_width.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumetra::platform::int_lines {

// The last LF of p[0, n), or null.
inline const char* lastLineEnd(const char* p, std::size_t n) {
    for (const char* c = p + n; c != p;)
        if (*--c == '\n')
            return c;
    return nullptr;
}

// The plain form of a line: "[-]d...d", at most nine digits, ended by LF or CR LF. Below
// 10^9 no overflow check is needed, and tryStrToInt() gives the same value for its text.
inline constexpr std::ptrdiff_t kMaxPlainDigits = 9;

// The digits of a plain line as one number, by SWAR: the word holds them in its low `count`
// bytes (the first digit in the lowest byte), minus '0' each, with anything above them.
// Returns false when one of them is not a digit.
template <class Word> bool swarDigits(Word d, std::ptrdiff_t count, std::uint32_t& value) {
    constexpr int kBits = sizeof(Word) * 8;
    constexpr Word k76 = Word(0x7676767676767676u), k80 = Word(0x8080808080808080u);
    // The top bit of each byte that is not a digit: below '0' the subtraction of '0' set it,
    // above '9' the addition of 0x76 does. Borrows and carries run only upwards from such a
    // byte, so the lowest of them is always marked.
    const Word other = (d | Word(d + k76)) & k80;
    const int shift = kBits - 8 * int(count);
    if (Word(other << shift) != 0)
        return false;
    // The digits moved to the top bytes, zeros before them, then summed in pairs, fours and
    // eights by multiplication.
    Word v = Word(d << shift);
    v = Word(Word(v & Word(0x0F0F0F0F0F0F0F0Fu)) * 2561) >> 8;
    v = Word(Word(v & Word(0x00FF00FF00FF00FFu)) * 6553601) >> 16;
    if constexpr (kBits == 64)
        v = Word(Word(v & Word(0x0000FFFF0000FFFFu)) * 42949672960001u) >> 32;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// The line [begin, lf), lf being its LF, in the plain form; false for any other form. Reads
// up to eight bytes past lf.
inline bool parsePlainLine(const char* begin, const char* lf, std::int32_t& out) {
    const char* const end = lf - (lf > begin && lf[-1] == '\r');
    const bool negative = *begin == '-';
    const char* const digits = begin + negative;
    const std::ptrdiff_t count = end - digits;
    std::uint32_t value = 0;
    if (std::endian::native == std::endian::little && count >= 1 && count <= 4) {
        // Readings are mostly short: half the work of eight bytes.
        std::uint32_t bytes;
        std::memcpy(&bytes, digits, sizeof bytes);
        if (!swarDigits<std::uint32_t>(bytes - 0x30303030u, count, value))
            return false;
    } else if (std::endian::native == std::endian::little && count >= 1 && count <= 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, digits, sizeof bytes);
        if (!swarDigits<std::uint64_t>(bytes - 0x3030303030303030u, count, value))
            return false;
    } else {
        if (count <= 0 || count > kMaxPlainDigits)
            return false;
        for (const char* c = digits; c != end; ++c) {
            const unsigned d = unsigned(static_cast<unsigned char>(*c)) - unsigned{'0'};
            if (d > 9)
                return false;
            value = value * 10 + d;
        }
    }
    out = negative ? -static_cast<std::int32_t>(value) : static_cast<std::int32_t>(value);
    return true;
}

// The same into 16 bits: false as well for a value that does not fit them.
inline bool parsePlainLine(const char* begin, const char* lf, std::uint16_t& out) {
    std::int32_t value;
    if (!parsePlainLine(begin, lf, value) || !fitsNarrow(value))
        return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

// Converts the plain lines from p on into out, at most room of them. Stops at stop, which
// must follow an LF, or before the first line of another form (into a 16-bit buffer, also before a
// line whose value does not fit it). Returns where it stopped and adds the number of values to
// stored. Reads from readable (at most p) up to LineReader::kReadPadding bytes past stop.
const char* parsePlainIntLines(const char* readable, const char* p, const char* stop,
                               std::int32_t* out, std::size_t room, std::size_t& stored);
const char* parsePlainIntLines(const char* readable, const char* p, const char* stop,
                               std::uint16_t* out, std::size_t room, std::size_t& stored);

} // namespace lumetra::platform::int_lines
