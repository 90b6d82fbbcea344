#include "app/application.h"

#include "platform/color_dialog.h"
#include "platform/fonts.h"

#include <QApplication>

#include <csignal>

namespace lumetra {

void prepareApplication() {
    // A write past the file size limit must fail with an error the program reports, not end it.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication::setApplicationDisplayName(QStringLiteral("Lumetra"));
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    platform::ColorDialog::isolateFromUserSettings();
    platform::installFontSubstitutes();
}

} // namespace lumetra
