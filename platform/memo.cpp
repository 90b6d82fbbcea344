#include "platform/memo.h"

#include "platform/error.h"

#include <QFile>

namespace lumetra::platform {

Memo::Memo(QWidget* parent) : QWidget(parent) {}

void Memo::loadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception("Cannot open file " + fileName.toStdString());
    std::string text;
    const qint64 size = file.size();
    if (size > 0) {
        text.resize(std::size_t(size));
        if (file.read(text.data(), size) != size)
            throw Exception("Cannot open file " + fileName.toStdString());
    } else {
        // Size unknown (a pipe or a special file): read until the end.
        const QByteArray all = file.readAll();
        text.assign(all.constData(), std::size_t(all.size()));
    }
    lines_.setText(std::move(text));
}

} // namespace lumetra::platform
