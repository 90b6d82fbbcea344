#include "platform/widgets/color_dialog.h"

#include <QColorDialog>
#include <QDir>
#include <QSettings>

#include <utility>

namespace lumetra::platform {

namespace {
ColorDialog::Runner& runner() {
    static ColorDialog::Runner r;
    return r;
}
} // namespace

ColorDialog::ColorDialog(QObject* parent) : QObject(parent) {
    custom_.fill(QColor(Qt::white));
}

ColorDialog::Runner ColorDialog::setRunner(Runner r) {
    return std::exchange(runner(), std::move(r));
}

void ColorDialog::isolateFromUserSettings() {
    // QColorDialog loads and saves its custom colours through the user's QSettings; the program
    // keeps no configuration outside its own settings file, so point that store at a path that
    // can never be created.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

bool ColorDialog::execute(QWidget* parent) {
    // The custom colours are process-wide in Qt: load ours in, and take them back only on OK.
    for (int i = 0; i < customCount; ++i)
        QColorDialog::setCustomColor(i, custom_[std::size_t(i)]);
    QColorDialog dialog(color_, parent);
    // Always our own dialog: a platform one may keep custom colours of its own. It shows the
    // custom colour controls from the start and offers every colour; no alpha channel.
    dialog.setOptions(QColorDialog::DontUseNativeDialog);
    const bool ok = runner() ? runner()(dialog) : dialog.exec() == QDialog::Accepted;
    if (ok) {
        color_ = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
        for (int i = 0; i < customCount; ++i)
            custom_[std::size_t(i)] = QColorDialog::customColor(i);
    } else {
        for (int i = 0; i < customCount; ++i)
            QColorDialog::setCustomColor(i, custom_[std::size_t(i)]);
    }
    return ok;
}

} // namespace lumetra::platform
