#include "platform/widgets/memo.h"

#include "platform/io/error.h"
#include "platform/io/file_path.h"
#include "platform/io/whole_file.h"

#include <optional>
#include <string>

namespace lumetra::platform {

Memo::Memo(QWidget* parent) : QWidget(parent) {}

void Memo::loadFromFile(const QString& fileName) {
    // A regular file only, never waited for: anything else is refused with a message of its
    // own (FileRefusal), as is another user's link in a shared folder.
    std::optional<std::string> text = readWholeFile(filePath(fileName));
    if (!text)
        throw Exception("Cannot open file " + shownPath(fileName));
    lines_.setText(std::move(*text));
}

} // namespace lumetra::platform
