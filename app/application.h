#pragma once

namespace lumetra {

// The program-wide set-up that follows creating the QApplication: the title that every error
// box carries, the font substitutes, the style of the controls, no configuration outside
// settings.ini, and a file size limit that fails a write instead of ending the process. The
// program, its tools, its benchmarks and the tests' windows start the same way; calling it
// again changes nothing.
void prepareApplication();

} // namespace lumetra
