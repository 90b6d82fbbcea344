#pragma once

// The values in the bytes a serial device sends: pure, no system, no Qt, so that every way the
// bytes can be cut into reads is tested on its own.

#include <cstddef>
#include <cstdint>

namespace lumetra::platform {

// How a device frames its readings.
enum class Framing {
    // Two bytes per value, the high byte first: an unsigned 16-bit value.
    Word16,
    // One reading per line in the syntax of tryStrToInt(), ended by CR, LF or CR LF.
    TextLines,
};

// What arrived: how many values and their sum (64-bit, so that no period of a fast device can
// overflow it).
struct ReceiveTotals {
    std::int64_t count = 0;
    std::int64_t sum = 0;
    bool operator==(const ReceiveTotals&) const = default;
};

class SerialDecoder {
public:
    // A half value waits this long for its second byte; then it is dropped, so that a stray
    // byte costs one value and the stream falls back into step.
    static constexpr std::int64_t kHalfValueMs = 20;
    // A longer line is bad, whatever it holds.
    static constexpr std::size_t kMaxLineBytes = 64;

    explicit SerialDecoder(Framing framing) : framing_(framing) {}

    // One read's bytes, received at nowMs (a steady clock in milliseconds): adds each whole
    // value to into. Word16 pairs bytes across reads; TextLines carries a partial line over to
    // the next read, and skips a line that does not convert or is longer than kMaxLineBytes,
    // counting it in bad().
    void feed(const char* data, std::size_t size, std::int64_t nowMs, ReceiveTotals& into);

    Framing framing() const { return framing_; }
    // Lines skipped since construction.
    std::uint64_t bad() const { return bad_; }
    // Half values dropped since construction.
    std::uint64_t dropped() const { return dropped_; }

private:
    void feedWords(const unsigned char* p, const unsigned char* end, std::int64_t nowMs,
                   ReceiveTotals& into);
    void feedLines(const char* p, const char* end, ReceiveTotals& into);
    void endLine(const char* begin, const char* end, ReceiveTotals& into);

    Framing framing_;
    std::uint64_t bad_ = 0;
    std::uint64_t dropped_ = 0;
    // Word16: the first byte of a value whose second has not come, and when it came.
    bool halfWaiting_ = false;
    unsigned char half_ = 0;
    std::int64_t halfMs_ = 0;
    // TextLines: the start of a line carried over from earlier reads (kMaxLineBytes at most;
    // longer marks the line bad), and whether the last byte was a CR, whose LF then ends
    // nothing.
    char line_[kMaxLineBytes];
    std::size_t lineSize_ = 0;
    bool lineTooLong_ = false;
    bool afterCr_ = false;
};

} // namespace lumetra::platform
