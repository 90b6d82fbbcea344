#include "platform/io/line_reader.h"

#include "platform/io/io_error.h"
#include "platform/io/whole_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace lumetra::platform {

namespace {
constexpr char kEndOfText = '\x1A';
} // namespace

std::unique_ptr<char[]> LineReader::paddedBuffer(std::size_t capacity) {
    return std::make_unique<char[]>(capacity + kReadPadding); // zeroed: no byte is undefined
}

LineReader::LineReader(const std::string& path, std::size_t bufferSize)
    : buffer_(paddedBuffer(bufferSize > 0 ? bufferSize : 1)),
      capacity_(bufferSize > 0 ? bufferSize : 1) {
    file_ = openRegularForReading(path, opened_, path_);
    sys::adviseSequential(file_);
}

LineReader::~LineReader() {
    close();
}

void LineReader::close() noexcept {
    if (file_ != sys::kNoHandle) {
        sys::close(file_);
        file_ = sys::kNoHandle;
    }
    buffer_.reset();
    capacity_ = begin_ = end_ = 0;
}

void LineReader::fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        // One line fills the whole buffer: make room for the rest of it.
        const std::size_t grown = capacity_ * 2;
        auto bigger = paddedBuffer(grown);
        std::memcpy(bigger.get(), buffer_.get(), end_);
        buffer_ = std::move(bigger);
        capacity_ = grown;
    }
    const auto want = static_cast<std::size_t>(
        std::min<sys::Offset>(static_cast<sys::Offset>(capacity_ - end_), opened_.size - place_));
    const std::int64_t got = want > 0 ? sys::read(file_, buffer_.get() + end_, want) : 0;
    if (got < 0) {
        const InOutError error = lastIoError();
        close();
        throw error;
    }
    end_ += static_cast<std::size_t>(got);
    place_ += got;
    endOfFile_ = place_ >= opened_.size || got == 0;
    // Looked at once, at the end; reported once the lines before are taken.
    if (endOfFile_)
        changed_ = !unchanged();
}

bool LineReader::unchanged() const {
    sys::FileInfo now, named;
    return place_ == opened_.size && sys::infoOf(file_, now) && now.size == opened_.size &&
           sys::infoOf(path_, named) && named.volume == opened_.volume &&
           named.index == opened_.index;
}

void LineReader::failIfChanged() {
    if (!changed_)
        return;
    const std::string path = path_;
    close();
    throw fileChangedRefused(path);
}

bool LineReader::nextLine(std::string_view& line) {
    if (finished_)
        return false;
    if (file_ == sys::kNoHandle)
        throw ioError(kIoFileNotOpen);
    while (begin_ == end_ && !endOfFile_)
        fill();
    if (begin_ == end_)
        failIfChanged();
    if (begin_ == end_ || buffer_[begin_] == kEndOfText) {
        finished_ = true;
        return false;
    }

    // Look for the LF, scanning only the bytes not yet scanned when the buffer is refilled.
    std::size_t scanned = 0; // counted from begin_, which fill() may move
    std::size_t lineEnd;     // the LF, or the end of the file
    for (;;) {
        const char* const from = buffer_.get() + begin_ + scanned;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_ - scanned));
        if (lf != nullptr) {
            lineEnd = static_cast<std::size_t>(lf - buffer_.get());
            break;
        }
        scanned = end_ - begin_;
        if (endOfFile_) {
            failIfChanged(); // the last line may be only the start of one
            lineEnd = end_;
            break;
        }
        fill();
    }

    char* const start = buffer_.get() + begin_;
    char* stop = buffer_.get() + lineEnd;
    begin_ = lineEnd < end_ ? lineEnd + 1 : end_;

    // Every CR left in the line is either the one before its LF or a lone one: neither is
    // part of the text.
    if (stop > start && stop[-1] == '\r')
        --stop;
    if (auto* cr = static_cast<char*>(std::memchr(start, '\r', stop - start))) {
        char* out = cr;
        for (const char* in = cr + 1; in < stop; ++in) {
            if (*in != '\r')
                *out++ = *in;
        }
        stop = out;
    }
    line = std::string_view(start, static_cast<std::size_t>(stop - start));
    return true;
}

} // namespace lumetra::platform
