#pragma once
#pragma GCC system_header
// MinGW's signal.h and the signal numbers it lacks, which no one sends on Windows.
#include_next <signal.h>

#include <cerrno>

#ifndef SIGXFSZ
#define SIGXFSZ 25
#endif
#ifndef SIGKILL
#define SIGKILL 9
#endif
#ifndef SIGPIPE
#define SIGPIPE 13
#endif
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGTRAP
#define SIGTRAP 5
#endif

using sighandler_t = void (*)(int);

inline int kill(int, int) {
    errno = ENOSYS;
    return -1;
}
