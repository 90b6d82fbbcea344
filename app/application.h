#pragma once

namespace lumetra {

// The program-wide set-up that follows creating the QApplication: the title that every error
// box carries, the font substitutes, the style of the controls, no configuration outside
// settings.ini, and a file size limit that fails a write instead of ending the process. The
// program, its tools, its benchmarks and the tests' windows start the same way; calling it
// again changes nothing.
void prepareApplication();

class TForm1;

// Lets a request from outside to end the program (a termination signal on POSIX) close the
// window as the user would, through the event loop: the close query runs and writes the
// settings, then the program ends, with exit status 0, or 1 when the settings could not be
// written; no error box waits for a user who may be gone. Only the program itself calls it.
// Where the system sends no such requests (Windows), its session end runs the close query.
void closeOnEndRequest(TForm1& form);

} // namespace lumetra
