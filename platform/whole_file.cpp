#include "platform/whole_file.h"

#include "platform/sys/system.h"

#include <algorithm>
#include <cstdint>

namespace lumetra::platform {

std::optional<std::string> readRegularFile(const std::string& path) {
    sys::FileInfo info;
    if (!sys::infoOf(path, info) || info.type != sys::FileType::Regular)
        return std::nullopt; // not opened at all: opening a device can have effects of its own
    const sys::Handle file = sys::openForReading(path);
    if (file == sys::kNoHandle)
        return std::nullopt;
    std::optional<std::string> bytes;
    // Checked again on the open file: the name may have been given to something else meanwhile.
    if (sys::infoOf(file, info) && info.type == sys::FileType::Regular) {
        bytes.emplace();
        // The size as a first guess; the file may still grow or shrink while it is read.
        std::size_t size = static_cast<std::size_t>(info.size) + 1;
        for (;;) {
            const std::size_t have = bytes->size();
            bytes->resize(have + size);
            const std::int64_t got = sys::read(file, bytes->data() + have, size);
            if (got < 0) {
                bytes.reset();
                break;
            }
            bytes->resize(have + static_cast<std::size_t>(got));
            if (got == 0)
                break;
            size = std::max<std::size_t>(size, 64 << 10);
        }
    }
    sys::close(file);
    return bytes;
}

} // namespace lumetra::platform
