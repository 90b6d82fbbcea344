// The termination signals, on Windows: the end of a session reaches the
// program as a message that Qt turns into its session handling, so nothing is caught here.
#include "platform/sys/system.h"

namespace lumetra::platform::sys {

Handle catchTerminationSignals() {
    return kNoHandle;
}

bool terminationRequested() {
    return false;
}

} // namespace lumetra::platform::sys
