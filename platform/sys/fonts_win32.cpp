// Fonts on Windows come from the system and the program's own folder, not from fontconfig.
#include "platform/sys/system.h"

namespace lumetra::platform::sys {

bool useSystemFontConfiguration() {
    return false;
}

} // namespace lumetra::platform::sys
