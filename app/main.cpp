#include "app/application.h"
#include "app/command_line.h"
#include "app/form1.h"

#include <QApplication>
#include <QSessionManager>

#include <cstdio>
#include <optional>

int main(int argc, char* argv[]) {
    // --help and --version answer without a display; a wrong argument ends here.
    if (const std::optional<int> status = lumetra::answerCommandLine(argc, argv, stdout, stderr))
        return *status;
    QApplication app(argc, argv);
    lumetra::prepareApplication();

    lumetra::TForm1 form;
    // Logging off asks the same question as closing the window.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager& manager) {
                         if (!form.queryClose())
                             manager.cancel();
                     });
    lumetra::closeOnEndRequest(form);
    form.show();
    return app.exec();
}
