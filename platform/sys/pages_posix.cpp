// Page memory on POSIX: anonymous mappings that grow by moving their page table entries, so
// that a series of a billion readings widens or grows without a copy.
#include "platform/sys/posix_common.h"

#include <sys/mman.h>
#include <unistd.h>

namespace lumetra::platform::sys {

std::size_t pageSize() {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void* reservePages(std::size_t bytes) {
    void* const block =
        call(now.mmap)(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* growPages(void* block, std::size_t oldBytes, std::size_t bytes) {
    // The page table entries move; no byte is copied.
    void* const moved = call(now.mremap)(block, oldBytes, bytes, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}

void releasePages(void* block, std::size_t bytes) {
    call(now.munmap)(block, bytes);
}

void adviseHugePages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    call(now.madvise)(block, bytes, MADV_HUGEPAGE);
#endif
}

} // namespace lumetra::platform::sys
