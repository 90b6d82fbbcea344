/*
 * Asks Windows for the available physical memory afresh on each call.
 */
#include "platform/sys/memory.h"

#include <windows.h>

namespace lumetra::platform::sys {

std::int64_t availableMemoryBytes() {
    MEMORYSTATUSEX status{};
    // The query fails unless this size is set beforehand.
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status))
        return -1;
    return static_cast<std::int64_t>(status.ullAvailPhys);
}

} // namespace lumetra::platform::sys
