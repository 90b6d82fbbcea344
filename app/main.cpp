#include "app/form1.h"

#include "platform/color_dialog.h"
#include "platform/fonts.h"

#include <QApplication>
#include <QFont>
#include <QSessionManager>

#include <csignal>

int main(int argc, char* argv[]) {
    // A write past the file size limit must fail with an error the program reports, not end it.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Lumetra"));
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    lumetra::platform::ColorDialog::isolateFromUserSettings();
    lumetra::platform::installFontSubstitutes();

    lumetra::TForm1 form;
    // Logging off asks the same question as closing the window.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager& manager) {
                         if (!form.queryClose())
                             manager.cancel();
                     });
    form.show();
    return app.exec();
}
