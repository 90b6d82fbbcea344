#pragma once

#include <QCheckBox>

namespace lumetra::platform {

// A check box drawn to the toolkit's measures: a 13-pixel box with 4 pixels before its text,
// so that a caption fits the width it was laid out for. It fills its rectangle with its
// palette's window colour, hiding whatever lies below.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(const QString& text = {}, QWidget* parent = nullptr);

    static constexpr int boxSize = 13;
    static constexpr int textSpacing = 4;
};

} // namespace lumetra::platform
