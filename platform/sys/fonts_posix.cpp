// The process's fontconfig configuration, on systems whose Qt finds its fonts through fontconfig.
#include "platform/sys/system.h"

#include <fontconfig/fontconfig.h>

namespace lumetra::platform::sys {

bool useFontConfiguration(const std::string& path) {
    FcConfig* const config = FcConfigCreate();
    if (config == nullptr)
        return false;
    const auto* const file = reinterpret_cast<const FcChar8*>(path.c_str());
    // FcConfigSetCurrent() builds the fonts of a configuration that has none yet, and from
    // fontconfig 2.13.1 on takes a reference of its own (releasing the configuration it
    // replaces): ours goes then, so that a later configuration frees this one. An older library
    // takes none, and the configuration lives as long as the process.
    if (!FcConfigParseAndLoad(config, file, FcTrue) || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return false;
    }
    if (FcGetVersion() >= 21301)
        FcConfigDestroy(config);
    return true;
}

bool fontsComeFromFontConfiguration() {
    return true;
}

} // namespace lumetra::platform::sys
