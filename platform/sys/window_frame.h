#pragma once

// The frame of a top-level window as the system has placed it.

#include <cstdint>

namespace lumetra::platform::sys {

// How far the client area of the native top-level window (its handle) lies from the top-left
// corner of its frame, in the system's pixels: the frame's left border and its top border with
// the caption, as the system draws them. False where the system does not say (X11, whose
// window manager draws the frame).
bool frameOffset(std::uintptr_t window, int& x, int& y);

} // namespace lumetra::platform::sys
