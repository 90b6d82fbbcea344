#pragma once
#pragma GCC system_header
// MinGW's dirent.h. There is no /proc on Windows: under Wine a path there would reach the
// host's, whose entries are Wine's own descriptors, so such a folder cannot be opened.
#include_next <dirent.h>

#include <cerrno>
#include <cstring>

inline DIR* lumetraOpenFolder(const char* path) {
    if (std::strncmp(path, "/proc/", 6) == 0) {
        errno = ENOENT;
        return nullptr;
    }
    return opendir(path);
}
#define opendir lumetraOpenFolder
