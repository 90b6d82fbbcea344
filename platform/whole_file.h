#pragma once

#include <optional>
#include <string>

namespace lumetra::platform {

// The bytes of the file at path (links followed), read once to its end; nothing when it cannot
// be opened or read. Never waits: a FIFO is read only when bytes wait in it (see
// sys::openForReading), and a folder cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// As readWholeFile(), for a regular file only: nothing for a device, a FIFO or a folder, none
// of which is even opened, so that none can block, read without end or have an effect.
std::optional<std::string> readRegularFile(const std::string& path);

} // namespace lumetra::platform
