#pragma once
#pragma GCC system_header
// No user database on Windows: no second user is ever found (see README.md).
#include <sys/types.h>

using uid_t = short; // as MinGW's struct stat holds it
using gid_t = short;
struct passwd {
    char* pw_name;
    uid_t pw_uid;
    gid_t pw_gid;
};
inline passwd* getpwnam(const char*) {
    return nullptr;
}
