// The window system Qt starts on by default, and the process's fontconfig configuration.
#include "platform/sys/system.h"

#include <fontconfig/fontconfig.h>

#include <utility>

namespace lumetra::platform::sys {

const char* defaultWindowSystem() {
    return "xcb";
}

bool useSystemFontConfiguration() {
    // Once: a second configuration would only take the place of the first, under the fonts
    // that Qt has found through it.
    static bool done = false;
    if (std::exchange(done, true))
        return false;
    FcConfig* const config = FcConfigCreate();
    if (config == nullptr)
        return false;
    // No name: the file that the library itself would start from (FONTCONFIG_FILE, or its
    // default), so that the user's and the system's choices hold as in every other program.
    // FcConfigSetCurrent() builds the fonts of a configuration that has none yet. The
    // configuration then lives as long as the process: it is not released here, whichever way
    // the library counts the current one's references.
    if (!FcConfigParseAndLoad(config, nullptr, FcTrue) || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return false;
    }
    if (FcGetVersion() >= 21301)
        FcConfigDestroy(config);
    return true;
}

} // namespace lumetra::platform::sys
