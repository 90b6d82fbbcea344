#include "platform/io/int_lines.h"

#include "platform/io/int_conv.h"
#include "platform/io/io_error.h"
#include "platform/io/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LUMETRA_AVX2_LINES 1
#endif

namespace lumetra::platform {

namespace {

// --- Reading ---

// The last LF of p[0, n), or null.
inline const char* lastLineEnd(const char* p, std::size_t n) {
    for (const char* c = p + n; c != p;)
        if (*--c == '\n')
            return c;
    return nullptr;
}

// The plain form of a line: "[-]d...d", at most nine digits, ended by LF or CR LF. Below
// 10^9 no overflow check is needed, and tryStrToInt() gives the same value for its text.
constexpr std::ptrdiff_t kMaxPlainDigits = 9;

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
        // processor runs side by side.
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

// Converts the plain lines from p on into out, at most room of them. Stops at stop, which
// must follow an LF, or before the first line of another form. Returns where it stopped and
// adds the number of values to stored. Reads from readable (at most p) up to
// LineReader::kReadPadding bytes past stop.
//
// Readings are mostly short lines, such as "123" CR LF: with AVX2 those go 32 bytes at a time
// through convertShortLines() for as long as the lines keep that form; else, and after, four
// at a time through vector arithmetic. Their line ends come from vector compares over 64 bytes at a
// time, so that no line waits for the parse of the one before it. Built twice where the compiler
// can: for the baseline processor and for one with the bit-counting and wider vector instructions
// of x86-64-v3, chosen when the program starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define LUMETRA_WIDER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define LUMETRA_WIDER_CLONES
#endif
//
// Into 16-bit room a line whose value does not fit stops the conversion as one of another form.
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

// --- Reading the leading plain lines on several threads ---

// Smaller files take one thread about as long as starting more.
constexpr sys::Offset kParallelMinBytes = sys::Offset{8} << 20;
constexpr std::size_t kParallelThreadBytes = std::size_t{3} << 20; // at least this much per thread
constexpr unsigned kParallelMaxThreads = 12;
// The file goes out in pieces of whole lines, several per thread, taken in turn as threads
// get free, so that one thread slowed down holds up little. The last piece ends at the file's end.
constexpr sys::Offset kParallelPieceBytes = sys::Offset{1} << 20;
constexpr std::size_t kMostPieces = 4096;
// Read at a time: copies from the page cache into a buffer that stays in the processor's
// cache run several times faster than into a larger one.
constexpr std::size_t kParallelRead = std::size_t{64} << 10;
// Piece boundaries are the first line starts after evenly spread places; a longer line at
// one of them leaves the whole file to one thread.
constexpr std::size_t kBoundaryProbe = std::size_t{64} << 10;
constexpr std::size_t kBoundaryFirstProbe = std::size_t{4} << 10;

// A piece of the file: whole lines, but for a last line without LF in the last one.
struct Piece {
    sys::Offset begin = 0, end = 0;
    std::size_t lines = 0;  // its LFs
    std::size_t stored = 0; // values converted
    sys::Offset stop = 0;   // the first line not converted
    bool complete = false;  // every line up to its last LF converted, one value each
    bool counted = false;   // its LFs are all counted
    bool wide = false;      // stopped at a value that 16-bit room does not take
};

std::size_t countLineEnds(const char* p, std::size_t n) {
    std::size_t total = 0;
#if defined(__SSE2__)
    // Byte counters for up to 255 blocks of 16 bytes, then summed.
    const __m128i lf = _mm_set1_epi8('\n');
    while (n >= 16) {
        const std::size_t blocks = std::min<std::size_t>(n / 16, 255);
        __m128i counts = _mm_setzero_si128();
        for (std::size_t b = 0; b < blocks; ++b, p += 16)
            counts = _mm_sub_epi8(
                counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
        n -= blocks * 16;
    }
#endif
    for (; n > 0; --n)
        total += *p++ == '\n';
    return total;
}

void countLines(sys::Handle file, Piece& piece, char* buffer) {
    for (sys::Offset at = piece.begin; at < piece.end;) {
        const auto n =
            static_cast<std::size_t>(std::min<sys::Offset>(kParallelRead, piece.end - at));
        if (sys::readAt(file, buffer, n, at) != static_cast<std::int64_t>(n))
            return; // not counted: the conversion stops before it and leaves it to one reader
        piece.lines += countLineEnds(buffer, n);
        at += static_cast<sys::Offset>(n);
    }
    piece.counted = true;
}

template <class T> void convertLines(sys::Handle file, Piece& piece, char* buffer, T* out) {
    sys::Offset at = piece.begin; // where buffer[0] lies in the file
    std::size_t carried = 0;      // bytes of a line begun in the last read, at the front
    for (sys::Offset next = piece.begin;;) {
        const auto want = static_cast<std::size_t>(std::min<sys::Offset>(
            static_cast<sys::Offset>(kParallelRead - carried), piece.end - next));
        if (want == 0) {
            // All read; what is carried has no LF (or fills the buffer: a line too long).
            piece.complete = carried < kParallelRead && piece.stored == piece.lines;
            break;
        }
        if (sys::readAt(file, buffer + carried, want, next) != static_cast<std::int64_t>(want))
            break; // failed, or the file shrank: the reader after us meets it
        next += static_cast<sys::Offset>(want);
        const std::size_t have = carried + want;
        const char* const lastLf = lastLineEnd(buffer, have);
        if (lastLf == nullptr) {
            carried = have;
            continue;
        }
        const char* const stop = lastLf + 1;
        const char* const reached = parsePlainIntLines(buffer, buffer, stop, out + piece.stored,
                                                       piece.lines - piece.stored, piece.stored);
        at += reached - buffer;
        if (reached != stop) {
            if constexpr (sizeof(T) == 2) {
                // A plain line after all, of a value too large for the room?
                std::int32_t value;
                const auto* const lf = static_cast<const char*>(
                    std::memchr(reached, '\n', static_cast<std::size_t>(stop - reached)));
                piece.wide = piece.stored < piece.lines && parsePlainLine(reached, lf, value);
            }
            break;
        }
        carried = have - static_cast<std::size_t>(stop - buffer);
        std::memmove(buffer, stop, carried);
    }
    piece.stop = at;
}

// The first line start after `place`: past the first LF at place or later, or -1 when none
// lies within the next kBoundaryProbe bytes (or the buffer's capacity). Most lines are short,
// so a small read comes first.
sys::Offset lineStartAfter(sys::Handle file, char* buffer, std::size_t capacity,
                           sys::Offset place) {
    const std::size_t most = std::min(capacity, kBoundaryProbe);
    for (std::size_t probe = std::min(most, kBoundaryFirstProbe);; probe = most) {
        const std::int64_t got = sys::readAt(file, buffer, probe, place);
        const void* const lf =
            got > 0 ? std::memchr(buffer, '\n', static_cast<std::size_t>(got)) : nullptr;
        if (lf != nullptr)
            return place + (static_cast<const char*>(lf) - buffer) + 1;
        if (probe == most || got < static_cast<std::int64_t>(probe))
            return -1;
    }
}

// --- Writing ---

// The most a line of writeIntLines() takes, "-2147483648" CR LF, and what it may store past
// its end: its digits go out as one eight-byte word.
constexpr std::size_t kMaxIntLine = 13;
constexpr std::size_t kIntLineSlack = 8;

char* writeIntLine(char* p, std::int32_t value) {
    p = std::to_chars(p, p + kMaxIntLine, static_cast<long long>(value)).ptr;
    p[0] = '\r';
    p[1] = '\n';
    return p + 2;
}

// The line of each value from 0 to 9999, which readings mostly are, as one little-endian word:
// its digits and CR LF in the low bytes, the line's length in the top byte. Stored whole, the
// bytes past the line are overwritten by the next one, or fall in the slack.
struct ShortLines {
    std::uint64_t word[10000];
    constexpr ShortLines() : word{} {
        for (unsigned v = 0; v < 10000; ++v) {
            const unsigned length = 1 + (v > 9) + (v > 99) + (v > 999);
            std::uint64_t line = std::uint64_t{0x0A0D} << (8 * length);
            for (unsigned i = 0, rest = v; i < length; ++i, rest /= 10) // the last digit first
                line |= std::uint64_t{'0' + rest % 10} << (8 * (length - 1 - i));
            word[v] = line | std::uint64_t{length + 2} << 56;
        }
    }
};
constexpr ShortLines kShortLines{};

// The lines of values[0, n) from p on; returns their end. Stores up to kIntLineSlack bytes
// past it.
template <class T> char* writeIntLinesOf(char* p, const T* values, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto value = static_cast<std::uint32_t>(values[i]);
        if (std::endian::native == std::endian::little && value < 10000) {
            const std::uint64_t line = kShortLines.word[value];
            std::memcpy(p, &line, sizeof line);
            p += line >> 56;
        } else {
            p = writeIntLine(p, values[i]);
        }
    }
    return p;
}

char* writeIntLinesAt(char* p, IntValues values, std::size_t n) {
    return values.visit([&](const auto* v) { return writeIntLinesOf(p, v, n); });
}

// The same lines in pieces of kIntLinesPiece values, formatted on helper threads while the
// calling thread writes the finished pieces in order: the writes, which cost the most, stay
// one sequential stream through the writer, and only a few pieces are held at a time.
class IntLinePieces {
public:
    IntLinePieces(IntValues values, std::size_t n, std::size_t slotCount)
        : values_(values), n_(n), pieces_((n + kIntLinesPiece - 1) / kIntLinesPiece),
          slots_(slotCount) {
        for (Slot& slot : slots_)
            slot.text = std::make_unique_for_overwrite<char[]>(kPieceRoom);
    }

    // A helper thread: formats the next piece that nobody has taken while a slot is free,
    // until all are taken or the writing stops.
    void help() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!stopped_ && taken_ != pieces_ && !slotFree(taken_)) {
                // Asleep until several slots are free: one wake-up, which is slow, for a few
                // pieces.
                ++idleHelpers_;
                slotFreed_.wait(lock, [&] { return stopped_ || freeSlots() >= wakeAt_; });
                --idleHelpers_;
            }
            if (stopped_ || taken_ == pieces_)
                return;
            const std::size_t piece = taken_++;
            Slot& slot = slotOf(piece);
            lock.unlock();
            const std::size_t size = format(piece, slot);
            lock.lock();
            slot.size = size;
            slot.piece = piece;
            if (writerWaitsFor_ == piece)
                pieceDone_.notify_one();
        }
    }

    // The calling thread: writes the pieces in order, formatting one itself whenever no helper
    // has taken it yet (so it finishes without them, and never waits for one that is not
    // there).
    void write(ReplacingFileWriter& file) {
        for (std::size_t piece = 0; piece < pieces_; ++piece) {
            Slot& slot = slotOf(piece);
            std::unique_lock lock(mutex_);
            if (taken_ == piece) {
                ++taken_;
                lock.unlock();
                slot.size = format(piece, slot);
            } else {
                writerWaitsFor_ = piece;
                pieceDone_.wait(lock, [&] { return slot.piece == piece; });
                writerWaitsFor_ = kNoPiece;
                lock.unlock();
            }
            file.writeThrough({slot.text.get(), slot.size});
            lock.lock();
            ++written_;
            if (idleHelpers_ > 0 && freeSlots() >= wakeAt_)
                slotFreed_.notify_all();
        }
    }

    // Sends the helpers home: no further piece is taken.
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        slotFreed_.notify_all();
    }

private:
    static constexpr std::size_t kPieceRoom = kIntLinesPiece * kMaxIntLine + kIntLineSlack;
    static constexpr std::size_t kNoPiece = ~std::size_t{0};
    struct Slot {
        std::unique_ptr<char[]> text;
        std::size_t size = 0;
        std::size_t piece = kNoPiece; // the piece formatted there, once it is
    };

    Slot& slotOf(std::size_t piece) { return slots_[piece % slots_.size()]; }
    // Whether the piece that the slot held before this one has been written.
    bool slotFree(std::size_t piece) const { return piece < written_ + slots_.size(); }
    std::size_t freeSlots() const { return written_ + slots_.size() - taken_; }
    std::size_t format(std::size_t piece, Slot& slot) const {
        const std::size_t first = piece * kIntLinesPiece;
        const std::size_t count = std::min(kIntLinesPiece, n_ - first);
        return static_cast<std::size_t>(writeIntLinesAt(slot.text.get(), values_ + first, count) -
                                        slot.text.get());
    }

    const IntValues values_;
    const std::size_t n_;
    const std::size_t pieces_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable slotFreed_; // for idle helpers: a piece written, or the stop
    std::condition_variable pieceDone_; // for the writer: a piece formatted
    unsigned idleHelpers_ = 0;
    std::size_t writerWaitsFor_ = kNoPiece;
    const std::size_t wakeAt_ = (slots_.size() + 1) / 2; // free slots that wake the helpers
    std::size_t taken_ = 0;                              // the pieces before it have been taken
    std::size_t written_ = 0;                            // the pieces before it have been written
    bool stopped_ = false;
};

// The most helper threads. One alone formats faster than the file takes the text (10M
// readings in about 8 ms, against some 20 ms of writes); a few more keep the pieces coming on
// a busy machine, and more than that would only hold more pieces.
constexpr unsigned kMaxWriteHelpers = 4;

} // namespace

void writeIntLines(ReplacingFileWriter& file, IntValues values, std::size_t n) {
    // With one processor to run on, helpers would only take turns with the writing.
    if (n >= kIntLinesSideBySideMin) {
        if (const unsigned threads = threadsFor(n, kIntLinesPiece, kMaxWriteHelpers + 1);
            threads > 1) {
            writeIntLinesSideBySide(file, values, n, threads - 1);
            return;
        }
    }
    while (n > 0) {
        // As many of the longest lines as fit, and what the last may store past its end.
        const std::span<char> room = file.room(kMaxIntLine + kIntLineSlack);
        const std::size_t now = std::min(n, (room.size() - kIntLineSlack) / kMaxIntLine);
        file.commit(writeIntLinesAt(room.data(), values, now));
        values = values + now;
        n -= now;
    }
}

void writeIntLinesSideBySide(ReplacingFileWriter& file, IntValues values, std::size_t n,
                             unsigned helpers) {
    // Two pieces per helper (one it formats, one formatted that waits) and the one written.
    IntLinePieces pieces(values, n, 2 * std::size_t{helpers} + 1);
    std::vector<std::thread> threads;
    // Whatever way this ends, the helpers stop and are gone before the pieces are.
    struct Join {
        IntLinePieces& pieces;
        std::vector<std::thread>& threads;
        ~Join() {
            pieces.stop();
            for (std::thread& thread : threads)
                thread.join();
        }
    } join{pieces, threads};
    // Fewer where no more can start: the ones there are, or this one alone, will do.
    startThreads(threads, 0, helpers, [&pieces](unsigned) { pieces.help(); });
    pieces.write(file);
}

// --- IntLineReader ---

template <class T>
IntLineReader::Plain IntLineReader::readPlainLines(T* out, std::size_t max, std::size_t& stored) {
    const char* const base = buffer_.get();
    const char* const lastLf = begin_ < end_ ? lastLineEnd(base + begin_, end_ - begin_) : nullptr;
    if (lastLf == nullptr)
        return Plain::NoWholeLine;
    const char* const stop = lastLf + 1;
    const char* const at =
        parsePlainIntLines(base, base + begin_, stop, out + stored, max - stored, stored);
    begin_ = static_cast<std::size_t>(at - base);
    return at == stop || stored == max ? Plain::Taken : Plain::OtherForm;
}

std::size_t IntLineReader::readIntLines(std::int32_t* out, std::size_t max) {
    return readIntLinesInto(out, max);
}

std::size_t IntLineReader::readIntLines(std::uint16_t* out, std::size_t max) {
    return readIntLinesInto(out, max);
}

template <class T> std::size_t IntLineReader::readIntLinesInto(T* out, std::size_t max) {
    constexpr bool narrow = sizeof(T) == 2;
    if (pending_)
        std::rethrow_exception(std::exchange(pending_, nullptr));
    std::size_t stored = 0;
    if (held_) {
        if (narrow || max == 0)
            return 0;
        out[stored++] = static_cast<T>(*std::exchange(held_, std::nullopt));
    }
    try {
        while (stored < max && !finished_) {
            if (file_ == sys::kNoHandle)
                throw ioError(kIoFileNotOpen);
            const Plain plain = readPlainLines(out, max, stored);
            if (plain == Plain::Taken)
                continue;
            if (plain == Plain::NoWholeLine && !endOfFile_) {
                fill();
                continue;
            }
            // A line of another form, or the last line without LF: nextLine() applies the
            // general rules to it.
            std::string_view line;
            if (!nextLine(line))
                break;
            const std::optional<std::int32_t> value = tryStrToInt(line);
            if (!value)
                throw notAnInteger(line);
            if (narrow && !fitsNarrow(*value)) {
                held_ = *value; // for the next call into wide room
                break;
            }
            out[stored++] = static_cast<T>(*value);
        }
    } catch (...) {
        if (stored == 0)
            throw;
        pending_ = std::current_exception();
    }
    return stored;
}

std::size_t IntLineReader::readLeadingIntLinesInParallel(
    const std::function<IntRoom(std::size_t)>& room,
    const std::function<void(std::size_t first, std::size_t n)>& stored,
    const std::function<IntRoom()>& widen) {
    sys::FileInfo info;
    if (file_ == sys::kNoHandle || begin_ != 0 || end_ != 0 || endOfFile_ || finished_ ||
        pending_ || !sys::infoOf(file_, info) || info.type != sys::FileType::Regular ||
        info.size < kParallelMinBytes)
        return 0;
    if (sys::position(file_) != 0)
        return 0;
    const sys::Offset size = info.size;
    const unsigned threads =
        threadsFor(static_cast<std::size_t>(size), kParallelThreadBytes, kParallelMaxThreads);
    if (threads < 2)
        return 0; // one thread would only make a second pass over the file
    const auto count = static_cast<std::size_t>(std::clamp<sys::Offset>(
        size / kParallelPieceBytes, threads, static_cast<sys::Offset>(kMostPieces)));

    std::vector<Piece> pieces(count);
    for (std::size_t i = 1; i < count; ++i) {
        // After the first LF at the place's byte before or later.
        const sys::Offset place =
            size / static_cast<sys::Offset>(count) * static_cast<sys::Offset>(i) - 1;
        const sys::Offset begin = lineStartAfter(file_, buffer_.get(), capacity_, place);
        if (begin < 0)
            return 0;
        pieces[i].begin = begin;
        pieces[i - 1].end = begin;
    }
    pieces.back().end = size;

    std::vector<std::unique_ptr<char[]>> buffers(threads);
    for (auto& buffer : buffers)
        buffer = LineReader::paddedBuffer(kParallelRead);
    // Each thread reads through a buffer of its own and takes the next piece as it gets free:
    // first to count the pieces' lines, then, once the room for them is there, to convert them.
    std::atomic<std::size_t> nextToCount{0}, nextToConvert{0};
    const auto each = [](std::atomic<std::size_t>& next, std::size_t count, const auto& work) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            work(i);
    };
    // Values only up to the first piece that could not be counted: where each later piece's
    // values go depends on it.
    std::size_t counted = 0;
    std::vector<std::size_t> firstValue;
    IntRoom out;
    // Into narrow room, the first piece that met a value too large for it: the pieces after
    // it are left alone, since they will be converted into wide room.
    std::atomic<std::size_t> firstWide{count};
    const auto convert = [&](unsigned t, std::size_t i) {
        Piece& piece = pieces[i];
        const std::size_t before = piece.stored;
        if (out.narrow) {
            if (i > firstWide.load(std::memory_order_relaxed))
                return;
            convertLines(file_, piece, buffers[t].get(), out.narrow + firstValue[i]);
            for (std::size_t seen = firstWide.load(std::memory_order_relaxed);
                 piece.wide && i < seen &&
                 !firstWide.compare_exchange_weak(seen, i, std::memory_order_relaxed);) {
            }
        } else {
            convertLines(file_, piece, buffers[t].get(), out.wide + firstValue[i]);
        }
        if (stored && piece.stored > before)
            stored(firstValue[i] + before, piece.stored - before);
    };
    runInTwoSteps(
        threads,
        [&](unsigned t) {
            each(nextToCount, count,
                 [&](std::size_t i) { countLines(file_, pieces[i], buffers[t].get()); });
        },
        [&] {
            std::size_t lines = 0;
            for (; counted < count && pieces[counted].counted; ++counted) {
                firstValue.push_back(lines);
                lines += pieces[counted].lines;
            }
            if (lines == 0)
                return false;
            out = room(lines);
            for (Piece& piece : pieces)
                piece.stop = piece.begin; // for a piece left alone
            return true;
        },
        [&](unsigned t) { each(nextToConvert, counted, [&](std::size_t i) { convert(t, i); }); });
    if (!out.narrow && !out.wide)
        return 0;

    // A value too large for narrow room before any other stop: the room widened, with the
    // values stored in it, and the pieces from there on go on from where they stopped.
    const auto firstShort = static_cast<std::size_t>(
        std::find_if(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(counted),
                     [](const Piece& piece) { return !piece.complete; }) -
        pieces.begin());
    if (out.narrow && widen && firstShort < counted && pieces[firstShort].wide) {
        out = widen();
        for (std::size_t i = firstShort; i < counted; ++i)
            if (!pieces[i].complete)
                pieces[i].begin = pieces[i].stop;
        std::atomic<std::size_t> next{firstShort};
        runInTwoSteps(
            threads,
            [&](unsigned t) {
                for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < counted;)
                    if (!pieces[i].complete)
                        convert(t, i);
            },
            [] { return false; }, [](unsigned) {});
    }

    // The values run on from piece to piece up to the first piece that stopped early.
    std::size_t values = 0;
    sys::Offset resume = 0;
    for (std::size_t i = 0; i < counted; ++i) {
        values += pieces[i].stored;
        resume = pieces[i].stop;
        if (!pieces[i].complete)
            break;
    }
    if (!sys::seek(file_, resume))
        pending_ = std::make_exception_ptr(lastIoError());
    return values;
}

} // namespace lumetra::platform