#pragma once
#pragma GCC system_header
// No groups on Windows (see README.md).
#include <cerrno>
#include <cstddef>

inline int setgroups(std::size_t, const unsigned*) {
    errno = ENOSYS;
    return -1;
}
