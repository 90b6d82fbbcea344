#include "app/application.h"
#include "app/command_line.h"
#include "app/folders.h"
#include "app/form1.h"

#include "platform/sys/system.h"
#include "platform/widgets/plugin_folders.h"

#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <QSessionManager>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

int main(int argc, char* argv[]) {
    // --help and --version answer without a display; a wrong argument ends here.
    if (const std::optional<int> status = lumetra::answerCommandLine(argc, argv, stdout, stderr))
        return *status;
    // Without a display the toolkit would abort with a message about reinstalling.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM"), display = qgetenv("DISPLAY"),
                     wayland = qgetenv("WAYLAND_DISPLAY"), session = qgetenv("XDG_SESSION_TYPE"),
                     runtime = qgetenv("XDG_RUNTIME_DIR");
    const lumetra::DisplayEnvironment environment{
        platform.toStdString(),
        display.toStdString(),
        wayland.toStdString(),
        session.toStdString(),
        !runtime.isEmpty() && QFileInfo::exists(QFile::decodeName(runtime) + "/wayland-0"),
        lumetra::platform::sys::defaultWindowSystem()};
    if (const std::optional<std::string> missing =
            lumetra::missingDisplay(argc, argv, environment)) {
        std::fputs(missing->c_str(), stderr);
        return 1;
    }
    // The menu's entry starts the program in the user's folder for it; a folder that cannot be
    // entered leaves the one it was started in.
    if (lumetra::startsInUserFolder(argc, argv))
        lumetra::enterMenuStartFolder(lumetra::foldersInUse());
    lumetra::platform::keepPluginsToInstalledFolder();
    // A window that would not fit the screen at the scale asked for gets the largest that fits:
    // the application is made again with it (the toolkit reads the scale once, at its start).
    int count = argc;
    std::vector<char*> arguments(argv, argv + argc + 1); // the application takes its options out
    auto made = std::make_unique<QApplication>(argc, argv);
    if (const std::optional<QByteArray> factor = lumetra::scaleFactorThatFits()) {
        made.reset();
        qputenv("QT_SCALE_FACTOR", *factor);
        made = std::make_unique<QApplication>(count, arguments.data());
    }
    QApplication& app = *made;
    lumetra::prepareApplication();

    lumetra::TForm1 form;
    // Logging off asks the same question as closing the window.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager& manager) {
                         if (!form.queryClose())
                             manager.cancel();
                     });
    lumetra::closeOnTerminationSignal(form);
    form.show();
    return app.exec();
}
