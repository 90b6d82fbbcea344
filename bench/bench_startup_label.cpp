// The reference for the start-up: a minimal Qt Widgets program, one window with one label,
// ending after its first paint. The window has the main window's size (1016 x 712), so that
// both first frames fill and show the same number of pixels.

#include "bench/first_paint.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Lumetra"));
    label.resize(1016, 712);
    const lumetra::bench::QuitAfterFirstPaint quit(&label);
    label.show();
    return app.exec(); // ends after the first paint
}
