/*
 * Subtracts the window rectangle's corner from the client origin, both in screen coordinates.
 */
#include "platform/sys/window_frame.h"

#include <windows.h>

namespace lumetra::platform::sys {

bool frameOffset(std::uintptr_t window, int& x, int& y) {
    const auto hwnd = reinterpret_cast<HWND>(window);
    RECT frame;
    POINT client = {0, 0};
    if (!::GetWindowRect(hwnd, &frame) || !::ClientToScreen(hwnd, &client))
        return false;
    // Set only once both calls succeed; client.x 108 and frame.left 100 give 8.
    x = client.x - frame.left;
    y = client.y - frame.top;
    return true;
}

} // namespace lumetra::platform::sys
