#pragma once

namespace lumetra {

class TForm1;

// Keys for what otherwise needs the mouse: Enter (either key) clicks the focused button, as
// Space does; Home and End are the chart's Zero and End buttons, Page Up and Page Down the
// halves of its Y-scale spin button, W the whole-series toggle of a double-click. A key that
// the focused control uses itself (Home in an edit box) stays that control's.
void bindKeys(TForm1& form);

// The names, roles and caption links that a screen reader reads: each control is named from
// its caption or its role, each caption label is linked to its control, the window is a frame
// and the value strip's one-pixel label is left out. The current reading and the spin edits
// offer their values; a change of the current reading is announced at most once in
// CurrentReadingAnnouncementMs.
void nameControls(TForm1& form);
inline constexpr int CurrentReadingAnnouncementMs = 500;

} // namespace lumetra
