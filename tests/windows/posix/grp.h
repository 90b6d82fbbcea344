#pragma once
#pragma GCC system_header
// No groups on Windows (see README.md).
#include <cerrno>
#include <cstddef>

inline int setgroups(std::size_t, const void*) {
    errno = ENOSYS;
    return -1;
}
struct group {
    char* gr_name;
    short gr_gid;
};
inline group* getgrnam(const char*) {
    return nullptr;
}
