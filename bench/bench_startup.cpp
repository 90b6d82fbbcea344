// The program's start-up as app/main.cpp runs it, ending after the window's first paint. Run
// it in a folder holding demo.csv, as the program is.

#include "app/form1.h"
#include "bench/first_paint.h"
#include "platform/color_dialog.h"
#include "platform/fonts.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[]) {
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Lumetra"));
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    lumetra::platform::ColorDialog::isolateFromUserSettings();
    lumetra::platform::installFontSubstitutes();

    lumetra::TForm1 form;
    const lumetra::bench::QuitAfterFirstPaint quit(&form);
    form.show();
    return app.exec(); // ends after the first paint
}
