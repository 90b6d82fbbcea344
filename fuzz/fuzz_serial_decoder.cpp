// The serial decoder on any bytes cut into reads of any sizes, against the rules written out:
// text as the lines of the line splitter, each converted by the sample line grammar unless
// longer than 64 bytes; 16-bit frames the same values in the same order however the stream is
// cut (the step the decoder finds depends on the bytes alone), and byte pairs from the start
// while it has not changed its step.
//
// Input: one byte that picks the framing (its low bit) and the sizes of the reads (the rest,
// a seed), then the stream.

#include "fuzz/reference.h"

#include "platform/serial/serial_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace platform = lumetra::platform;
using lumetra::fuzz::shown;

struct Expected {
    platform::ReceiveTotals totals;
    std::uint64_t bad = 0;
};

Expected model(platform::Framing framing, std::string_view stream) {
    Expected expected;
    if (framing == platform::Framing::Word16) {
        for (std::size_t i = 0; i + 1 < stream.size(); i += 2) {
            ++expected.totals.count;
            expected.totals.sum += static_cast<unsigned char>(stream[i]) * 256 +
                                   static_cast<unsigned char>(stream[i + 1]);
        }
        return expected;
    }
    for (const auto& line : lumetra::fuzz::referenceSplitLines(stream)) {
        if (line.lineBreak.empty())
            continue; // the last line, still open
        const auto value = line.content.size() > 64
                               ? std::nullopt
                               : lumetra::fuzz::referenceStrToInt(line.content);
        if (value) {
            ++expected.totals.count;
            expected.totals.sum += *value;
        } else {
            ++expected.bad;
        }
    }
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto framing = data[0] & 1 ? platform::Framing::TextLines : platform::Framing::Word16;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    // Reads of 1 to 4 * seed + 1 bytes, in a sequence the seed gives.
    const std::uint32_t longest = 4u * (data[0] >> 1) + 1;
    std::uint32_t state = data[0];
    platform::SerialDecoder decoder(framing);
    platform::ReceiveTotals totals;
    std::vector<std::int32_t> values;
    for (std::size_t at = 0; at < stream.size();) {
        state = state * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(1 + (state >> 8) % longest, stream.size() - at);
        // A copy of its own, so that a read past a read's end is caught.
        const std::string read(stream.substr(at, n));
        decoder.feed(read.data(), read.size(), 0, totals, &values);
        at += n;
    }
    FUZZ_CHECK(totals.count == std::int64_t(values.size()),
               "the values handed over are not the values counted");
    if (framing == platform::Framing::Word16) {
        platform::SerialDecoder whole(framing);
        platform::ReceiveTotals wholeTotals;
        std::vector<std::int32_t> wholeValues;
        whole.feed(stream.data(), stream.size(), 0, wholeTotals, &wholeValues);
        FUZZ_CHECK(values == wholeValues && totals == wholeTotals,
                   "decoding " + shown(stream) + " in reads of up to " + std::to_string(longest) +
                       " bytes gave other values than in one read");
        if (decoder.stepChanges() != 0)
            return 0;
    }
    const Expected expected = model(framing, stream);
    FUZZ_CHECK(totals == expected.totals && decoder.bad() == expected.bad,
               "decoding " + shown(stream) + " in reads of up to " + std::to_string(longest) +
                   " bytes gave " + std::to_string(totals.count) + " values, sum " +
                   std::to_string(totals.sum) + ", " + std::to_string(decoder.bad()) +
                   " bad; the rules give " + std::to_string(expected.totals.count) + ", " +
                   std::to_string(expected.totals.sum) + ", " + std::to_string(expected.bad));
    return 0;
}
