#include "platform/chart/growing_array.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lumetra::platform::page_memory {

namespace {
std::size_t pageSize() {
#if defined(__linux__)
    static const std::size_t size = std::size_t(::sysconf(_SC_PAGESIZE));
    return size;
#else
    return 4096;
#endif
}
} // namespace

// Blocks this large are kept in whole huge pages where the system has them: a long series
// then costs one page fault per 2 MiB instead of one per 4 KiB, which on a virtual machine
// is most of the time of filling it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t roundUp(std::size_t bytes) {
    const std::size_t page = bytes >= kHugePage ? kHugePage : pageSize();
    if (bytes > std::size_t(-1) - page)
        throw std::bad_alloc();
    return (bytes + page - 1) / page * page;
}

#if defined(__linux__)

void* resize(void* block, std::size_t oldBytes, std::size_t bytes) {
    void* moved = block == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : ::mremap(block, oldBytes, bytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    if (bytes >= kHugePage)
        ::madvise(moved, bytes, MADV_HUGEPAGE); // advice only: without huge pages all still works
#endif
    return moved;
}

void release(void* block, std::size_t bytes) noexcept {
    if (block != nullptr)
        ::munmap(block, bytes);
}

#else

// Elsewhere the C library's realloc, which for large blocks usually remaps as well.
void* resize(void* block, std::size_t, std::size_t bytes) {
    void* moved = std::realloc(block, bytes);
    if (moved == nullptr)
        throw std::bad_alloc();
    return moved;
}

void release(void* block, std::size_t) noexcept {
    std::free(block);
}

#endif

} // namespace lumetra::platform::page_memory
