#pragma once

#include "platform/error.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lumetra::platform {

// Sequential text files on the POSIX calls, failing with InOutError.
//
// The user sees a message chosen by an I/O code; the code comes from errno:
//
//   errno                                  code  message
//   ENOENT                                   2   "File not found"
//   ENOENT when the folder part is missing   3   "Invalid filename"
//   ENOTDIR  (a path through a regular file) 3   "Invalid filename"
//   ENAMETOOLONG, ELOOP                      3   "Invalid filename"
//   EMFILE, ENFILE                           4   "Too many open files"
//   EACCES, EPERM, EROFS                     5   "File access denied"
//   EISDIR   (a folder in the file's place)  5   "File access denied"
//   ENOSPC, EFBIG, EDQUOT                  101   "Disk full"
//   any other value e                        e   "I/O error e"
//
// A folder in the file's place is found by a check of our own, since Linux lets a folder be
// opened for reading. EFBIG is what a write past the file size limit gives when SIGXFSZ is ignored.
// Codes 100
// ("Read beyond end of file") and 106 ("Invalid numeric input") never come from errno; a
// reader or writer used after it was closed fails with code 103 ("I/O error 103"). An errno
// that is not in the table keeps its own number in the message even when that number is also
// a code of the table (EIO gives "I/O error 5", not "File access denied").

// The message for an I/O code: the table above, "I/O error <code>" for any other code.
std::string ioErrorMessage(int code);
// InOutError(code, ioErrorMessage(code)).
InOutError ioError(int code);
// The I/O error for an errno value, by the table above (ENOENT gives code 2).
InOutError ioErrorFromErrno(int errnoValue);

// Writes a file that replaces its target only when every byte has been written: the bytes go
// to a new temporary file beside the target, and close() writes out the rest and renames it
// over the target. close() does not wait for the disk, which would make a save of tens of
// megabytes take several times as long; the rename alone keeps a crash from leaving a mix of
// old and new where the file system writes a file's data before a rename over another file
// takes effect (ext4's default, auto_da_alloc). Any failure removes the temporary and throws,
// leaving the old target byte for byte and no descriptor open; so does destruction without
// close(). The replacement keeps the old file's permission bits. A symbolic link as the
// target is followed (its file is replaced); an existing target that is not a regular file (a
// device, a FIFO) is written in place.
//
// write() is byte-transparent, so the class serves any sequential output, not only text.
class TextFileWriter {
public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // Throws InOutError when the file cannot be created: the target is a folder, its folder
    // does not exist or is not writable, an existing target is read-only, ...
    explicit TextFileWriter(const std::string& path);
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    void write(std::string_view bytes);
    // The value in decimal: "-" when negative, no sign otherwise, no leading zeros.
    void writeInt64(long long value) {
        if (kBufferSize - used_ < kMaxInt64Chars) {
            flush();
        }
        char* const buffer = buffer_.get();
        used_ = std::to_chars(buffer + used_, buffer + kBufferSize, value).ptr - buffer;
    }
    // Each value as writeInt64() writes it, followed by CR LF: the lines of a file of
    // readings, written many times faster than value by value.
    void writeIntLines(const std::int32_t* values, std::size_t n);
    // CR LF.
    void writeLineEnd() {
        if (kBufferSize - used_ < 2) {
            flush();
        }
        buffer_[used_++] = '\r';
        buffer_[used_++] = '\n';
    }
    // Commits: writes out the buffer and closes the temporary, then renames it over the target.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    // The file that close() replaces.
    const std::string& path() const { return target_; }

private:
    static constexpr std::size_t kMaxInt64Chars = 20; // "-9223372036854775808"

    // Writes out the buffer; throws (after discarding) on failure or when closed.
    void flush();
    void writeAll(const char* data, std::size_t size);
    // Closes, removes the temporary and throws the error for errnoValue.
    [[noreturn]] void fail(int errnoValue);
    void discard() noexcept;

    std::string target_;
    std::string temporary_; // empty when writing the target in place
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    // Bytes in the buffer. Once closed it is held at kBufferSize, so the next inline write
    // goes through flush() and fails there.
    std::size_t used_ = 0;
};

// Reads a file line by line through one buffer that grows only for a line longer than it.
//
// A line ends at LF, with or without a CR just before it; the last line needs no line end. A
// CR not followed by LF does not end a line and is left out of the line's text. Reading ends
// at the end of the file or at a line that begins with the byte 0x1A. So "1\r\n\r\n" gives
// the lines "1" and "", while "1\r\n" gives "1" alone.
//
// The descriptor is closed by close(), by a failed read (before it throws) and on destruction,
// so a failure part-way never leaves the file open.
class TextFileReader {
public:
    static constexpr std::size_t kDefaultBufferSize = std::size_t{64} << 10;

    // Throws InOutError when the file cannot be opened ("File not found" when it is missing).
    explicit TextFileReader(const std::string& path, std::size_t bufferSize = kDefaultBufferSize);
    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // The next line's text, without its line end and without any CR. The view points into
    // the reader's buffer and stays valid until the next call. Returns false when reading has
    // ended; throws InOutError when a read fails.
    bool nextLine(std::string_view& line);
    // Reads the next lines as integers for a file of one integer per line: each line is
    // converted as tryStrToInt() converts the text nextLine() gives for it, and up to max
    // values are stored in out. Returns how many; fewer than max only when reading has ended
    // (then the next call returns 0) or at a failure, a line that does not convert or a failed
    // read. A failure comes after the values of the lines before it: the call returns those,
    // and the next call throws it (for a line, the Exception of strToInt()). Lines of the
    // plain form "[-]digits" are converted straight from the buffer, without nextLine().
    std::size_t readIntLines(std::int32_t* out, std::size_t max);
    // For a large regular file of which nothing has been read yet: converts its leading
    // lines of the plain form on several threads, straight into the room that room(n) gives
    // for n values (n, the file's LF count, bounds how many there can be). Stops before the
    // first line of another form, a failed read or a change of the file under it, and leaves
    // the reader there for readIntLines() to go on with the general rules, so the values are
    // those that readIntLines() would give for the same lines. Returns how many it stored; 0,
    // with room() not called, for a small file or when one thread would do as well.
    std::size_t
    readLeadingIntLinesInParallel(const std::function<std::int32_t*(std::size_t)>& room);
    void close() noexcept;

    bool isOpen() const { return fd_ >= 0; }

private:
    // Moves the unread bytes to the front, grows the buffer when they fill it, and reads more.
    void fill();

    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0; // first unread byte
    std::size_t end_ = 0;   // one past the last byte read
    bool endOfFile_ = false;
    bool finished_ = false;
    std::exception_ptr pending_; // a failure that readIntLines() throws on its next call
};

} // namespace lumetra::platform
