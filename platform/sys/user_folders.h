#pragma once

// The folders that belong to the user rather than to a program's installation: where a program
// keeps its settings, its own files and the user's pictures, by the system's conventions, and
// the working folder. One implementation per system (user_folders_posix.cpp,
// user_folders_win32.cpp). Paths are UTF-8 and end without a separator.

#include <string>

namespace lumetra::platform::sys {

enum class UserFolder {
    Settings, // POSIX: $XDG_CONFIG_HOME or ~/.config; Windows: the roaming application data
    Data,     // POSIX: $XDG_DATA_HOME or ~/.local/share; Windows: the local application data
    Pictures, // POSIX: XDG_PICTURES_DIR of user-dirs.dirs, or ~/Pictures; Windows: the Pictures
              // known folder
};

// The folder of that kind that a program named program keeps of its own, named as the
// system's programs name theirs: lower case in the settings and data folders on POSIX
// (~/.config/lumetra), as it stands everywhere else (~/Pictures/Lumetra, %APPDATA%\Lumetra).
// Empty when the system names no such folder of the user's (no home folder). Reads the
// environment at every call.
std::string programUserFolder(UserFolder kind, const std::string& program);

// Makes the folder at path and whichever of its parents are missing; the new ones readable by
// the user alone (0700) when privateToUser, else with the permissions of a new folder. True
// when the folder is there afterwards.
bool makeFolders(const std::string& path, bool privateToUser);

// The folder that relative paths start from, from now on; false when it cannot be entered.
bool setWorkingFolder(const std::string& path);

// The system's separator of the parts of a path ('/'; '\' on Windows).
char folderSeparator();

// Whether the plugins of the toolkit are to be looked for beside the program: where a program
// brings its own (Windows, in the folder it was unpacked into), not where the system's
// packages install them for every program (POSIX).
bool pluginsBesideProgram();

} // namespace lumetra::platform::sys
