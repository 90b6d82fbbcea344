#include "app/application.h"

#include "app/form1.h"
#include "app/layout.h"

#include "platform/io/file_lock.h"
#include "platform/sys/system.h"
#include "platform/widgets/busy_cursor.h"
#include "platform/widgets/color_dialog.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/plugin_folders.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QStringList>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>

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
    platform::keepPluginsToInstalledFolder();
    QApplication::setApplicationDisplayName(QStringLiteral("Lumetra"));
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    platform::ColorDialog::isolateFromUserSettings();
    // A save that waits for a lock that another holds (two seconds at most) shows the busy
    // cursor while it waits: the window does not answer meanwhile.
    platform::FileLock::setWaitObserver([](bool waiting) {
        static std::optional<platform::BusyCursor> busy;
        if (QCoreApplication::instance() == nullptr ||
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        if (waiting)
            busy.emplace(true);
        else
            busy.reset();
    });
    platform::useSystemFontConfiguration();
    platform::installFontSubstitutes();
    // The window is laid out to the pixel for classic bevelled controls: Qt's "Windows" style
    // draws those on every desktop. It also paints them with plain lines, where the rounded,
    // antialiased frames of the default style are filled on worker threads that the first
    // frame waits to start.
    if (!styleChosenByUser() &&
        QApplication::style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStringLiteral("Windows"));
}

double fittingScale(double scale, QSize available) {
    // The window's client area, and room for a title bar and borders.
    const layout::Rect& client = layout::windowLayout().front().rect;
    const double width = client.width + 8, height = client.height + 40;
    if (width * scale <= available.width() && height * scale <= available.height())
        return scale;
    const double fits = std::min(available.width() / width, available.height() / height);
    return std::max(1.0, std::floor(fits * 8) / 8);
}

std::optional<QByteArray> scaleFactorThatFits() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return std::nullopt;
    const double scale = screen->devicePixelRatio();
    const QSize available = (QSizeF(screen->availableGeometry().size()) * scale).toSize();
    const double fitting = fittingScale(scale, available);
    if (fitting == scale)
        return std::nullopt;
    // The screen's own factor stays; the global one, which multiplies it, takes the rest.
    bool ok = false;
    double global = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || global <= 0)
        global = 1;
    return QByteArray::number(global * fitting / scale, 'g', 17);
}

void closeOnTerminationSignal(TForm1& form) {
    const platform::sys::Handle requests = platform::sys::catchTerminationSignals();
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
