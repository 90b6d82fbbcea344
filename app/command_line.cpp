#include "app/command_line.h"

#include "app/folders.h"

#include <string_view>

namespace lumetra {

namespace {

constexpr const char* Usage =
    "Usage: lumetra [--help | --version | --user-folder]\n"
    "\n"
    "Plays the readings of demo.csv, in the working folder, onto a scrolling line chart.\n"
    "data.csv is saved in the working folder too.\n"
    "\n"
    "  -h, --help         show this help and the folders in use, and end\n"
    "      --version      show the version and end\n"
    "      --user-folder  work in the user's folder for Lumetra (the menu entry starts it\n"
    "                     so), which gets a copy of the sample demo.csv when it has none\n";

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
    std::string_view argument = argv[i];
    if (argument.size() < 2 || argument[0] != '-')
        return 0;
    argument.remove_prefix(argument.substr(0, 2) == "--" ? 2 : 1);
    for (const ToolkitOption& option : ToolkitOptions) {
        if (argument == option.name)
            return option.takesValue ? (i + 1 < argc ? 2 : 0) : 1;
        if (option.takesValue && argument.size() > option.name.size() &&
            argument.substr(0, option.name.size()) == option.name &&
            argument[option.name.size()] == '=')
            return 1;
    }
    return 0;
}

} // namespace

bool startsInUserFolder(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == std::string_view(UserFolderOption))
            return true;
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
            std::fprintf(err, "lumetra: unknown argument '%s'\n%s", argv[i], Usage);
            return 2;
        }
    }
    if (help) {
        std::fputs(Usage, out);
        printFolders(out);
    } else if (version)
        std::fputs("Lumetra " LUMETRA_VERSION "\n", out);
    else
        return std::nullopt;
    std::fflush(out);
    return 0;
}

} // namespace lumetra
