#include "platform/widgets/fonts.h"

#include "platform/sys/system.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSaveFile>
#include <QStringList>

namespace lumetra::platform {

namespace {

// The faces the window is laid out with, the first choice for each name it uses, by the file
// name of their regular style: their folders hold the other styles too.
const char* const kLayoutFonts[] = {"LiberationSans-Regular.ttf", "FreeSans.ttf"};

// Where fontconfig's own configuration keeps the rendering settings, which stay the system's.
const char* const kSystemConfigurations = "/etc/fonts/conf.d";

QString homeFolder() {
    return qEnvironmentVariable("HOME");
}

QString xdgFolder(const char* variable, const char* fallback) {
    const QString set = qEnvironmentVariable(variable);
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return set;
    const QString home = homeFolder();
    return home.isEmpty() ? QString() : home + QLatin1Char('/') + QLatin1String(fallback);
}

// The folders fontconfig searches by default, walked for the layout fonts: the folder of
// each, or none when one is missing.
QStringList layoutFontFolders() {
    QStringList roots{QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts")};
    if (const QString data = xdgFolder("XDG_DATA_HOME", ".local/share"); !data.isEmpty())
        roots << data + QStringLiteral("/fonts");
    if (const QString home = homeFolder(); !home.isEmpty())
        roots << home + QStringLiteral("/.fonts");
    QStringList folders;
    for (const char* name : kLayoutFonts) {
        QString found;
        for (const QString& root : roots) {
            QDirIterator it(root, {QString::fromLatin1(name)}, QDir::Files,
                            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
            if (it.hasNext()) {
                found = QFileInfo(it.next()).absolutePath();
                break;
            }
        }
        if (found.isEmpty())
            return {};
        if (!folders.contains(found))
            folders << found;
    }
    return folders;
}

// The folders named by a configuration written before, while they still hold the fonts.
QStringList foldersStillThere(const QByteArray& config) {
    QStringList folders;
    for (qsizetype at = 0; (at = config.indexOf("<dir>", at)) >= 0;) {
        const qsizetype end = config.indexOf("</dir>", at);
        if (end < 0)
            return {};
        folders << QString::fromUtf8(config.mid(at + 5, end - at - 5))
                       .replace(QLatin1String("&amp;"), QLatin1String("&"))
                       .replace(QLatin1String("&lt;"), QLatin1String("<"))
                       .replace(QLatin1String("&gt;"), QLatin1String(">"))
                       .replace(QLatin1String("&quot;"), QLatin1String("\""));
        at = end;
    }
    for (const char* name : kLayoutFonts) {
        bool there = false;
        for (const QString& folder : folders)
            there = there || QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name));
        if (!there)
            return {};
    }
    return folders;
}

QByteArray configurationText(const QStringList& folders, const QString& cache) {
    QString text = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                                  "\"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n");
    // The system's rendering settings: by fontconfig's numbering, those from 10 to 19.
    const QStringList rendering =
        QDir(QString::fromLatin1(kSystemConfigurations))
            .entryList({QStringLiteral("1?-*.conf")}, QDir::Files, QDir::Name);
    for (const QString& name : rendering)
        text += QStringLiteral("  <include ignore_missing=\"yes\">%1/%2</include>\n")
                    .arg(QString::fromLatin1(kSystemConfigurations), name.toHtmlEscaped());
    for (const QString& folder : folders)
        text += QStringLiteral("  <dir>%1</dir>\n").arg(folder.toHtmlEscaped());
    text += QStringLiteral("  <cachedir>%1</cachedir>\n</fontconfig>\n").arg(cache.toHtmlEscaped());
    return text.toUtf8();
}

} // namespace

bool useOwnFontConfiguration() {
    if (!sys::fontsComeFromFontConfiguration() || qEnvironmentVariableIsSet("FONTCONFIG_FILE"))
        return false;
    const QString cacheHome = xdgFolder("XDG_CACHE_HOME", ".cache");
    if (cacheHome.isEmpty())
        return false;
    const QString folder = cacheHome + QStringLiteral("/lumetra/fontconfig");
    const QString path = folder + QStringLiteral("/fonts.conf");
    QByteArray written;
    if (QFile file(path); file.open(QIODevice::ReadOnly))
        written = file.readAll();
    QStringList folders = foldersStillThere(written);
    if (folders.isEmpty())
        folders = layoutFontFolders();
    if (folders.isEmpty())
        return false;
    const QByteArray text = configurationText(folders, folder + QStringLiteral("/cache"));
    if (text != written) {
        // Whole or not at all, as two programs starting at once may both write it.
        QSaveFile file(path);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
            file.write(text) != text.size() || !file.commit())
            return false;
    }
    if (!qputenv("FONTCONFIG_FILE", QFile::encodeName(path)))
        return false;
    // Loaded here, it spares the library's own start-up, which would parse more files; should
    // that fail, the library's start-up loads the file named above.
    sys::useFontConfiguration(QFile::encodeName(path).toStdString());
    return true;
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
