#include "platform/io/whole_file.h"

#include "platform/io/error.h"
#include "platform/io/io_error.h"
#include "platform/sys/system.h"

#include <cstdint>
#include <utility>

namespace lumetra::platform {

namespace {

// The open file's bytes up to size, its size when opened, read straight into place; fewer when
// it was cut shorter meanwhile, never more: a file that grows without end cannot fill memory.
std::optional<std::string> readToEnd(sys::Handle file, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t have = 0;
    while (have < size) {
        const std::int64_t got = sys::read(file, bytes.data() + have, size - have);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

// The open file at path, nothing when it is refused or cannot be opened; rethrows a refusal
// when asked to.
sys::Handle tryOpen(const std::string& path, sys::FileInfo& info, bool throwRefusals) {
    std::string target;
    try {
        return openRegularForReading(path, info, target);
    } catch (const FileRefusal&) {
        if (throwRefusals)
            throw;
    } catch (const InOutError&) {
    }
    return sys::kNoHandle;
}

std::optional<std::string> read(const std::string& path, bool throwRefusals) {
    sys::FileInfo info;
    const sys::Handle file = tryOpen(path, info, throwRefusals);
    if (file == sys::kNoHandle)
        return std::nullopt;
    std::optional<std::string> bytes = readToEnd(file, static_cast<std::size_t>(info.size));
    sys::close(file);
    return bytes;
}

} // namespace

sys::Handle openRegularForReading(const std::string& path, sys::FileInfo& info,
                                  std::string& target) {
    if (!sys::finalPath(path, target))
        throw othersLinkRefused(target);
    // Looked at before it is opened: opening a device can have effects of its own.
    if (!sys::infoOf(target, info))
        throw openError(sys::lastError(), target);
    if (info.type == sys::FileType::Folder)
        throw ioError(kIoAccessDenied); // Linux opens a folder for reading; only its reads fail
    if (info.type != sys::FileType::Regular)
        throw notRegularRefused(target, info);
    const sys::Handle file = sys::openForReading(target);
    if (file == sys::kNoHandle)
        throw openError(sys::lastError(), target);
    // Looked at again on the open file: the name may have been given to something else.
    if (!sys::infoOf(file, info) || info.type != sys::FileType::Regular) {
        const int error = sys::lastError();
        const sys::FileInfo seen = info;
        sys::close(file);
        if (seen.type == sys::FileType::Other)
            throw notRegularRefused(target, seen);
        if (seen.type == sys::FileType::Folder)
            throw ioError(kIoAccessDenied);
        throw ioErrorFromSystem(error);
    }
    return file;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    return read(path, true);
}

std::optional<std::string> readRegularFile(const std::string& path) {
    return read(path, false);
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
    const sys::Handle file = tryOpen(path, info, false);
    if (file == sys::kNoHandle)
        return std::nullopt;
    std::optional<MappedFile> mapped(std::in_place);
    const auto size = static_cast<std::size_t>(info.size);
    // Nothing to map in an empty file.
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
