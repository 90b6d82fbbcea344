#pragma once

// The values in the bytes a serial device sends: pure, no system, no Qt, so that every way the
// bytes can be cut into reads is tested on its own.

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Word16 finds the step of the values by itself, by two rules:
//
// - A pause: bytes that came after the line was seen silent for kPauseMs or longer begin a
//   value. A first byte still waiting for its partner then is dropped, so that a paced device
//   (one that pauses between values) is in step again with its next value.
// - The shape of the values, for a stream without pauses: each byte votes for the step in
//   which the high byte changes less from one value to the next (on a tie, for the step in
//   which the high byte is the smaller one, when the two bytes differ by 128 or more). The
//   decoder moves to the other step when, among the votes of the last kStepWindowBytes bytes
//   (kStepWindowBytes / 2 values), that step has at least kStepMinVotes and kStepVoteRatio
//   times as many as the one it reads in. The value that straddles the move is lost.
//
// So a stray byte, a start inside a value or a stall costs at most the values of one window
// (32) in a stream whose values change or whose two bytes lie far apart, and one value in a
// paced stream. A stream whose values look alike in both steps (a constant whose two bytes
// are close, such as 513, or noise over the whole 16-bit range) gives no votes: it is read in
// the step it began in.
class SerialDecoder {
public:
    static constexpr std::int64_t kPauseMs = 20;
    static constexpr int kStepWindowBytes = 64;
    static constexpr int kStepMinVotes = 6;
    static constexpr int kStepVoteRatio = 7;
    // A longer line is bad, whatever it holds.
    static constexpr std::size_t kMaxLineBytes = 64;

    // afterOpen: the bytes begin where a port was opened, so TextLines keeps the first line
    // only when the line was silent for kPauseMs before its first byte (it began after the
    // open) or the first byte ends a line; otherwise the first line may be the rest of one the
    // open cut, and is dropped.
    explicit SerialDecoder(Framing framing, bool afterOpen = false);

    // One read's bytes: adds each whole value to into and, when values is given, appends it
    // there in order. quietMs: how long the line was seen silent right before these bytes (0
    // when not known: they had waited before they were read). Word16 pairs bytes across
    // reads; TextLines carries a partial line over to the next read, and skips a line that
    // does not convert or is longer than kMaxLineBytes, counting it in bad().
    void feed(const char* data, std::size_t size, std::int64_t quietMs, ReceiveTotals& into,
              std::vector<std::int32_t>* values = nullptr);

    Framing framing() const { return framing_; }
    // Lines skipped since construction.
    std::uint64_t bad() const { return bad_; }
    // Values lost since construction: half values dropped at a pause or a change of step, a
    // first line that may have been cut.
    std::uint64_t dropped() const { return dropped_; }
    // How often Word16 has changed its step by the votes.
    std::uint64_t stepChanges() const { return stepChanges_; }

private:
    void takeByte(unsigned char byte, ReceiveTotals& into, std::vector<std::int32_t>* values);
    void vote(unsigned char byte);
    void dropHalf();
    void endLine(ReceiveTotals& into, std::vector<std::int32_t>* values);

    Framing framing_;
    std::uint64_t bad_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t stepChanges_ = 0;

    // Word16. The last three bytes kept (newest first) and how many of them there are; the
    // parity (0 or 1) of the next byte's place in the stream, and the parity of the places of
    // high bytes in the step read now.
    unsigned char recent_[3] = {};
    int recentCount_ = 0;
    int parity_ = 0;
    int highParity_ = 0;
    bool halfWaiting_ = false; // the newest byte kept is a high byte whose partner has not come
    bool lastVoted_ = false;   // the newest byte kept has a vote among votes_
    // The votes of the last kStepWindowBytes bytes (-1: none, else the parity voted for),
    // newest at votesAt_ - 1, and how many there are for each parity.
    std::int8_t votes_[kStepWindowBytes];
    int votesAt_ = 0;
    int votesHeld_ = 0;
    int voteCount_[2] = {0, 0};

    // TextLines: the line so far (kMaxLineBytes at most; longer marks it bad), whether the
    // last byte was a CR, whose LF then ends nothing, and whether the line is to be dropped.
    char line_[kMaxLineBytes];
    std::size_t lineSize_ = 0;
    bool lineTooLong_ = false;
    bool afterCr_ = false;
    bool skipLine_ = false;
    bool started_ = false;
};

} // namespace lumetra::platform
