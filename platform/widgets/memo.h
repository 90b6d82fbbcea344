#pragma once

#include "platform/io/line_list.h"

#include <QString>
#include <QWidget>

namespace lumetra::platform {

// A multi-line text control that holds its lines compactly. It is only ever used hidden, as a
// store for a list of lines, so it draws nothing of its own.
class Memo : public QWidget {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);

    LineList& lines() { return lines_; }
    const LineList& lines() const { return lines_; }

    // Replaces the lines with the text of a file, read whole. Throws
    // Exception("Cannot open file <fileName>") when it cannot be read, or the file layer's
    // refusal (a FIFO, a device, another user's link in a shared folder); the lines stay.
    void loadFromFile(const QString& fileName);

private:
    LineList lines_;
};

} // namespace lumetra::platform
