// Page memory on Windows: VirtualAlloc blocks; a block grows by moving its bytes to a new one.
#include "platform/sys/win32_common.h"

#include <algorithm>
#include <cstring>

namespace lumetra::platform::sys {

std::size_t pageSize() {
    SYSTEM_INFO system;
    call(now().GetSystemInfo)(&system);
    return system.dwPageSize;
}

void* reservePages(std::size_t bytes) {
    return call(now().VirtualAlloc)(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* growPages(void* block, std::size_t oldBytes, std::size_t bytes) {
    // No remapping here: the bytes move to a new block.
    void* const moved = reservePages(bytes);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, std::min(oldBytes, bytes));
    releasePages(block, oldBytes);
    return moved;
}

void releasePages(void* block, std::size_t) {
    call(now().VirtualFree)(block, 0, MEM_RELEASE);
}

void adviseHugePages(void*, std::size_t) {
    // Large pages need a privilege that a user's program does not hold.
}

} // namespace lumetra::platform::sys
