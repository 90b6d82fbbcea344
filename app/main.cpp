#include "app/application.h"
#include "app/form1.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char* argv[]) {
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
