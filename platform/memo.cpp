#include "platform/memo.h"

#include "platform/error.h"
#include "platform/whole_file.h"

#include <QFile>

#include <optional>
#include <string>

namespace lumetra::platform {

Memo::Memo(QWidget* parent) : QWidget(parent) {}

void Memo::loadFromFile(const QString& fileName) {
    // Never waits for a FIFO's writer; a folder cannot be read.
    std::optional<std::string> text = readWholeFile(QFile::encodeName(fileName).toStdString());
    if (!text)
        throw Exception("Cannot open file " + fileName.toStdString());
    lines_.setText(std::move(*text));
}

} // namespace lumetra::platform
