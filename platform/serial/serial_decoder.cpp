#include "platform/serial/serial_decoder.h"

#include "platform/io/int_conv.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMETRA_SERIAL_SSE2
#endif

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

// The digits of many numbers added up by decimal place: a word of up to eight digit values
// (0 to 9, the units in its top byte, zeros before the first digit) goes into two words of
// 16-bit lanes, the even and the odd bytes, which hold kLines of them.
struct DigitLanes {
    static constexpr int kLines = 65535 / 9;
    std::uint64_t even = 0;
    std::uint64_t odd = 0;

    void add(std::uint64_t digits) {
        even += digits & 0x00FF00FF00FF00FFu;
        odd += (digits >> 8) & 0x00FF00FF00FF00FFu;
    }
    // The sum of the numbers added, and empty again.
    std::int64_t take() {
        // Byte k of a word stands for 10^(7 - k): lane j of even for 10^(7 - 2j), of odd for
        // 10^(6 - 2j).
        static constexpr std::int64_t kEven[4] = {10000000, 100000, 1000, 10};
        static constexpr std::int64_t kOdd[4] = {1000000, 10000, 100, 1};
        std::int64_t sum = 0;
        for (int j = 0; j < 4; ++j)
            sum += std::int64_t(even >> (16 * j) & 0xFFFF) * kEven[j] +
                   std::int64_t(odd >> (16 * j) & 0xFFFF) * kOdd[j];
        even = 0;
        odd = 0;
        return sum;
    }
};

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
    if (afterCr_) {
        afterCr_ = false;
        if (*p == '\n' && ++p == end)
            return;
    }
    const char* const first = p; // where this read's own bytes begin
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
        if (q == end)
            return;
        if (lineTooLong_)
            ++bad_;
        else
            endLine(line_, line_ + lineSize_, into);
        lineSize_ = 0;
        lineTooLong_ = false;
        p = q + 1;
        if (*q == '\r' && p != end && *p == '\n')
            ++p;
        if (p == end) {
            afterCr_ = end[-1] == '\r';
            return;
        }
    }
    // The line ends are found first, many bytes at a time, so that the lines' conversions do
    // not wait for each other.
    std::int64_t count = 0;
    std::int64_t sum = 0;
    const char* lineStart = p;
    // Plain lines add their digits into lanes, one per decimal place, which are weighed and
    // emptied only every DigitLanes::kLines lines: no multiplication per line.
    DigitLanes positive;
    DigitLanes negative;
    int laneLines = 0;
    // The line from lineStart to its end at; next: where the line after it begins. roomy: the
    // read holds eight bytes from any place up to at.
    const auto lineEnd = [&]<bool roomy>(const char* at, const char* next) {
        // The plain form "[-]digits" of up to eight digits, which devices send, taken by SWAR
        // when the read has the eight bytes; any other line by the general rule.
        const bool minus = at != lineStart && *lineStart == '-';
        const char* const digits = lineStart + minus;
        const std::ptrdiff_t n = at - digits;
        std::uint64_t word;
        if (std::endian::native == std::endian::little && std::size_t(n - 1) < 8 &&
            (roomy || end - digits >= 8)) {
            std::memcpy(&word, digits, 8);
            const std::uint64_t d = word - 0x3030303030303030u;
            // The top bit of each byte that is no digit: below '0' the subtraction set it,
            // above '9' the addition of 0x76 does; a borrow or carry runs only upwards from
            // such a byte, so the lowest is always marked.
            const std::uint64_t other = (d | (d + 0x7676767676767676u)) & 0x8080808080808080u;
            const int shift = 64 - 8 * int(n);
            if ((other << shift) == 0) {
                // Both, one with nothing: the lanes stay in registers.
                const std::uint64_t lanes = d << shift;
                const std::uint64_t negativeMask = 0 - std::uint64_t{minus};
                positive.add(lanes & ~negativeMask);
                negative.add(lanes & negativeMask);
                ++count;
                if (++laneLines > DigitLanes::kLines - 28) {
                    sum += positive.take() - negative.take();
                    laneLines = 0;
                }
                lineStart = next;
                return;
            }
        }
        ReceiveTotals line;
        endLine(lineStart, at, line);
        count += line.count;
        sum += line.sum;
        lineStart = next;
    };
    // A line ends at each CR and at each LF that does not follow a CR; the next line begins
    // after the end, and after the LF of a CR LF.
    const char* scan = p;
#ifdef LUMETRA_SERIAL_SSE2
    const __m128i crs = _mm_set1_epi8('\r');
    const __m128i lfs = _mm_set1_epi8('\n');
    const auto bitsOf = [](const char* at, __m128i c) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return std::uint64_t{
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, c)))};
    };
    const auto block = [&](__m128i c) {
        return bitsOf(scan, c) | bitsOf(scan + 16, c) << 16 | bitsOf(scan + 32, c) << 32 |
               bitsOf(scan + 48, c) << 48;
    };
    std::uint64_t crBefore = 0; // a CR in the last byte of the block before
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8('9');
    const auto digitBitsOf = [&](const char* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i digit = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, zero), bytes),
                                            _mm_cmpeq_epi8(_mm_min_epu8(bytes, nine), bytes));
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(digit))};
    };
    bool cleanBefore = false; // the block before held digits and line ends alone
    // 72: the eight bytes from any line start in the block are in the read too.
    for (; end - scan >= 72; scan += 64) {
        const std::uint64_t cr = block(crs);
        const std::uint64_t lf = block(lfs);
        // Where a CR LF's LF comes, the line after it begins one byte later.
        const std::uint64_t pairedCr = cr & (lf >> 1 | std::uint64_t{scan[64] == '\n'} << 63);
        std::uint64_t mask = cr | (lf & ~(cr << 1 | crBefore));
        crBefore = cr >> 63;
        const std::uint64_t digitBits = digitBitsOf(scan) | digitBitsOf(scan + 16) << 16 |
                                        digitBitsOf(scan + 32) << 32 | digitBitsOf(scan + 48) << 48;
        const bool clean = (digitBits | cr | lf) == ~std::uint64_t{0};
        // Every line here is digits alone: no sign, nothing to check but the length. Up to 28
        // lines (28 times 9) add their digits in the bytes of one word first.
        if (clean && (cleanBefore || lineStart >= scan) && std::popcount(mask) <= 28) {
            std::uint64_t digitSums = 0;
            int lines = 0;
            for (; mask != 0; mask &= mask - 1) {
                const int at = std::countr_zero(mask);
                const char* const next = scan + at + 1 + (pairedCr >> at & 1);
                const std::ptrdiff_t n = scan + at - lineStart;
                if (std::size_t(n - 1) < 8) {
                    std::uint64_t word;
                    std::memcpy(&word, lineStart, 8);
                    digitSums += (word - 0x3030303030303030u) << (64 - 8 * n);
                    ++lines;
                    lineStart = next;
                } else {
                    lineEnd.template operator()<true>(scan + at, next);
                }
            }
            positive.add(digitSums);
            count += lines;
            laneLines += lines;
            if (laneLines > DigitLanes::kLines - 28) {
                sum += positive.take() - negative.take();
                laneLines = 0;
            }
        } else {
            for (; mask != 0; mask &= mask - 1) {
                const int at = std::countr_zero(mask);
                lineEnd.template operator()<true>(scan + at, scan + at + 1 + (pairedCr >> at & 1));
            }
        }
        cleanBefore = clean;
    }
#endif
    for (; scan != end; ++scan) {
        if (*scan == '\r')
            lineEnd.template operator()<false>(scan,
                                               scan + 1 + (scan + 1 != end && scan[1] == '\n'));
        else if (*scan == '\n' && (scan == first || scan[-1] != '\r'))
            lineEnd.template operator()<false>(scan, scan + 1);
    }
    into.count += count;
    into.sum += sum + positive.take() - negative.take();
    afterCr_ = end[-1] == '\r';
    // The partial line at the end waits for the next read.
    const auto size = static_cast<std::size_t>(end - lineStart);
    lineTooLong_ = size > kMaxLineBytes;
    if (size > 0 && !lineTooLong_)
        std::memcpy(line_, lineStart, size);
    lineSize_ = lineTooLong_ ? 0 : size;
}

} // namespace lumetra::platform
