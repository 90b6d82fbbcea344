// Requests from outside to end the program, on Windows: the end of a session reaches the
// program as a message that Qt turns into its session handling, so nothing is caught here.
#include "platform/sys/system.h"

namespace lumetra::platform::sys {

Handle catchEndRequests() {
    return kNoHandle;
}

bool endRequested() {
    return false;
}

} // namespace lumetra::platform::sys
