// The plain lines converted many at a time: SWAR and SSE2 on any x86-64, AVX2 where the
// processor has it.

#include "platform/io/int_lines_parse.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LUMETRA_AVX2_LINES 1
#endif

namespace lumetra::platform::int_lines {

namespace {

// One plain line at line, which the lines run on from to an LF; false for another form.
template <class T> inline bool parseNextPlainLine(const char*& line, const char* stop, T& out) {
    const auto* const lf = static_cast<const char*>(std::memchr(line, '\n', stop - line));
    if (!parsePlainLine(line, lf, out))
        return false;
    line = lf + 1;
    return true;
}

#if defined(__SSE2__)

// The LF bytes of at[0, 64) as bits.
inline std::uint64_t lineEndsOf(const char* at) {
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t ends = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        ends |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))) << (16 * i);
    }
    return ends;
}

// Four lines of one to four digits without a sign, from the four bytes before each line's LF
// (words) and the places of the LFs (ends; ends[-1] is the place before the first line's
// start); false, with nothing stored, unless all four are such lines.
template <class T>
inline bool convertFourShortLines(const std::uint32_t* words, const std::int32_t* ends, T* out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    // With a CR before the LF the digits end a byte earlier: move them up to the top.
    const __m128i cr = _mm_cmpeq_epi32(_mm_srli_epi32(word, 24), _mm_set1_epi32('\r'));
    word = _mm_or_si128(_mm_and_si128(cr, _mm_slli_epi32(word, 8)), _mm_andnot_si128(cr, word));
    // The length of each line without its line end (a true compare is -1).
    const __m128i lf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends - 1));
    const __m128i count =
        _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(lf, before), _mm_set1_epi32(1)), cr);
    const __m128i badCount = _mm_or_si128(_mm_cmpgt_epi32(_mm_set1_epi32(1), count),
                                          _mm_cmpgt_epi32(count, _mm_set1_epi32(4)));
    // The count in each byte of its lane; byte j of a lane is a digit of the line when
    // 3 - j < count, the bytes before belong to the line before.
    const __m128i countBytes = _mm_shufflehi_epi16(
        _mm_shufflelo_epi16(_mm_mullo_epi16(count, _mm_set1_epi32(0x0101)), 0xA0), 0xA0);
    const __m128i inLine =
        _mm_cmpgt_epi8(countBytes, _mm_set_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3));
    const __m128i digits = _mm_and_si128(_mm_sub_epi8(word, _mm_set1_epi8('0')), inLine);
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_subs_epu8(digits, _mm_set1_epi8(9)), zero);
    if (_mm_movemask_epi8(isDigit) != 0xFFFF || _mm_movemask_epi8(badCount) != 0)
        return false;
    // Pairs of digits as tens and ones in 16 bits, then each lane's two pairs as hundreds
    // and ones.
    const __m128i pairs = _mm_add_epi16(
        _mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
        _mm_srli_epi16(digits, 8));
    const __m128i values = _mm_madd_epi16(pairs, _mm_set1_epi32(100 | (1 << 16)));
    if constexpr (sizeof(T) == 2) // at most 9999: the signed pack keeps them
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(values, values));
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), values);
    return true;
}

#endif

#if defined(__SSE2__)

constexpr std::ptrdiff_t kWindow = 64;
constexpr std::size_t kChunk = 256; // lines gathered, then converted
// Places of gathered line ends count from the gathering's first line, in 32 bits.
constexpr std::ptrdiff_t kMaxSpan = std::ptrdiff_t{1} << 30;

// Gathers the lines that end in the whole windows of 64 bytes from at on (at most kChunk
// lines and before stop): for each, the four bytes before its LF in words and the LF's place
// from base in ends. Moves at past the windows read; returns the number of lines.
[[gnu::always_inline]] inline std::size_t gatherLineEnds(const char*& at, const char* stop,
                                                         const char* base, std::uint32_t* words,
                                                         std::int32_t* ends) {
    std::size_t n = 0;
    while (n < kChunk && stop - at >= kWindow && at - base < kMaxSpan) {
        const std::uint64_t lineEnds = lineEndsOf(at);
        const auto offset = static_cast<std::int32_t>(at - base);
        // The LFs of each half of the window in a chain of steps of its own, which the
        // processor runs in parallel.
        const auto low = static_cast<std::uint32_t>(lineEnds);
        const auto high = static_cast<std::uint32_t>(lineEnds >> 32);
        std::size_t fromLow = n, fromHigh = n + std::size_t(__builtin_popcount(low));
        for (std::uint32_t m = low; m != 0; m &= m - 1) {
            const int place = __builtin_ctz(m);
            ends[fromLow] = offset + place;
            std::memcpy(&words[fromLow++], at + place - 4, 4);
        }
        for (std::uint32_t m = high; m != 0; m &= m - 1) {
            const int place = 32 + __builtin_ctz(m);
            ends[fromHigh] = offset + place;
            std::memcpy(&words[fromHigh++], at + place - 4, 4);
        }
        n = fromHigh;
        at += kWindow;
    }
    return n;
}

// Converts the n lines that gatherLineEnds() gathered from base, four at a time where it can,
// into out from out[k] on, adding to k. False at a line of another form, with line at its
// start; line is otherwise left alone.
template <class T>
[[gnu::always_inline]] inline bool convertGathered(const char* base, const std::uint32_t* words,
                                                   const std::int32_t* ends, std::size_t n, T* out,
                                                   std::size_t& k, const char*& line) {
    for (std::size_t i = 0; i < n; i += 4) {
        if (n - i >= 4 && convertFourShortLines(words + i, ends + i, out + k)) {
            k += 4;
            continue;
        }
        // One at a time, from the group's first line on.
        const char* at = base + ends[std::ptrdiff_t(i) - 1] + 1;
        for (std::size_t j = i; j < n && j < i + 4; ++j, ++k) {
            if (!parsePlainLine(at, base + ends[j], out[k])) {
                line = at;
                return false;
            }
            at = base + ends[j] + 1;
        }
    }
    return true;
}

#endif

#if defined(LUMETRA_AVX2_LINES)

// Short lines 32 bytes at a time, on processors with AVX2: one pass over the bytes finds the
// line ends, checks the form and computes every line's value at its last digit, and a table
// moves the values to their places. On one core this is what keeps Load data near the time of
// reading the file at all.

// For each set of up to eight 16-bit lanes (one byte of bits), the shuffle that moves those
// lanes to the front, in order.
struct CompactTable {
    alignas(16) std::uint8_t shuffle[256][16];
    constexpr CompactTable() : shuffle{} {
        for (int m = 0; m < 256; ++m) {
            int n = 0;
            for (int j = 0; j < 8; ++j) {
                if ((m & (1 << j)) == 0)
                    continue;
                shuffle[m][2 * n] = std::uint8_t(2 * j);
                shuffle[m][2 * n + 1] = std::uint8_t(2 * j + 1);
                ++n;
            }
            for (int b = 2 * n; b < 16; ++b)
                shuffle[m][b] = 0x80; // zero
        }
    }
};
constexpr CompactTable kCompact{};

// Stores the 16-bit lanes of values that mask picks as eight values from out on, the picked
// ones first; returns how many were picked.
template <class T>
[[gnu::target("avx2,popcnt")]] inline std::size_t storePicked(__m128i values, unsigned mask,
                                                              T* out) {
    const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[mask]));
    if constexpr (sizeof(T) == 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(values, pick));
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_cvtepu16_epi32(_mm_shuffle_epi8(values, pick)));
    return std::size_t(__builtin_popcount(mask));
}

[[gnu::target("avx2")]] inline __m256i timesTen(__m256i v) {
    const __m256i two = _mm256_add_epi8(v, v), four = _mm256_add_epi8(two, two);
    return _mm256_add_epi8(_mm256_add_epi8(four, four), two);
}

// Digit value of each byte (byte - '0') and whether it is a digit (-1) or not (0).
[[gnu::target("avx2")]] inline __m256i digitsOf(const char* at, __m256i& isDigit) {
    const __m256i d = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                                      _mm256_set1_epi8('0'));
    isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    return d;
}

// Converts the lines of one to four digits ended by LF or CR LF from the line start q on,
// each 32 bytes from q giving the lines whose LF lies among them; out needs room for 32 values
// past out[k] at each step. Stops before stop - 32, before room runs short, or at a block
// with anything else before its last LF (a sign, a longer or empty line, a lone CR, another
// byte) or with no LF; returns where, with k counting the values stored. Reads from q - 3.
template <class T>
[[gnu::target("avx2,popcnt,lzcnt")]] const char*
convertShortLines(const char* q, const char* stop, T* out, std::size_t room, std::size_t& k) {
    // Which of the bytes before q's line a byte's lookback of 1, 2, 3 may reach: none.
    const __m256i after1 =
        _mm256_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i after2 = _mm256_slli_si256(after1, 1) | _mm256_setr_epi64x(0, -1, -1, -1);
    const __m256i after3 = _mm256_slli_si256(after2, 1) | _mm256_setr_epi64x(0, -1, -1, -1);
    while (stop - q >= 32 && room - k >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        __m256i isDigit0;
        const __m256i d0 = digitsOf(q, isDigit0);
        const auto digit = std::uint32_t(_mm256_movemask_epi8(isDigit0));
        const auto crs =
            std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'))));
        const auto lfs =
            std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))));
        if (lfs == 0)
            break;
        const int lastLf = 31 - std::countl_zero(lfs);
        const std::uint32_t upToLastLf = lastLf == 31 ? ~0u : (2u << lastLf) - 1;
        // Each line's end: its CR, or its LF when no CR comes before it.
        const std::uint32_t ends = (crs | (lfs & ~(crs << 1))) & upToLastLf;
        const std::uint32_t otherForm =
            (~(digit | crs | lfs) |                 // a byte that is none of these
             (crs & ~(lfs >> 1)) |                  // a CR not followed by LF
             (ends & ~(digit << 1)) |               // an empty line
             (digit & (digit << 1) & (digit << 2) & // five digits in a row
              (digit << 3) & (digit << 4))) &
            upToLastLf;
        if (otherForm != 0)
            break;
        // Each byte's value as the last digit of its line: itself, plus ten times the digit
        // before it, and so on, as far as those digits belong to its line.
        __m256i is1, is2, is3;
        const __m256i d1 = digitsOf(q - 1, is1), d2 = digitsOf(q - 2, is2),
                      d3 = digitsOf(q - 3, is3);
        const __m256i in1 = is1 & after1, in2 = in1 & is2 & after2, in3 = in2 & is3 & after3;
        const __m256i low = _mm256_add_epi8(d0 & isDigit0, timesTen(d1 & in1));
        const __m256i high = _mm256_add_epi8(d2 & in2, timesTen(d3 & in3));
        // In 16 bits, low + 100 * high, positions 0-15 and 16-31 in order.
        const __m256i lowInOrder = _mm256_permute4x64_epi64(low, 0xD8);
        const __m256i highInOrder = _mm256_permute4x64_epi64(high, 0xD8);
        const __m256i weights = _mm256_set1_epi16(0x6401); // 1 for low, 100 for high
        const __m256i first =
            _mm256_maddubs_epi16(_mm256_unpacklo_epi8(lowInOrder, highInOrder), weights);
        const __m256i second =
            _mm256_maddubs_epi16(_mm256_unpackhi_epi8(lowInOrder, highInOrder), weights);
        const std::uint32_t lastDigits = ends >> 1;
        k += storePicked(_mm256_castsi256_si128(first), lastDigits & 0xFF, out + k);
        k += storePicked(_mm256_extracti128_si256(first, 1), (lastDigits >> 8) & 0xFF, out + k);
        k += storePicked(_mm256_castsi256_si128(second), (lastDigits >> 16) & 0xFF, out + k);
        k += storePicked(_mm256_extracti128_si256(second, 1), lastDigits >> 24, out + k);
        q += lastLf + 1;
    }
    return q;
}

#endif

// Readings are mostly short lines, such as "123" CR LF: with AVX2 those go 32 bytes at a time
// through convertShortLines() for as long as the lines keep that form; else, and after, four
// at a time through vector arithmetic. Their line ends come from vector compares over 64 bytes at a
// time, so that no line waits for the parse of the one before it. Built twice where the compiler
// can: for the baseline processor and for one with the bit-counting and wider vector instructions
// of x86-64-v3, chosen when the program starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__) &&         \
    !defined(LUMETRA_NO_MULTIVERSION)
#define LUMETRA_WIDER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define LUMETRA_WIDER_CLONES
#endif

template <class T>
[[gnu::always_inline]] inline const char*
parsePlainIntLinesInto(const char* readable, const char* p, const char* stop, T* out,
                       std::size_t room, std::size_t& stored) {
    std::size_t k = 0;
    const char* line = p;
#if defined(__SSE2__)
    // Each gathered line: the four bytes before its LF, and where the LF is.
    alignas(16) std::uint32_t words[kChunk + kWindow];
    std::int32_t endsAndOneBefore[kChunk + kWindow + 1];
    std::int32_t* const ends = endsAndOneBefore + 1;
    // A line's word starts up to four bytes before its end: the first lines may need more
    // than the buffer holds before them.
    while (line != stop && k != room && line - readable < 4) {
        if (!parseNextPlainLine(line, stop, out[k]))
            break;
        ++k;
    }
#if defined(LUMETRA_AVX2_LINES)
    if (line - readable >= 4 && __builtin_cpu_supports("avx2"))
        line = convertShortLines(line, stop, out, room, k);
#endif
    const char* at = line;
    while (line - readable >= 4 && stop - at >= kWindow && room - k >= kChunk + kWindow) {
        const char* const base = line;
        ends[-1] = -1;
        const std::size_t n = gatherLineEnds(at, stop, base, words, ends);
        if (n == 0)
            break; // a line longer than the span: one at a time below
        if (!convertGathered(base, words, ends, n, out, k, line)) {
            stored += k;
            return line;
        }
        line = base + ends[n - 1] + 1;
    }
#endif
    // The rest one line at a time.
    for (; line != stop && k != room; ++k)
        if (!parseNextPlainLine(line, stop, out[k]))
            break;
    stored += k;
    return line;
}

} // namespace

LUMETRA_WIDER_CLONES
const char* parsePlainIntLines(const char* readable, const char* p, const char* stop,
                               std::int32_t* out, std::size_t room, std::size_t& stored) {
    return parsePlainIntLinesInto(readable, p, stop, out, room, stored);
}

LUMETRA_WIDER_CLONES
const char* parsePlainIntLines(const char* readable, const char* p, const char* stop,
                               std::uint16_t* out, std::size_t room, std::size_t& stored) {
    return parsePlainIntLinesInto(readable, p, stop, out, room, stored);
}

} // namespace lumetra::platform::int_lines
