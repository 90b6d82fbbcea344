// A bit rate outside the termios table, through Linux's termios2; apart from serial_posix.cpp
// because the kernel's termios header cannot be included beside the C library's. The ioctl is
// the table's entry (system_calls_posix.h), handed in by the caller.
#include <cstdint>

#ifdef __linux__
#include <asm/ioctls.h>
#include <asm/termbits.h>
#endif

namespace lumetra::platform::sys {

bool setOtherBitRate(int fd, std::uint32_t bitRate, int (*ioctl)(int, unsigned long, void*)) {
#ifdef __linux__
    termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    settings.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = bitRate;
    settings.c_ospeed = bitRate;
    if (ioctl(fd, TCSETS2, &settings) != 0 || ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    // A UART gives the rate its divider comes closest to: within 3 % the other end reads it.
    const std::uint64_t taken = settings.c_ospeed;
    return taken * 100 >= std::uint64_t{bitRate} * 97 &&
           taken * 100 <= std::uint64_t{bitRate} * 103;
#else
    (void)fd;
    (void)bitRate;
    (void)ioctl;
    return false;
#endif
}

} // namespace lumetra::platform::sys
