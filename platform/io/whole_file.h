#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra::platform {

// The bytes of the file at path (links followed), read once to its end; nothing when it cannot
// be opened or read. Never waits: a FIFO is read only when bytes wait in it (see
// sys::openForReading), and a folder cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// As readWholeFile(), for a regular file only: nothing for a device, a FIFO or a folder, none
// of which is even opened, so that none can block, read without end or have an effect.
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
