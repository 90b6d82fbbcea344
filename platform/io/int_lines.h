#pragma once

// The integer-line codec: files of one 32-bit integer per line, read and written many times
// faster than line by line.
//
// It exists for two performance targets of the data file, measured by scripts/bench.sh (rows
// P4 and P5; `scripts/bench.sh 3` for a quicker run):
//   P4  Load data of a 10,000,000-line data.csv within 5 times `wc -l data.csv`;
//   P5  Save data of 10,000,000 readings within 3 times `cat data.csv > new.csv`.
// The plain forms, LineReader::nextLine() with tryStrToInt() per line and std::to_chars per
// value, give the same values and bytes (the tests compare against them) but miss both
// targets by far. A simplification of the code below must keep those two rows within their
// targets.

#include "platform/io/int_width.h"
#include "platform/io/line_reader.h"
#include "platform/io/replacing_file_writer.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace lumetra::platform {

// Writes each value in decimal ("-" when negative, no sign otherwise, no leading zeros)
// followed by CR LF. A series of kIntLinesParallelMin values or more is formatted on several
// threads when the process may use more than one processor (writeIntLinesParallel()).
void writeIntLines(ReplacingFileWriter& file, IntValues values, std::size_t n);

inline constexpr std::size_t kIntLinesParallelMin = std::size_t{1} << 20;
// The values formatted at a time by one thread there: a few hundred kilobytes of text.
inline constexpr std::size_t kIntLinesPiece = std::size_t{1} << 16;

// Writes the bytes that writeIntLines() writes, formatted in pieces of kIntLinesPiece values
// on up to `helpers` threads started for it, while the calling thread writes the pieces to the
// file in order and formats those that no helper has taken. Threads that cannot be started
// are done without. A failure to write stops the helpers, waits for them and is thrown as
// writeIntLines() throws it.
void writeIntLinesParallel(ReplacingFileWriter& file, IntValues values, std::size_t n,
                           unsigned helpers);

// A LineReader for files of one integer per line.
class IntLineReader : public LineReader {
public:
    using LineReader::LineReader;

    // Reads the next lines as integers: each line is converted as tryStrToInt() converts the
    // text nextLine() gives for it, and up to max values are stored in out. Returns how many;
    // fewer than max only when reading has ended (then the next call returns 0) or at a
    // failure, a line that does not convert or a failed read. A failure comes after the values
    // of the lines before it: the call returns those, and the next call throws it (for a line,
    // notAnInteger() of its text). Lines of the plain form "[-]digits" are converted straight
    // from the buffer, without nextLine().
    std::size_t readIntLines(std::int32_t* out, std::size_t max);
    // The same into a 16-bit buffer, which also stops before a value that does not fit it (see
    // fitsNarrow()): wideValueNext() then tells so, this form returns 0 until the next call
    // into a 32-bit buffer has taken that value.
    std::size_t readIntLines(std::uint16_t* out, std::size_t max);
    bool wideValueNext() const { return held_.has_value(); }

    // For a large regular file of which nothing has been read yet: converts its leading lines
    // of the plain form on several threads, straight into the buffer that buffer(n) gives for n
    // values (n, the file's LF count, bounds how many there can be). Stops before the first
    // line of another form, a failed read or a change of the file under it, and leaves the
    // reader there for readIntLines() to go on with the general rules, so the values are those
    // that readIntLines() would give for the same lines. Returns how many it stored; 0, with
    // buffer() not called, for a small file or when one thread would do as well. stored(first,
    // n), if given, is called on the thread that stored them for each run of values it stored
    // at buffer + first, as soon as they are there; runs come in parallel and in any order, and
    // may lie past the count returned. It must not throw.
    //
    // A buffer in 16 bits takes values while they fit. At the first plain line that does not fit
    // (before any other stop), widen() is called, on this thread, once the threads have stopped:
    // it gives the same buffer in 32 bits, holding the values stored so far (at the same places),
    // and the conversion goes on there. Without widen() the reading stops before that line.
    std::size_t readLeadingIntLinesInParallel(
        const std::function<IntBuffer(std::size_t)>& buffer,
        const std::function<void(std::size_t first, std::size_t n)>& stored = {},
        const std::function<IntBuffer()>& widen = {});

private:
    enum class Plain { Taken, NoWholeLine, OtherForm };
    // Converts the plain lines among the whole lines in the buffer, up to max values in all:
    // Taken when all of them or max, NoWholeLine when the buffer holds no LF, OtherForm when
    // it stopped before a line of another form (or of a value that T does not hold).
    template <class T> Plain readPlainLines(T* out, std::size_t max, std::size_t& stored);
    template <class T> std::size_t readIntLinesInto(T* out, std::size_t max);

    std::exception_ptr pending_;       // a failure that readIntLines() throws on its next call
    std::optional<std::int32_t> held_; // a value read that a 16-bit buffer did not take
};

} // namespace lumetra::platform
