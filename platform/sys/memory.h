#pragma once

// How much memory the machine can still give, for a program that grows without bound while it
// runs; one implementation per system (memory_posix.cpp, memory_win32.cpp).

#include <cstdint>

namespace lumetra::platform::sys {

// The bytes of memory that can still be had without swapping (Linux: MemAvailable of
// /proc/meminfo; Windows: the available physical memory); -1 when the system does not say.
std::int64_t availableMemoryBytes();

} // namespace lumetra::platform::sys
