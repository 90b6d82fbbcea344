// Files mapped for reading on Windows: a mapped file cannot be cut here, so no guard is needed.
#include "platform/sys/win32_common.h"

namespace lumetra::platform::sys {

const char* mapForReading(Handle file, std::size_t size) {
    if (size == 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const HANDLE mapping =
        call(now().CreateFileMappingW)(native(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr)
        return nullptr;
    const void* const view = call(now().MapViewOfFile)(mapping, FILE_MAP_READ, 0, 0, size);
    // The view holds the mapping, which goes with it.
    const DWORD error = ::GetLastError();
    call(now().CloseHandle)(mapping);
    ::SetLastError(error);
    return static_cast<const char*>(view);
}

bool viewIntact(const char*) {
    return true; // a mapped file cannot be cut here
}

void unmap(const char* view, std::size_t) {
    call(now().UnmapViewOfFile)(view);
}

} // namespace lumetra::platform::sys
