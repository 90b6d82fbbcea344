#include "platform/whole_file.h"

#include "platform/sys/system.h"

#include <cstdint>

namespace lumetra::platform {

namespace {

// The rest of the open file; expected, the size it had when opened, is read straight into place
// (one allocation for a regular file), anything after it in pieces.
std::optional<std::string> readToEnd(sys::Handle file, std::size_t expected) {
    std::string bytes(expected, '\0');
    std::size_t have = 0;
    while (have < expected) {
        const std::int64_t got = sys::read(file, bytes.data() + have, expected - have);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    char piece[65536];
    for (;;) {
        const std::int64_t got = sys::read(file, piece, sizeof piece);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(piece, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> read(const std::string& path, bool regularOnly) {
    sys::FileInfo info;
    // Not opened at all unless it is a regular file: opening a device can have effects.
    if (regularOnly && (!sys::infoOf(path, info) || info.type != sys::FileType::Regular))
        return std::nullopt;
    const sys::Handle file = sys::openForReading(path);
    if (file == sys::kNoHandle)
        return std::nullopt;
    std::optional<std::string> bytes;
    // Checked again on the open file: the name may have been given to something else meanwhile.
    if (sys::infoOf(file, info) && info.type != sys::FileType::Folder &&
        (!regularOnly || info.type == sys::FileType::Regular))
        bytes = readToEnd(
            file, info.type == sys::FileType::Regular ? static_cast<std::size_t>(info.size) : 0);
    sys::close(file);
    return bytes;
}

} // namespace

std::optional<std::string> readWholeFile(const std::string& path) {
    return read(path, false);
}

std::optional<std::string> readRegularFile(const std::string& path) {
    return read(path, true);
}

} // namespace lumetra::platform
