#pragma once
#pragma GCC system_header
// Child processes by fork() do not exist on Windows: see ../README.md.
#include <cerrno>
#include <sys/types.h>

inline pid_t waitpid(pid_t, int*, int) {
    errno = ENOSYS;
    return -1;
}
#define WNOHANG 1
#define WIFEXITED(status) (((status)&0x7f) == 0)
#define WEXITSTATUS(status) (((status) >> 8) & 0xff)
#define WIFSIGNALED(status) (((status)&0x7f) != 0 && ((status)&0x7f) != 0x7f)
#define WTERMSIG(status) ((status)&0x7f)
