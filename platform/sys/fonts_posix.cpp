// The process's fontconfig configuration, on systems whose Qt finds its fonts through fontconfig.
#include "platform/sys/system.h"

#include <fontconfig/fontconfig.h>

namespace lumetra::platform::sys {

bool useFontConfiguration(const std::string& path) {
    FcConfig* const config = FcConfigCreate();
    if (config == nullptr)
        return false;
    const auto* const file = reinterpret_cast<const FcChar8*>(path.c_str());
    // FcConfigSetCurrent() builds the fonts of a configuration that has none yet. The
    // configuration then lives as long as the process: it is not released here, whichever way
    // the library counts the current one's references.
    if (!FcConfigParseAndLoad(config, file, FcTrue) || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return false;
    }
    return true;
}

bool fontsComeFromFontConfiguration() {
    return true;
}

} // namespace lumetra::platform::sys
