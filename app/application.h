#pragma once

namespace lumetra {

// The program-wide set-up that follows creating the QApplication: the title that every error
// box carries, the font substitutes, no configuration outside settings.ini, and a file size
// limit that fails a write instead of ending the process. The program, its tools and its
// benchmarks start the same way.
void prepareApplication();

} // namespace lumetra
