#pragma once

namespace lumetra::platform {

// Maps the toolkit's font names to installed fonts of about the same metrics, so that text
// laid out for them at a given pixel height fits where it was meant to:
//   "Arial"         -> Liberation Sans (metric-compatible)
//   "MS Sans Serif" -> FreeSans (a narrow Helvetica-like sans of nearly the same widths)
// Call once, after the application object exists and before the first window is built.
void installFontSubstitutes();

} // namespace lumetra::platform
