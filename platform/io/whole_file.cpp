#include "platform/io/whole_file.h"

#include "platform/sys/system.h"

#include <cstdint>
#include <utility>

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

// The file at path opened for reading, and its type and size; kNoHandle when it is refused.
sys::Handle openChecked(const std::string& path, bool regularOnly, sys::FileInfo& info) {
    // Not opened at all unless it is a regular file: opening a device can have effects.
    if (regularOnly && (!sys::infoOf(path, info) || info.type != sys::FileType::Regular))
        return sys::kNoHandle;
    const sys::Handle file = sys::openForReading(path);
    if (file == sys::kNoHandle)
        return sys::kNoHandle;
    // Checked again on the open file: the name may have been given to something else meanwhile.
    if (sys::infoOf(file, info) && info.type != sys::FileType::Folder &&
        (!regularOnly || info.type == sys::FileType::Regular))
        return file;
    sys::close(file);
    return sys::kNoHandle;
}

} // namespace

std::optional<std::string> readWholeFile(const std::string& path) {
    sys::FileInfo info;
    const sys::Handle file = openChecked(path, false, info);
    if (file == sys::kNoHandle)
        return std::nullopt;
    std::optional<std::string> bytes = readToEnd(
        file, info.type == sys::FileType::Regular ? static_cast<std::size_t>(info.size) : 0);
    sys::close(file);
    return bytes;
}

MappedFile::~MappedFile() {
    release();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : view_(std::exchange(other.view_, nullptr)), size_(std::exchange(other.size_, 0)),
      read_(std::move(other.read_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        view_ = std::exchange(other.view_, nullptr);
        size_ = std::exchange(other.size_, 0);
        read_ = std::move(other.read_);
    }
    return *this;
}

void MappedFile::release() noexcept {
    if (view_ != nullptr)
        sys::unmap(std::exchange(view_, nullptr), size_);
    size_ = 0;
}

std::optional<MappedFile> MappedFile::map(const std::string& path) {
    sys::FileInfo info;
    const sys::Handle file = openChecked(path, true, info);
    if (file == sys::kNoHandle)
        return std::nullopt;
    std::optional<MappedFile> mapped(std::in_place);
    const auto size = static_cast<std::size_t>(info.size);
    // Nothing to map in an empty file, which may still give bytes when read (a file of /proc).
    if (size > 0)
        mapped->view_ = sys::mapForReading(file, size);
    if (mapped->view_ != nullptr) {
        mapped->size_ = size;
    } else if (std::optional<std::string> bytes = readToEnd(file, size)) {
        mapped->read_ = std::move(*bytes);
    } else {
        mapped.reset();
    }
    sys::close(file);
    return mapped;
}

std::string_view MappedFile::bytes() const {
    return view_ != nullptr ? std::string_view(view_, size_) : std::string_view(read_);
}

bool MappedFile::intact() const {
    return view_ == nullptr || sys::viewIntact(view_);
}

} // namespace lumetra::platform
