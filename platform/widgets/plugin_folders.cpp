#include "platform/widgets/plugin_folders.h"

#include "platform/sys/system.h"
#include "platform/sys/user_folders.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QStringList>

namespace lumetra::platform {

void keepPluginsToInstalledFolder() {
    if (sys::pluginsBesideProgram())
        return;
    const QStringList installed{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::setLibraryPaths(installed);
        return;
    }
    // The toolkit adds the program's folder (and the folders of QT_PLUGIN_PATH) to the search
    // as the application object is made, and keeps a list set before that only as the changes
    // made to the list it had then. So that list is first computed with those folders in it,
    // and the list set without them: their removal is such a change, and holds.
    const char* const variable = "QT_PLUGIN_PATH";
    const bool wasSet = qEnvironmentVariableIsSet(variable);
    const QByteArray was = qgetenv(variable);
    QByteArray seeded = QFile::encodeName(QString::fromStdString(sys::programFolder()));
    if (!was.isEmpty())
        seeded += QDir::listSeparator().toLatin1() + was;
    qputenv(variable, seeded);
    (void)QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths(installed);
    if (wasSet)
        qputenv(variable, was);
    else
        qunsetenv(variable);
}

} // namespace lumetra::platform
