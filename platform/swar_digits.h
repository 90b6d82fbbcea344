#pragma once

// Decimal digits converted eight at a time (SWAR), for the readers of plain integer lines: the
// data file (int_lines.cpp) and the serial port's text lines (serial_decoder.cpp).

#include <cstddef>
#include <cstdint>

namespace lumetra::platform {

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

} // namespace lumetra::platform
