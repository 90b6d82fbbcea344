#pragma once

// A path as Qt holds it (UTF-16 text), in the forms the file layer and its messages need.

#include <QString>

#include <string>

namespace lumetra::platform {

// The path in the form the system interface takes (platform/sys): UTF-8, which the Windows
// calls turn into UTF-16 and which Linux takes as the bytes of its names, as Qt's own file
// access does there. Never the local code page: it cannot spell most names.
std::string filePath(const QString& path);

// The path as a message quotes it: in UTF-8, with the system's own separators ("\" on
// Windows).
std::string shownPath(const QString& path);
// The same for a path in the system interface's form (UTF-8).
std::string shownPath(const std::string& path);

} // namespace lumetra::platform
