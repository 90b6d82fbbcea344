#pragma once
#pragma GCC system_header
// MinGW's errno.h and the POSIX numbers it lacks (Linux's values).
#include_next <errno.h>

#ifndef EDQUOT
#define EDQUOT 122
#endif
#ifndef ELOOP
#define ELOOP 40
#endif
