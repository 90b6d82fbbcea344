/*
 * Always answers false and leaves the caller's x and y untouched.
 */
#include "platform/sys/window_frame.h"

namespace lumetra::platform::sys {

bool frameOffset(std::uintptr_t, int&, int&) {
    return false;
}

} // namespace lumetra::platform::sys
