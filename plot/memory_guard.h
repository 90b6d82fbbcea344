#pragma once

// A run that plots every value grows the series by the device's rate; it stops before the
// machine would have to swap.

#include <cstdint>

namespace lumetra {

// The run stops when less memory than this is left to have without swapping.
inline constexpr std::int64_t MemoryReserveBytes = std::int64_t{256} << 20;

// The memory left (platform/sys/memory.h: -1 when not known). Tests put another in its place;
// returns the one before.
using MemoryProbe = std::int64_t (*)();
MemoryProbe setMemoryProbe(MemoryProbe probe);
std::int64_t memoryLeft();

} // namespace lumetra
