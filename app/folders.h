#pragma once

#include <string>

namespace lumetra {

// Where the program keeps its files, by how it was put on the machine:
// - a copy in a folder its user may write (a build, an unpacked archive): settings.ini and the
//   snapshots in the program's folder;
// - installed (the program in <prefix>/bin with the sample in <prefix>/share/lumetra, or a
//   folder marked by a file lumetra.installed beside the program), or a copy in a folder its
//   user may not write: settings.ini in the user's settings folder
//   (~/.config/lumetra, %APPDATA%\Lumetra), the snapshots in the user's pictures
//   (~/Pictures/Lumetra). A settings.ini that the user may write stays where it is, though,
//   in a program folder he may not.
// data.csv and demo.csv always come from the working folder; a start from the desktop's menu
// works in the user's data folder for the program (~/.local/share/lumetra,
// %LOCALAPPDATA%\Lumetra), which gets a copy of the sample demo.csv when it has none.
// Paths are UTF-8, with the system's separators, folders without a final one.
struct Folders {
    bool usersOwn = false; // installed, or in a folder the user may not write
    std::string program;
    std::string settings;  // of settings.ini
    std::string snapshots; // of Save image's pictures
    std::string menuStart; // the working folder of a start from the menu
    std::string sample;    // the demo.csv that menuStart is given
};

// The folders for a program in programFolder (with or without a final separator).
Folders foldersFor(std::string programFolder);

// The folders of the running program.
Folders foldersInUse();

// Makes folder (readable by the user alone when it is one of the user's folders for the
// program) where it is missing; true when it is there.
bool makeFolder(const Folders& folders, const std::string& folder);

// Makes menuStart the working folder, creating it and copying the sample demo.csv into it when
// it has none (a demo.csv there is never replaced). False when it cannot be entered; a sample
// that cannot be copied only leaves demo.csv missing, which the start reports.
bool enterMenuStartFolder(const Folders& folders);

} // namespace lumetra
