#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

namespace lumetra {

// The program-wide set-up that follows creating the QApplication: the title that every error
// box carries, the font substitutes, the style of the controls, no configuration outside
// settings.ini, the busy cursor while a save waits for another's lock, and a file size limit
// that fails a write instead of ending the process. The
// program, its tools, its benchmarks and the tests' windows start the same way; calling it
// again changes nothing.
void prepareApplication();

class TForm1;

// The window's scale on a screen whose room for it (its available area, in device pixels) is
// available: scale itself when the window, with an allowance for its frame, fits at it; else
// the largest eighth that fits (an eighth keeps every place of the layout on whole pixels),
// and never less than 1.
double fittingScale(double scale, QSize available);

// When the window at the scale in force (QT_SCALE_FACTOR and the screen's own factor) would not
// fit the primary screen, the value of QT_SCALE_FACTOR that makes it fit; the program then
// makes its application object again with it. Nothing when it fits. Needs the application.
std::optional<QByteArray> scaleFactorThatFits();

// Lets a request from outside to end the program (a termination signal on POSIX) close the
// window as the user would, through the event loop: the close query runs and writes the
// settings, then the program ends, with exit status 0, or 1 when the settings could not be
// written; no error box waits for a user who may be gone. Only the program itself calls it.
// Where the system sends no such requests (Windows), its session end runs the close query.
void closeOnTerminationSignal(TForm1& form);

} // namespace lumetra
