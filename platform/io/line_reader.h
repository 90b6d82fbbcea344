#pragma once

#include "platform/sys/system.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace lumetra::platform {

// Reads a file line by line through one buffer that grows only for a line longer than it,
// failing with InOutError (see io_error.h).
//
// A line ends at LF, with or without a CR just before it; the last line needs no line end. A
// CR not followed by LF does not end a line and is left out of the line's text. Reading ends
// at the end of the file or at a line that begins with the byte 0x1A. So "1\r\n\r\n" gives
// the lines "1" and "", while "1\r\n" gives "1" alone.
//
// The file is opened as openRegularForReading() (whole_file.h) opens it: a regular file only,
// never another user's link in a shared folder, never waiting. Nothing past the size it had at
// the open is read, and a file whose size or identity changed by the end of its reading (cut
// shorter or grown meanwhile, or another file put at its name) fails with fileChangedRefused()
// there, after the lines before.
//
// The file is closed by close(), by a failed read (before it throws) and on destruction, so a
// failure part-way never leaves it open.
class LineReader {
public:
    static constexpr std::size_t kDefaultBufferSize = std::size_t{64} << 10;

    // Throws InOutError when the file cannot be opened ("File not found" when it is missing).
    explicit LineReader(const std::string& path, std::size_t bufferSize = kDefaultBufferSize);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line's text, without its line end and without any CR. The view points into
    // the reader's buffer and stays valid until the next call. Returns false when reading has
    // ended; throws InOutError when a read fails.
    bool nextLine(std::string_view& line);
    void close() noexcept;

    bool isOpen() const { return file_ != sys::kNoHandle; }

    // Bytes after each buffer of the reader, zeroed, so that wide loads near its end stay
    // inside it; paddedBuffer() makes such a buffer.
    static constexpr std::size_t kReadPadding = 16;
    static std::unique_ptr<char[]> paddedBuffer(std::size_t capacity);

protected:
    // Moves the unread bytes to the front, grows the buffer when they fill it, and reads more.
    void fill();
    // Whether the file is still the one that was opened, at the size it had then, and all of
    // it was read: asked at the end of the file.
    bool unchanged() const;
    // At the end of reading: throws fileChangedRefused() (after closing) when it was not.
    void failIfChanged();

    sys::Handle file_ = sys::kNoHandle;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0; // first unread byte
    std::size_t end_ = 0;   // one past the last byte read
    bool endOfFile_ = false;
    bool finished_ = false; // reading has ended (end of file or a 0x1A line)
    std::string path_;      // after links
    sys::FileInfo opened_;  // the file at its open, with its size then
    sys::Offset place_ = 0; // where the next read starts
    bool changed_ = false;  // found at the end of the file
};

} // namespace lumetra::platform
