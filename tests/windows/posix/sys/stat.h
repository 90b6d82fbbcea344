#pragma once
#pragma GCC system_header
// MinGW's sys/stat.h and the POSIX calls it lacks, failing (see ../README.md).
#include_next <sys/stat.h>

#include <cerrno>

inline int mkfifo(const char*, unsigned) {
    errno = ENOSYS;
    return -1;
}
inline int mknod(const char*, unsigned, unsigned long) {
    errno = ENOSYS;
    return -1;
}
#ifndef S_IFIFO
#define S_IFIFO 0x1000
#endif
#ifndef S_IFCHR
#define S_IFCHR 0x2000
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) false
#endif

#include <io.h>
inline int mkdir(const char* path, unsigned) {
    return ::mkdir(path);
}
