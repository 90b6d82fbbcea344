#pragma once

#include <optional>
#include <string>

namespace lumetra::platform {

// The bytes of the regular file at path (links followed); nothing when it is missing, is no
// regular file (a folder, a device, a FIFO: none of them is ever read, so none can block or
// read without end) or cannot be read.
std::optional<std::string> readRegularFile(const std::string& path);

} // namespace lumetra::platform
