#pragma once

// A window that appears, and is stored, where the program put it.
//
// A window manager may move a new window when it maps it: most pull a window whose place is
// only "program specified" fully onto the screen, and Wine's X11 driver marks every window's
// place so (Qt's X11 plugin marks it "user specified", which they keep). A later move by the
// program is kept, as far as some of the window stays on the screen. Under Wine, the frame that
// Qt reports also changes once the window manager has framed the window, so the frame's place
// read back then is not the place that was set.

#include <QPoint>

class QWidget;

namespace lumetra::platform {

// Puts widget (a top-level window at its place, not yet shown) back at that place whenever the
// system moves it between its first show and a moment after it is first on the screen (at most
// a few times, so that a system that insists wins). Moves by the program in that moment are
// taken for the system's too.
void keepPlaceWhenShown(QWidget& widget);

// The place of widget's frame: its pos() while that is the place it was put at, else that place
// moved as far as its client area has moved since; its pos() when keepPlaceWhenShown() was not
// called or it was never shown.
QPoint placeOf(const QWidget& widget);

} // namespace lumetra::platform
