#pragma once

namespace lumetra::platform {

// Where the system installs the toolkit for every program (POSIX), its plugins come from its
// installed plugin folder alone: never from the program's folder, which the toolkit searches
// too, nor from the working folder; whoever may write those could otherwise run code as every
// user of the program. (Where a program brings its own plugins beside it, on Windows, they
// stay where they are.) A qt.conf beside the program is not read either: the program carries
// one of its own, which the toolkit prefers.
//
// Call before the application object exists, for the plugins it loads as it starts (the
// platform, its theme, the input method), and again once it exists.
void keepPluginsToInstalledFolder();

} // namespace lumetra::platform
