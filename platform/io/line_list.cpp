#include "platform/io/line_list.h"

#include "platform/io/error.h"

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumetra::platform {

namespace {

constexpr bool isBreak(char c) {
    return c == '\n' || c == '\r';
}

// Calls onLine(offset) with the start of every line of data[0, size), in order.
template <class OnLine> void forEachLineStart(const char* data, std::size_t size, OnLine onLine) {
    if (size == 0)
        return;
    onLine(std::size_t{0});
    // Breaks below this offset were already taken (the LF of a CR LF pair).
    std::size_t taken = 0;
    const auto atBreak = [&](std::size_t at) {
        if (at < taken)
            return;
        std::size_t next = at + 1;
        if (data[at] == '\r' && next < size && data[next] == '\n')
            ++next;
        taken = next;
        if (next < size) // a break at the very end opens no line
            onLine(next);
    };

    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: one compare against CR and one against LF, then visit the hits.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; at + 16 <= size; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr))));
        while (hits != 0) {
            atBreak(at + static_cast<std::size_t>(__builtin_ctz(hits)));
            hits &= hits - 1;
        }
    }
#endif
    for (; at < size; ++at)
        if (isBreak(data[at]))
            atBreak(at);
}

} // namespace

void LineList::setText(std::string text) {
    // The sentinel entry holds text.size(), so every offset must fit in 32 bits.
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw Exception("Text too large for a line list");

    // Count first so the offsets take exactly 4 bytes per line, with no growth slack.
    std::size_t lines = 0;
    forEachLineStart(text.data(), text.size(), [&](std::size_t) { ++lines; });

    std::vector<std::uint32_t> starts;
    if (lines != 0) {
        starts.reserve(lines + 1);
        forEachLineStart(text.data(), text.size(), [&](std::size_t start) {
            starts.push_back(static_cast<std::uint32_t>(start));
        });
        starts.push_back(static_cast<std::uint32_t>(text.size()));
    }
    text_ = std::move(text);
    starts_ = std::move(starts);
}

void LineList::setLines(std::initializer_list<std::string_view> lines) {
    std::size_t size = 0;
    for (const auto line : lines)
        size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const auto line : lines) {
        text += line;
        text += '\n';
    }
    setText(std::move(text));
}

std::string_view LineList::line(std::size_t index) const {
    if (index >= count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    const std::size_t start = starts_[index];
    std::size_t end = starts_[index + 1];
    // Step back over this line's break: LF, CR or CR LF (the last line may have none).
    if (end > start && text_[end - 1] == '\n')
        --end;
    if (end > start && text_[end - 1] == '\r')
        --end;
    return std::string_view(text_).substr(start, end - start);
}

} // namespace lumetra::platform
