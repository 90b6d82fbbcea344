#pragma once

#include <QLabel>

namespace lumetra::platform {

// A text label. With auto-size on it takes the width of its text, keeping the edge its
// alignment names: a right-aligned label grows to the left. Its height stays as set.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(const QString& text = {}, QWidget* parent = nullptr);

    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);
    void setCaption(const QString& text);

private:
    void fitToText();

    bool autoSize_ = true;
};

} // namespace lumetra::platform
