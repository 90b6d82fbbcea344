#pragma once
#pragma GCC system_header
// MinGW's unistd.h, and the POSIX calls it lacks, failing: see README.md.
#include_next <unistd.h>

#include <cerrno>
#include <sys/types.h>

inline pid_t fork() {
    errno = ENOSYS;
    return -1;
}
inline unsigned geteuid() {
    return 1000; // never root: the cases for root and for a second user skip themselves
}
inline unsigned getuid() {
    return geteuid();
}
inline int setuid(unsigned) {
    errno = ENOSYS;
    return -1;
}
inline int setgid(unsigned) {
    errno = ENOSYS;
    return -1;
}
inline int symlink(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}
inline int pipe(int*) {
    errno = ENOSYS;
    return -1;
}
inline constexpr int _SC_PAGESIZE = 30;
inline long sysconf(int name) {
    return name == _SC_PAGESIZE ? 4096 : -1;
}
