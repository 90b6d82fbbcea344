/*
 * Works out from argv and a few environment values whether the program should print something and
 * end, work in the user's folder, or report that no display can be reached. The three public
 * functions share no state; each walks argv from index 1 by itself. They rely on two helpers for
 * the toolkit's options: one tells how many arguments an option spans, so that its value is not
 * mistaken for an option of ours, the other fetches a value. Only standard strings and streams are
 * used, so no application object is needed.
 */
#include "app/command_line.h"

#include "app/folders.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace lumetra {

namespace {

// Printed with fputs or through %s, never as a format itself, so a percent sign in it would need
// no doubling. The keys listed here are bound elsewhere and must be kept in step by hand.
constexpr const char* Usage =
    "Usage: lumetra [--help | --version | --user-folder]\n"
    "\n"
    "Plays the readings of demo.csv, in the working folder, onto a scrolling line chart.\n"
    "data.csv is saved in the working folder too.\n"
    "\n"
    "  -h, --help         show this help and the folders in use, and end\n"
    "      --version      show the version and end\n"
    "      --user-folder  work in the user's folder for Lumetra (the menu entry starts it\n"
    "                     so), which gets a copy of the sample demo.csv when it has none\n"
    "\n"
    "Input, on the \"Other\" page: \"demo.csv\" plays that file; \"port, 16-bit\"\n"
    "reads a serial port's values as two bytes each, the high byte first;\n"
    "\"port, text\" reads one number a line from the port. The port is named on\n"
    "the \"Port\" page: on Linux a path such as /dev/ttyUSB0, /dev/ttyACM0 or\n"
    "/dev/serial/by-id/..., or a bare name looked for under /dev/ (ttyUSB0);\n"
    "on Windows COM1 to COM256.\n"
    "\n"
    "Keys: Tab and Shift+Tab go from control to control; Enter or Space presses the\n"
    "focused button or colour swatch. Home: the first readings; End: the newest;\n"
    "Page Up, Page Down: the top of the value axis up or down by 100; W: the whole\n"
    "series or the newest readings. On the chart (Tab to it): the arrow keys pan,\n"
    "+ and - zoom in and out.\n";

// Both argument walks compare with this one constant: answerCommandLine to let the option pass,
// startsInUserFolder to act on it.
constexpr const char* UserFolderOption = "--user-folder";

// The folders this copy of the program uses, as --help shows them.
void printFolders(std::FILE* out) {
    const Folders folders = foldersInUse();
    std::fprintf(out,
                 "\n"
                 "%s\n"
                 "  settings.ini     %s\n"
                 "  snapshots        %s\n"
                 "  --user-folder    %s\n"
                 "  sample demo.csv  %s\n",
                 folders.usersOwn
                     ? "This copy is installed, or its folder is not yours to write: its files go"
                       "\nto your own folders."
                     : "This copy's folder is yours to write: its files stay in it.",
                 folders.settings.c_str(), folders.snapshots.c_str(), folders.menuStart.c_str(),
                 folders.sample.c_str());
}

// The toolkit's options that a desktop or a user may pass (a session manager restarts a
// program with -session), and whether each takes the next argument as its value.
struct ToolkitOption {
    // Written without dashes, as the helpers strip one or two before they compare.
    std::string_view name;
    bool takesValue;
};
constexpr ToolkitOption ToolkitOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"display", true},         {"style", true},
    {"stylesheet", true},      {"reverse", false},
};

// The number of arguments that the toolkit option at argv[i] spans, or 0 when it is none.
int toolkitOptionAt(int argc, const char* const* argv, int i) {
    // For example, "-style" followed by "fusion" gives 2, "--style=fusion" gives 1 and "-reverse"
    // gives 1. A "-style" that ends the line lacks its value and gives 0, so answerCommandLine
    // rejects it as unknown.
    std::string_view argument = argv[i];
    if (argument.size() < 2 || argument[0] != '-')
        return 0;
    argument.remove_prefix(argument.substr(0, 2) == "--" ? 2 : 1);
    for (const ToolkitOption& option : ToolkitOptions) {
        if (argument == option.name)
            return option.takesValue ? (i + 1 < argc ? 2 : 0) : 1;
        // The '=' must come right after the name: "platformtheme=x" begins with "platform", but
        // has 't' at that place, so the search goes on to the longer name. The size test keeps the
        // index in range.
        if (option.takesValue && argument.size() > option.name.size() &&
            argument.substr(0, option.name.size()) == option.name &&
            argument[option.name.size()] == '=')
            return 1;
    }
    return 0;
}

// The value of the toolkit option name (as "-name value" or "-name=value"), or nothing.
std::optional<std::string_view> toolkitOptionValue(int argc, const char* const* argv,
                                                   std::string_view name) {
    // A later occurrence overwrites an earlier one, so the last wins. The view points into argv
    // and is valid as long as argv is.
    std::optional<std::string_view> value;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.size() < 2 || argument[0] != '-')
            continue;
        argument.remove_prefix(argument.substr(0, 2) == "--" ? 2 : 1);
        if (argument == name && i + 1 < argc)
            value = argv[++i];
        else if (argument.size() > name.size() && argument.substr(0, name.size()) == name &&
                 argument[name.size()] == '=')
            value = argument.substr(name.size() + 1);
    }
    return value;
}

} // namespace

// The order of choice is the argument, then the environment's platform, then the session type,
// then the default. With "wayland;xcb" and no display of either kind, the line ends "neither
// WAYLAND_DISPLAY nor DISPLAY is set".
std::optional<std::string> missingDisplay(int argc, const char* const* argv,
                                          const DisplayEnvironment& environment) {
    std::string platforms;
    if (const auto chosen = toolkitOptionValue(argc, argv, "platform"))
        platforms = *chosen;
    else if (!environment.platform.empty())
        platforms = environment.platform;
    else if (environment.sessionType == "wayland")
        // As the toolkit does in a Wayland session: Wayland first, its default after it.
        platforms = "wayland;" + environment.defaultPlatform;
    else
        platforms = environment.defaultPlatform;
    // A -display argument counts as much as the variable, since it names the X display itself.
    const bool hasX =
        !environment.display.empty() || toolkitOptionValue(argc, argv, "display").has_value();
    const bool hasWayland = !environment.waylandDisplay.empty() || environment.waylandSocket;
    std::vector<std::string_view> missing;
    for (std::string_view rest = platforms; !rest.empty();) {
        // In "wayland;xcb" end is 7 and eight characters go, leaving "xcb". There find gives npos,
        // which the min turns into 3, and the second min stops the removal at the end of the text.
        const std::size_t end = std::min(rest.find(';'), rest.size());
        // A plugin's options follow its name after a colon.
        const std::string_view entry = rest.substr(0, end);
        const std::string_view name = entry.substr(0, entry.find(':'));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (name.empty())
            continue;
        std::string_view variable;
        if (name == "xcb") {
            // One usable entry is enough: the toolkit may get through with it, so nothing is
            // reported, whatever earlier entries lacked.
            if (hasX)
                return std::nullopt;
            variable = "DISPLAY";
        } else if (name.substr(0, 7) == "wayland") {
            if (hasWayland)
                return std::nullopt;
            variable = "WAYLAND_DISPLAY";
        } else {
            return std::nullopt; // one that needs no display, or that we cannot judge
        }
        // Without this test "wayland;wayland-egl" would list its variable twice. As only two
        // variables are possible, missing holds two at most, which the wording below depends on.
        if (std::find(missing.begin(), missing.end(), variable) == missing.end())
            missing.push_back(variable);
    }
    // Empty here means that the list named no plugin at all, as ";" does; the toolkit is then left
    // to decide.
    if (missing.empty())
        return std::nullopt;
    std::string line = "lumetra: needs a graphical display, but ";
    if (missing.size() == 1)
        line += std::string(missing[0]) + " is not set";
    else
        line +=
            "neither " + std::string(missing[0]) + " nor " + std::string(missing[1]) + " is set";
    return line + "\n";
}

bool startsInUserFolder(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == std::string_view(UserFolderOption))
            return true;
        // Steps over an option's value: in "-qwindowtitle --user-folder" the second argument is
        // the title, so the answer is false. The loop's own ++i accounts for the remaining step.
        if (const int span = toolkitOptionAt(argc, argv, i); span > 1)
            i += span - 1;
    }
    return false;
}

std::optional<int> answerCommandLine(int argc, const char* const* argv, std::FILE* out,
                                     std::FILE* err) {
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == UserFolderOption) {
            continue;
        } else if (const int span = toolkitOptionAt(argc, argv, i); span > 0) {
            i += span - 1;
        } else {
            // The first unknown argument ends the walk with 2, even after a --help, since the
            // flags are acted on only once all arguments have passed.
            std::fprintf(err, "lumetra: unknown argument '%s'\n%s", argv[i], Usage);
            return 2;
        }
    }
    // Help wins when --version is given as well.
    if (help) {
        std::fputs(Usage, out);
        printFolders(out);
    } else if (version)
        std::fputs("Lumetra " LUMETRA_VERSION "\n", out);
    else
        return std::nullopt;
    // Pushes the text out before returning, so it does not depend on how the caller ends the
    // process.
    std::fflush(out);
    return 0;
}

} // namespace lumetra
