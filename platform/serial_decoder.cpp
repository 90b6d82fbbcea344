#include "platform/serial_decoder.h"

#include "platform/int_conv.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace lumetra::platform {

namespace {

// The sum of the big-endian 16-bit values in n pairs of bytes at p. Eight bytes at a time: the
// high bytes and the low bytes of four values are added up in the 16-bit lanes of two words,
// which hold 257 additions of 255 before they could overflow, and are folded out every 256.
std::uint64_t sumOfWords(const unsigned char* p, std::size_t pairs) {
    constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FFu;
    constexpr std::uint64_t kHalves = 0x0000FFFF0000FFFFu;
    constexpr std::size_t kBlock = 256; // 8-byte words per fold
    const auto fold = [](std::uint64_t lanes) {
        const std::uint64_t pairsOfLanes = (lanes & kHalves) + ((lanes >> 16) & kHalves);
        return (pairsOfLanes & 0xFFFFFFFFu) + (pairsOfLanes >> 32);
    };
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::size_t words = pairs / 4;
    while (words > 0) {
        const std::size_t block = words < kBlock ? words : kBlock;
        std::uint64_t highLanes = 0;
        std::uint64_t lowLanes = 0;
        for (std::size_t i = 0; i < block; ++i, p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            // In memory order the bytes are high, low, high, low, ...: the highs are the even
            // bytes, which a little-endian load puts in the lanes' low halves.
            highLanes += word & kLanes;
            lowLanes += (word >> 8) & kLanes;
        }
        high += fold(highLanes);
        low += fold(lowLanes);
        words -= block;
    }
    std::uint64_t sum = high * 256 + low;
    for (std::size_t i = 0; i < pairs % 4; ++i, p += 2)
        sum += std::uint64_t{p[0]} * 256 + p[1];
    return sum;
}

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

} // namespace

void SerialDecoder::feed(const char* data, std::size_t size, std::int64_t nowMs,
                         ReceiveTotals& into) {
    if (framing_ == Framing::Word16) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        feedWords(bytes, bytes + size, nowMs, into);
    } else {
        feedLines(data, data + size, into);
    }
}

void SerialDecoder::feedWords(const unsigned char* p, const unsigned char* end, std::int64_t nowMs,
                              ReceiveTotals& into) {
    if (p == end)
        return;
    if (halfWaiting_) {
        halfWaiting_ = false;
        if (nowMs - halfMs_ > kHalfValueMs) {
            ++dropped_;
        } else {
            ++into.count;
            into.sum += std::int64_t{half_} * 256 + *p++;
        }
    }
    const auto pairs = static_cast<std::size_t>(end - p) / 2;
    into.count += static_cast<std::int64_t>(pairs);
    into.sum += static_cast<std::int64_t>(sumOfWords(p, pairs));
    p += 2 * pairs;
    if (p != end) {
        halfWaiting_ = true;
        half_ = *p;
        halfMs_ = nowMs;
    }
}

void SerialDecoder::endLine(const char* begin, const char* end, ReceiveTotals& into) {
    const auto size = static_cast<std::size_t>(end - begin);
    const auto value =
        size > kMaxLineBytes ? std::nullopt : tryStrToInt(std::string_view(begin, size));
    if (!value) {
        ++bad_;
        return;
    }
    ++into.count;
    into.sum += *value;
}

void SerialDecoder::feedLines(const char* p, const char* end, ReceiveTotals& into) {
    if (p == end)
        return;
    // Steps over the line end at p (which is one): CR LF together, also across reads.
    const auto skipLineEnd = [&] {
        if (*p++ == '\r') {
            if (p == end)
                afterCr_ = true;
            else if (*p == '\n')
                ++p;
        }
    };
    if (afterCr_) {
        afterCr_ = false;
        if (*p == '\n' && ++p == end)
            return;
    }
    if (lineSize_ > 0 || lineTooLong_) {
        // The rest of the line that earlier reads began.
        const char* q = p;
        while (q != end && !isLineEnd(*q))
            ++q;
        const auto more = static_cast<std::size_t>(q - p);
        if (!lineTooLong_ && lineSize_ + more <= kMaxLineBytes) {
            std::memcpy(line_ + lineSize_, p, more);
            lineSize_ += more;
        } else {
            lineTooLong_ = true;
        }
        p = q;
        if (p == end)
            return;
        if (lineTooLong_)
            ++bad_;
        else
            endLine(line_, line_ + lineSize_, into);
        lineSize_ = 0;
        lineTooLong_ = false;
        skipLineEnd();
    }
    while (p != end) {
        // The plain form "[-]digits" that devices send is converted here; a line of any other
        // form, or too long for the test below, goes to the general rule.
        const char* q = p;
        const bool negative = *q == '-';
        q += negative;
        const char* const digits = q;
        std::uint64_t magnitude = 0;
        for (unsigned digit; q != end && (digit = unsigned(*q) - unsigned{'0'}) <= 9; ++q)
            magnitude = magnitude * 10 + digit;
        if (q != end && isLineEnd(*q) && q != digits && q - digits <= 10 &&
            magnitude <= 2147483647u + std::uint64_t{negative}) {
            ++into.count;
            into.sum += negative ? -static_cast<std::int64_t>(magnitude)
                                 : static_cast<std::int64_t>(magnitude);
            p = q;
            skipLineEnd();
            continue;
        }
        while (q != end && !isLineEnd(*q))
            ++q;
        if (q == end) {
            // Carried over to the next read.
            const auto size = static_cast<std::size_t>(end - p);
            lineTooLong_ = size > kMaxLineBytes;
            if (!lineTooLong_) {
                std::memcpy(line_, p, size);
                lineSize_ = size;
            }
            return;
        }
        endLine(p, q, into);
        p = q;
        skipLineEnd();
    }
}

} // namespace lumetra::platform
