#include "platform/sys/memory.h"

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace lumetra::platform::sys {

std::int64_t availableMemoryBytes() {
    // A read of a few kilobytes, no allocation: a run asks at every tick.
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[4096];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return -1;
    text[got] = '\0';
    const char* line = std::strstr(text, "MemAvailable:");
    long long kib = 0;
    if (line == nullptr || std::sscanf(line, "MemAvailable: %lld kB", &kib) != 1)
        return -1;
    return static_cast<std::int64_t>(kib) * 1024;
}

} // namespace lumetra::platform::sys
