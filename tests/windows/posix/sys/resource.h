/*
 * Gives code written for POSIX process limits the types, constants and calls it needs to compile:
 * both calls fail with ENOSYS, though a query still reports both limits as unlimited.
 */
#pragma once
#pragma GCC system_header
// Process limits do not exist on Windows: see ../README.md.
#include <cerrno>

using rlim_t = unsigned long long;
struct rlimit {
    rlim_t rlim_cur;
    rlim_t rlim_max;
};
inline constexpr int RLIMIT_FSIZE = 1;
inline constexpr int RLIMIT_NOFILE = 7;
inline constexpr int RLIMIT_NPROC = 6;
inline constexpr int RLIMIT_AS = 9;
inline constexpr rlim_t RLIM_INFINITY = ~rlim_t{0};

inline int getrlimit(int, rlimit* limit) {
    limit->rlim_cur = limit->rlim_max = RLIM_INFINITY;
    errno = ENOSYS;
    return -1;
}
inline int setrlimit(int, const rlimit*) {
    errno = ENOSYS;
    return -1;
}
