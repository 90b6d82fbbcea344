#pragma once

#include <cstdio>
#include <optional>

namespace lumetra {

// Answers the command line before anything of the toolkit starts, so that it needs no display:
// "--help" and "-h" print the usage and the folders in use, "--version" the version, both on
// out, and give 0; "--user-folder" is left to startsInUserFolder(); any
// other argument prints the usage on err and gives 2. The toolkit's own options ("-style",
// "-platform", ...) are left to the toolkit. Returns nothing when the window is to open.
std::optional<int> answerCommandLine(int argc, const char* const* argv, std::FILE* out,
                                     std::FILE* err);

// Whether the command line asks to work in the user's folder for the program (--user-folder),
// as a start from the desktop's menu does.
bool startsInUserFolder(int argc, const char* const* argv);

} // namespace lumetra
