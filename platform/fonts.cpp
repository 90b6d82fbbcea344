#include "platform/fonts.h"

#include <QFont>
#include <QStringList>

namespace lumetra::platform {

void installFontSubstitutes() {
    // Each list is tried in order; the later names cover systems where the first is missing.
    QFont::insertSubstitutions(
        QStringLiteral("Arial"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("FreeSans")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("FreeSans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("DejaVu Sans Condensed")});
}

} // namespace lumetra::platform
