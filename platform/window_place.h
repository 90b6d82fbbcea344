#pragma once

// A window that appears where the program put it.
//
// A window manager may move a new window when it maps it: most pull a window whose place is
// only "program specified" fully onto the screen, and Wine's X11 driver marks every window's
// place so (Qt's X11 plugin marks it "user specified", which they keep). A later move by the
// program is kept, as far as some of the window stays on the screen.

class QWidget;

namespace lumetra::platform {

// Puts widget (a top-level window, not yet shown) back at its place whenever the system has
// moved it between its first show and a moment after it is first on the screen; at most a few
// times, so that a system that insists wins.
void keepPlaceWhenShown(QWidget& widget);

} // namespace lumetra::platform
