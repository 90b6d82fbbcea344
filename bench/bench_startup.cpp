// The program's start-up as app/main.cpp runs it, ending after the window's first paint. Run
// it in a folder holding demo.csv, as the program is.

#include "app/application.h"
#include "app/form1.h"
#include "bench/first_paint.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    lumetra::prepareApplication();

    lumetra::TForm1 form;
    const lumetra::bench::QuitAfterFirstPaint quit(&form);
    form.show();
    return app.exec(); // ends after the first paint
}
