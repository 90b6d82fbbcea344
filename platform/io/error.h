#pragma once

#include <stdexcept>
#include <string>

namespace lumetra::platform {

// Every failure the platform reports is one of these; the message is the text the user sees
// (UTF-8 bytes, before the error box adds its full stop).
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message)
        : std::runtime_error(message), message_(message) {}
    // The whole message, NUL bytes from a quoted file included.
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// A failed step of a sequential text file, carrying the system's error code.
class InOutError : public Exception {
public:
    InOutError(int code, const std::string& message) : Exception(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A file that the file layer will not use as it stands, or that another program holds or
// changed: the message names the file and says why, so callers that put a message of their own
// on a failure of their step ("Unable to write to ...") show this one as it is instead.
class FileRefusal : public InOutError {
public:
    using InOutError::InOutError;
};

} // namespace lumetra::platform
