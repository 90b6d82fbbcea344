#pragma once

#include "platform/sys/system.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra::platform {

// Opens the file at path for reading as every reader of the file layer does: links followed,
// but not another user's in a shared folder (othersLinkRefused(), see
// sys::othersNameInSharedFolder()); a regular file only, never waiting: a device, a FIFO or a
// socket is refused (notRegularRefused()) before it is opened, a folder is denied. info gives
// the opened file's identity and its size at the open, target the path after links. Throws
// InOutError (openError() when it cannot be opened) and leaves nothing open then.
sys::Handle openRegularForReading(const std::string& path, sys::FileInfo& info,
                                  std::string& target);

// The bytes of the regular file at path (links followed) up to the size it had when opened,
// read once; nothing when it cannot be opened or read. Throws the refusals of
// openRegularForReading() (another user's link, anything but a regular file) so that their
// message can be shown.
std::optional<std::string> readWholeFile(const std::string& path);

// As readWholeFile(), but nothing for the refusals too.
std::optional<std::string> readRegularFile(const std::string& path);

// The bytes of a regular file, mapped into memory (see sys::mapForReading()) rather than read:
// a file of any size costs no memory of the process's own. An empty file, or one that cannot be
// mapped, is read instead.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    // The file at path (links followed), a regular file only: nothing for a device, a FIFO or
    // a folder, none of which is even opened, so that none can block, read without end or have
    // an effect; nothing when it cannot be opened or read.
    static std::optional<MappedFile> map(const std::string& path);

    std::string_view bytes() const;
    // Whether the bytes read so far were the file's: false once another program cut the file
    // shorter while it was mapped, after which the bytes past its new end read as zeros.
    bool intact() const;

private:
    void release() noexcept;

    const char* view_ = nullptr;
    std::size_t size_ = 0;
    std::string read_; // when not mapped
};

} // namespace lumetra::platform
