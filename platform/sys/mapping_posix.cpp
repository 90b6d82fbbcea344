// Files mapped for reading on POSIX, guarded: a file cut while it is mapped reads as zeros
// past its new end (the SIGBUS of such a read is caught) instead of ending the process.
#include "platform/sys/posix_common.h"

#include <atomic>
#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace lumetra::platform::sys {

namespace {

// The views of mapForReading() that are mapped now, for the SIGBUS handler, which may run at
// any moment. A slot is claimed by its start (1 while it is being filled); it covers addresses
// only while both start and end are set, so its end is set last when it is filled and cleared
// first when it is freed. (An end set before its start would make a claimed slot cover every
// address from 1 to that end for a moment.)
struct MappedView {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
constexpr std::size_t kMaxViews = 16;
MappedView mappedViews[kMaxViews];
struct sigaction busBefore; // what SIGBUS did before the handler came
std::atomic<bool> busCaught{false};
std::uintptr_t pageSize = 4096; // set before the handler is

MappedView* viewAt(std::uintptr_t address) {
    for (MappedView& view : mappedViews) {
        const std::uintptr_t begin = view.begin.load();
        if (begin != 0 && begin <= address && address < view.end.load())
            return &view;
    }
    return nullptr;
}

// A read past the end of a file that was cut while mapped faults: the rest of the view becomes
// zeros, and the read is made again. Any other fault gets what SIGBUS did before.
void onBusError(int signal, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    MappedView* const view = info->si_code > 0 ? viewAt(address) : nullptr;
    if (view == nullptr) {
        const int error = errno;
        ::sigaction(SIGBUS, &busBefore, nullptr);
        if (info->si_code <= 0)
            ::raise(signal); // sent, not a fault: it comes again once this handler returns
        errno = error;
        return; // a fault happens again, now with the action from before
    }
    const int error = errno;
    const std::uintptr_t page = address & ~(pageSize - 1);
    ::mmap(reinterpret_cast<void*>(page), view->end.load() - page, PROT_READ,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    view->cut.store(true);
    errno = error;
}

bool catchBusErrors() {
    if (busCaught.load())
        return true;
    static std::mutex installing;
    const std::lock_guard<std::mutex> hold(installing);
    if (busCaught.load())
        return true;
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &busBefore) != 0)
        return false;
    busCaught.store(true);
    return true;
}

} // namespace

const char* mapForReading(Handle file, std::size_t size) {
    if (size == 0 || !catchBusErrors()) {
        errno = EINVAL;
        return nullptr;
    }
    MappedView* slot = nullptr;
    for (MappedView& view : mappedViews) {
        std::uintptr_t none = 0;
        // Held by a start of 1 until the view is in place, which no address can be.
        if (view.begin.compare_exchange_strong(none, 1)) {
            slot = &view;
            break;
        }
    }
    if (slot == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    void* const view = call(now.mmap)(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor(file), 0);
    if (view == MAP_FAILED) {
        const int error = errno;
        slot->begin.store(0);
        errno = error;
        return nullptr;
    }
    call(now.madvise)(view, size, MADV_SEQUENTIAL);
    const auto begin = reinterpret_cast<std::uintptr_t>(view);
    slot->cut.store(false);
    slot->begin.store(begin);
    slot->end.store(begin + size);
    return static_cast<const char*>(view);
}

bool viewIntact(const char* view) {
    const MappedView* const slot = viewAt(reinterpret_cast<std::uintptr_t>(view));
    return slot == nullptr || !slot->cut.load();
}

void unmap(const char* view, std::size_t size) {
    if (MappedView* const slot = viewAt(reinterpret_cast<std::uintptr_t>(view))) {
        slot->end.store(0); // no longer the handler's, and not free until it is gone
        call(now.munmap)(const_cast<char*>(view), size);
        slot->begin.store(0);
    }
}

} // namespace lumetra::platform::sys
