#include "platform/chart/growing_array.h"

#include "platform/sys/system.h"

#include <new>

namespace lumetra::platform::page_memory {

// Blocks this large are kept in whole huge pages where the system has them: a long series
// then costs one page fault per 2 MiB instead of one per 4 KiB, which on a virtual machine
// is most of the time of filling it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t roundUp(std::size_t bytes) {
    const std::size_t page = bytes >= kHugePage ? kHugePage : sys::pageSize();
    if (bytes > std::size_t(-1) - page)
        throw std::bad_alloc();
    return (bytes + page - 1) / page * page;
}

void* resize(void* block, std::size_t oldBytes, std::size_t bytes) {
    void* const moved =
        block == nullptr ? sys::reservePages(bytes) : sys::growPages(block, oldBytes, bytes);
    if (moved == nullptr)
        throw std::bad_alloc();
    if (bytes >= kHugePage)
        sys::adviseHugePages(moved, bytes);
    return moved;
}

void release(void* block, std::size_t bytes) noexcept {
    if (block != nullptr)
        sys::releasePages(block, bytes);
}

} // namespace lumetra::platform::page_memory
