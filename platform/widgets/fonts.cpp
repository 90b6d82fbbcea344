#include "platform/widgets/fonts.h"

#include "platform/sys/system.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

namespace lumetra::platform {

bool useSystemFontConfiguration() {
    return sys::useSystemFontConfiguration();
}

void installFontSubstitutes() {
    // Each list is tried in order; the later names cover systems where the first is missing.
    QFont::insertSubstitutions(
        QStringLiteral("Arial"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("FreeSans")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("FreeSans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("DejaVu Sans Condensed")});
}

QFont pixelFont(const QString& family, int pixels) {
    // The installed families as they are, without hasFamily()'s costly resolution of aliases.
    const QStringList families = QFontDatabase::families();
    QString installed = family;
    if (!families.contains(family, Qt::CaseInsensitive)) {
        for (const QString& name : QFont::substitutes(family)) {
            if (families.contains(name, Qt::CaseInsensitive)) {
                installed = name;
                break;
            }
        }
    }
    QFont font(installed);
    font.setPixelSize(pixels);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

ApplicationFontScope::ApplicationFontScope(const QFont& font) : previous_(QApplication::font()) {
    QApplication::setFont(font);
}

ApplicationFontScope::~ApplicationFontScope() {
    QApplication::setFont(previous_);
}

} // namespace lumetra::platform
