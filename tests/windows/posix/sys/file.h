#pragma once
#pragma GCC system_header
// Advisory locks of POSIX, failing: see ../README.md.
#include <cerrno>

#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8

inline int flock(int, int) {
    errno = ENOSYS;
    return -1;
}
