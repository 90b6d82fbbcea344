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

} // namespace lumetra::platform
