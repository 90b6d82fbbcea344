#pragma once
#pragma GCC system_header
// MinGW's unistd.h, and the POSIX calls it lacks, failing: see README.md.
#include_next <unistd.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

inline pid_t fork() {
    errno = ENOSYS;
    return -1;
}
using uid_t = short; // as MinGW's struct stat holds it
using gid_t = short;
using nlink_t = short;
inline uid_t geteuid() {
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
inline int chown(const char*, uid_t, gid_t) {
    errno = ENOSYS;
    return -1;
}
inline int lstat(const char* path, struct stat* info) {
    return ::stat(path, info);
}
inline int link(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}
inline unsigned alarm(unsigned) {
    return 0;
}
inline int pause() {
    errno = ENOSYS;
    return -1;
}
inline int symlink(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}
inline int pipe(int* ends) {
    ends[0] = ends[1] = -1;
    errno = ENOSYS;
    return -1;
}
inline constexpr int _SC_PAGESIZE = 30;
inline long sysconf(int name) {
    return name == _SC_PAGESIZE ? 4096 : -1;
}
