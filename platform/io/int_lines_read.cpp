// Reading integer lines on one thread: the plain lines straight from the buffer, the others
// through LineReader::nextLine() and tryStrToInt().

#include "platform/io/int_lines.h"

#include "platform/io/int_conv.h"
#include "platform/io/int_lines_parse.h"
#include "platform/io/io_error.h"

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

namespace lumetra::platform {

using int_lines::lastLineEnd;
using int_lines::parsePlainIntLines;

// Takes only what the buffer already holds and moves begin_ past the lines converted, so a line it
// stops at is still there for nextLine().
template <class T>
IntLineReader::Plain IntLineReader::readPlainLines(T* out, std::size_t max, std::size_t& stored) {
    const char* const base = buffer_.get();
    const char* const lastLf = begin_ < end_ ? lastLineEnd(base + begin_, end_ - begin_) : nullptr;
    if (lastLf == nullptr)
        return Plain::NoWholeLine;
    // The parser needs its stop to follow an LF, so an unfinished line at the buffer's end stays
    // for the next fill().
    const char* const stop = lastLf + 1;
    const char* const at =
        parsePlainIntLines(base, base + begin_, stop, out + stored, max - stored, stored);
    begin_ = static_cast<std::size_t>(at - base);
    // A full out counts as Taken whatever line comes next, since the caller's loop then ends by
    // itself. With room left, "12", "x7" stores 12 and gives OtherForm at "x7".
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
    // Cleared as it is thrown, so the error is reported once.
    if (pending_)
        std::rethrow_exception(std::exchange(pending_, nullptr));
    std::size_t stored = 0;
    if (held_) {
        // The value stays held, so 0 here does not mean the end of the file.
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
                // nextLine() has already consumed the line, so the value would be lost otherwise.
                // With 5, 70000 a narrow call returns 1, further narrow calls 0, and a wide one
                // starts with 70000.
                held_ = *value; // for the next call into a wide buffer
                break;
            }
            out[stored++] = static_cast<T>(*value);
        }
    } catch (...) {
        // Values stored before the error are returned first; the next call throws it.
        if (stored == 0)
            throw;
        pending_ = std::current_exception();
    }
    return stored;
}

} // namespace lumetra::platform
