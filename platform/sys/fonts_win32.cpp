// Windows has one window system, and its fonts come from the system and the program's own
// folder, not from fontconfig.
#include "platform/sys/system.h"

namespace lumetra::platform::sys {

const char* defaultWindowSystem() {
    return "windows";
}

bool useSystemFontConfiguration() {
    return false;
}

} // namespace lumetra::platform::sys
