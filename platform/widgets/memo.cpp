#include "platform/widgets/memo.h"

#include "platform/io/error.h"
#include "platform/io/file_path.h"
#include "platform/io/whole_file.h"

#include <optional>
#include <string>

namespace lumetra::platform {

Memo::Memo(QWidget* parent) : QWidget(parent) {}

void Memo::loadFromFile(const QString& fileName) {
    // Never waits for a FIFO's writer; a folder cannot be read.
    std::optional<std::string> text = readWholeFile(filePath(fileName));
    if (!text)
        throw Exception("Cannot open file " + shownPath(fileName));
    lines_.setText(std::move(*text));
}

} // namespace lumetra::platform
