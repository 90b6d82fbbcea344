#pragma once
#pragma GCC system_header
// Device numbers, for mknod() of sys/stat.h, which fails on Windows (see ../README.md).
#define makedev(major, minor) ((unsigned long)(((major) << 8) | (minor)))
#define major(dev) (((dev) >> 8) & 0xff)
#define minor(dev) ((dev)&0xff)
