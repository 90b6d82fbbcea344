#include "platform/serial/serial_decoder.h"

#include "platform/io/int_conv.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace lumetra::platform {

namespace {

bool isLineEnd(char c) {
    // One comparison for almost every byte: both ends lie below every printable character.
    return static_cast<unsigned char>(c) <= '\r' && (c == '\n' || c == '\r');
}

void take(std::int32_t value, ReceiveTotals& into, std::vector<std::int32_t>* values) {
    ++into.count;
    into.sum += value;
    if (values)
        values->push_back(value);
}

} // namespace

SerialDecoder::SerialDecoder(Framing framing, bool afterOpen)
    : framing_(framing), skipLine_(afterOpen && framing == Framing::TextLines) {
    std::memset(votes_, -1, sizeof votes_);
}

void SerialDecoder::feed(const char* data, std::size_t size, std::int64_t quietMs,
                         ReceiveTotals& into, std::vector<std::int32_t>* values) {
    if (size == 0)
        return;
    if (framing_ == Framing::Word16) {
        if (halfWaiting_ && quietMs >= kPauseMs)
            dropHalf();
        for (std::size_t i = 0; i < size; ++i)
            takeByte(static_cast<unsigned char>(data[i]), into, values);
        return;
    }
    if (!started_) {
        started_ = true;
        // A pause before the first byte: the line began after the open.
        if (quietMs >= kPauseMs)
            skipLine_ = false;
    }
    const char* p = data;
    const char* const end = data + size;
    if (afterCr_ && *p == '\n')
        ++p; // the LF of a CR LF
    afterCr_ = false;
    // After a line end, where the next line begins: past the LF of a CR LF.
    const auto next = [&](const char* lineEnd) {
        const char* after = lineEnd + 1;
        if (*lineEnd == '\r') {
            if (after == end)
                afterCr_ = true;
            else if (*after == '\n')
                ++after;
        }
        return after;
    };
    // A line that earlier reads began (or the first, to be dropped): its rest, and its end.
    if (p != end && (lineSize_ > 0 || lineTooLong_ || skipLine_)) {
        const char* q = p;
        while (q != end && !isLineEnd(*q))
            ++q;
        const auto more = static_cast<std::size_t>(q - p);
        if (lineSize_ + more <= kMaxLineBytes && !lineTooLong_) {
            std::memcpy(line_ + lineSize_, p, more);
            lineSize_ += more;
        } else {
            lineTooLong_ = true;
        }
        if (q == end)
            return; // the rest comes with the next read
        endLine(into, values);
        p = next(q);
    }
    // Whole lines, converted where they lie; the totals in locals, so that the loop keeps them
    // in registers.
    std::int64_t count = 0;
    std::int64_t sum = 0;
    std::uint64_t bad = 0;
    while (p != end) {
        const char* q = p;
        while (q != end && !isLineEnd(*q))
            ++q;
        if (q == end) {
            // A partial line waits for the next read.
            const auto rest = static_cast<std::size_t>(end - p);
            lineTooLong_ = rest > kMaxLineBytes;
            lineSize_ = lineTooLong_ ? 0 : rest;
            if (!lineTooLong_)
                std::memcpy(line_, p, rest);
            break;
        }
        const auto length = static_cast<std::size_t>(q - p);
        const auto value =
            length > kMaxLineBytes ? std::nullopt : tryStrToInt(std::string_view(p, length));
        if (value) {
            ++count;
            sum += *value;
            if (values)
                values->push_back(*value);
        } else {
            ++bad;
        }
        p = next(q);
    }
    into.count += count;
    into.sum += sum;
    bad_ += bad;
}

void SerialDecoder::endLine(ReceiveTotals& into, std::vector<std::int32_t>* values) {
    if (skipLine_) {
        skipLine_ = false;
        ++dropped_;
    } else if (lineTooLong_) {
        ++bad_;
    } else if (const auto value = tryStrToInt(std::string_view(line_, lineSize_))) {
        take(*value, into, values);
    } else {
        ++bad_;
    }
    lineSize_ = 0;
    lineTooLong_ = false;
}

void SerialDecoder::takeByte(unsigned char byte, ReceiveTotals& into,
                             std::vector<std::int32_t>* values) {
    lastVoted_ = recentCount_ == 3;
    if (lastVoted_)
        vote(byte);
    recent_[2] = recent_[1];
    recent_[1] = recent_[0];
    recent_[0] = byte;
    if (recentCount_ < 3)
        ++recentCount_;
    if (halfWaiting_) {
        halfWaiting_ = false;
        take(std::int32_t{recent_[1]} * 256 + byte, into, values);
    } else {
        halfWaiting_ = true;
        highParity_ = parity_;
    }
    parity_ ^= 1;

    // The other step, when the votes call for it: the newest byte changes its part.
    const int other = highParity_ ^ 1;
    if (voteCount_[other] >= kStepMinVotes &&
        voteCount_[other] >= kStepVoteRatio * voteCount_[highParity_]) {
        highParity_ = other;
        ++stepChanges_;
        if (halfWaiting_) {
            // A high byte now a low one, whose high byte went into the value before.
            halfWaiting_ = false;
            ++dropped_;
        } else {
            halfWaiting_ = true; // the low byte just taken begins the next value
        }
    }
}

void SerialDecoder::vote(unsigned char byte) {
    // The newest byte's change against the byte two places before, and the byte before it's.
    const int changeHere = std::abs(int{byte} - int{recent_[1]});
    const int changeBefore = std::abs(int{recent_[0]} - int{recent_[2]});
    int forParity = -1;
    if (changeHere != changeBefore)
        forParity = changeHere < changeBefore ? parity_ : parity_ ^ 1;
    else if (std::abs(int{byte} - int{recent_[0]}) >= 128)
        forParity = byte < recent_[0] ? parity_ : parity_ ^ 1;
    if (votesHeld_ == kStepWindowBytes) {
        const std::int8_t oldest = votes_[votesAt_];
        if (oldest >= 0)
            --voteCount_[oldest];
    } else {
        ++votesHeld_;
    }
    votes_[votesAt_] = static_cast<std::int8_t>(forParity);
    if (forParity >= 0)
        ++voteCount_[forParity];
    votesAt_ = (votesAt_ + 1) % kStepWindowBytes;
}

void SerialDecoder::dropHalf() {
    // The waiting byte leaves the stream as if it had never come: its place goes to the next
    // byte, which begins a value in the same step.
    halfWaiting_ = false;
    ++dropped_;
    parity_ ^= 1;
    recent_[0] = recent_[1];
    recent_[1] = recent_[2];
    if (lastVoted_) {
        // Its vote goes too.
        votesAt_ = (votesAt_ + kStepWindowBytes - 1) % kStepWindowBytes;
        const std::int8_t newest = votes_[votesAt_];
        if (newest >= 0)
            --voteCount_[newest];
        votes_[votesAt_] = -1;
        --votesHeld_;
    }
    lastVoted_ = false;
    // The byte before the oldest kept is not known any more.
    if (recentCount_ > 0)
        --recentCount_;
}

} // namespace lumetra::platform
