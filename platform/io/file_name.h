#pragma once

// The parts of a path, by the system's separators.

#include "platform/sys/system.h"

#include <string>

namespace lumetra::platform {

// Where the file's own name begins in path: after the last separator, 0 when it has none.
inline std::size_t fileNameStart(const std::string& path) {
    const std::size_t separator = sys::lastSeparator(path);
    return separator == std::string::npos ? 0 : separator + 1;
}

// The folder part of path: up to its last separator, which a root ("/", "C:\") keeps; "." when
// path has none.
inline std::string folderOf(const std::string& path) {
    const std::size_t separator = sys::lastSeparator(path);
    if (separator == std::string::npos)
        return ".";
    const bool root = separator == 0 || path[separator - 1] == ':';
    return path.substr(0, root ? separator + 1 : separator);
}

} // namespace lumetra::platform
