#include "app/application.h"

#include "app/form1.h"

#include "platform/color_dialog.h"
#include "platform/fonts.h"
#include "platform/sys/system.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QStyle>

namespace lumetra {

namespace {

// Whether the user chose a style for this run (-style, or QT_STYLE_OVERRIDE).
bool styleChosenByUser() {
    if (!qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE"))
        return true;
    const QStringList arguments = QCoreApplication::arguments();
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("-style") || argument == QLatin1String("--style") ||
            argument.startsWith(QLatin1String("-style=")) ||
            argument.startsWith(QLatin1String("--style=")))
            return true;
    }
    return false;
}

} // namespace

void prepareApplication() {
    // The system's guards: a write past the file size limit fails instead of ending us.
    platform::sys::prepareProcess();
    QApplication::setApplicationDisplayName(QStringLiteral("Lumetra"));
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    platform::ColorDialog::isolateFromUserSettings();
    platform::useOwnFontConfiguration();
    platform::installFontSubstitutes();
    // The window is laid out to the pixel for classic bevelled controls: Qt's "Windows" style
    // draws those on every desktop. It also paints them with plain lines, where the rounded,
    // antialiased frames of the default style are filled on worker threads that the first
    // frame waits to start.
    if (!styleChosenByUser() &&
        QApplication::style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStringLiteral("Windows"));
}

void closeOnEndRequest(TForm1& form) {
    const platform::sys::Handle requests = platform::sys::catchEndRequests();
    if (requests == platform::sys::kNoHandle)
        return;
    auto* notifier = new QSocketNotifier(qintptr(requests), QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form, requests, notifier] {
        char bytes[64];
        while (platform::sys::read(requests, bytes, sizeof bytes) > 0) {
        }
        notifier->setEnabled(false); // one close; further requests change nothing
        bool canClose = true;
        bool written = true;
        try {
            form.FormCloseQuery(&form, canClose);
        } catch (...) {
            written = false;
        }
        // Ends every event loop, a modal box's too.
        QCoreApplication::exit(written ? 0 : 1);
    });
}

} // namespace lumetra
