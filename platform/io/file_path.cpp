/*
 * Converts Qt paths to UTF-8 strings; the std::string overload of shownPath() goes through QString
 * to reach the same separator conversion.
 */
#include "platform/io/file_path.h"

#include <QDir>

namespace lumetra::platform {

std::string filePath(const QString& path) {
    return path.toUtf8().toStdString();
}

std::string shownPath(const QString& path) {
    return QDir::toNativeSeparators(path).toUtf8().toStdString();
}

std::string shownPath(const std::string& path) {
    return shownPath(QString::fromStdString(path));
}

} // namespace lumetra::platform
