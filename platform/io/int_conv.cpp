#include "platform/io/int_conv.h"

#include "platform/io/error.h"

#include <array>
#include <string>

namespace lumetra::platform {

namespace {

// Value of each byte as a hexadecimal digit, or -1.
constexpr std::array<signed char, 256> hexDigitTable() {
    std::array<signed char, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) {
        table[c] = static_cast<signed char>(c - 'a' + 10);
        table[c - 'a' + 'A'] = static_cast<signed char>(c - 'a' + 10);
    }
    return table;
}

constexpr auto kHexDigit = hexDigitTable();

// Digits after a hexadecimal prefix: a 32-bit pattern, at most eight significant digits.
std::optional<std::int32_t> parseHex(const char* p, const char* end) {
    if (p == end)
        return std::nullopt;
    while (p != end && *p == '0') // leading zeros are not significant
        ++p;
    if (end - p > 8)
        return std::nullopt;
    std::uint32_t pattern = 0;
    for (; p != end; ++p) {
        const int digit = kHexDigit[static_cast<unsigned char>(*p)];
        if (digit < 0)
            return std::nullopt;
        pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(pattern); // two's complement: "FFFFFFFF" is -1
}

std::optional<std::int32_t> parseDecimal(const char* p, const char* end) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (p == end)
        return std::nullopt;
    // The magnitude may reach 2^31 only when negative.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t magnitude = 0;
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
}

} // namespace

std::optional<std::int32_t> tryStrToInt(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && *p == ' ') // spaces only: a tab or other blank makes the text invalid
        ++p;
    if (p == end)
        return std::nullopt;
    switch (*p) {
    case '$':
    case 'x':
    case 'X':
        return parseHex(p + 1, end);
    case '0':
        // "0x"/"0X" is a prefix even with nothing after it, so "0x" alone is invalid.
        if (end - p >= 2 && (p[1] == 'x' || p[1] == 'X'))
            return parseHex(p + 2, end);
        break;
    default:
        break;
    }
    return parseDecimal(p, end);
}

Exception notAnInteger(std::string_view text) {
    std::string message;
    message.reserve(text.size() + 32);
    message += '\'';
    message += text;
    message += "' is not a valid integer value";
    return Exception(message);
}

std::int32_t strToInt(std::string_view text) {
    if (const auto value = tryStrToInt(text))
        return *value;
    throw notAnInteger(text);
}

} // namespace lumetra::platform
