#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace lumetra {

// Answers the command line before anything of the toolkit starts, so that it needs no display:
// "--help" and "-h" print the usage and the folders in use, "--version" the version, both on
// out, and give 0; "--user-folder" is left to startsInUserFolder(); any
// other argument prints the usage on err and gives 2. The toolkit's own options ("-style",
// "-platform", ...) are left to the toolkit. Returns nothing when the window is to open.
std::optional<int> answerCommandLine(int argc, const char* const* argv, std::FILE* out,
                                     std::FILE* err);

// What the toolkit's choice of window system depends on, as the environment gives it.
struct DisplayEnvironment {
    std::string platform;        // QT_QPA_PLATFORM: plugins to try, separated by ";"
    std::string display;         // DISPLAY, for X11
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string sessionType;     // XDG_SESSION_TYPE
    bool waylandSocket = false;  // the compositor's default socket, wayland-0, is there
    std::string defaultPlatform; // what the toolkit starts when nothing chooses another
};

// When none of the window systems that the toolkit would try (the "-platform" argument, else
// QT_QPA_PLATFORM, else its default) can reach a display, the one line to print instead of the
// toolkit's abort: that a graphical display is needed and which variables are not set. Nothing
// when one of them may work, or needs no display (offscreen, Windows).
std::optional<std::string> missingDisplay(int argc, const char* const* argv,
                                          const DisplayEnvironment& environment);

// Whether the command line asks to work in the user's folder for the program (--user-folder),
// as a start from the desktop's menu does.
bool startsInUserFolder(int argc, const char* const* argv);

} // namespace lumetra
