#pragma once

#include <QLabel>

namespace lumetra::platform {

// A text label, its text always plain (never markup). With auto-size on (the default) it takes the
// width of its text whenever the text, the font or the bounds are set, keeping the edge that its
// alignment names: a right-aligned label grows and shrinks to the left, any other one to the right.
// Its height stays as set. Unless transparent it fills its rectangle with its palette's window
// colour, which it takes from its parent until it is given one of its own.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(const QString& text = {}, QWidget* parent = nullptr);

    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool on);
    void setTransparent(bool on) { setAutoFillBackground(!on); }

    // Sets the text, then fits the width to it; captionChanged() follows when the text is new.
    void setCaption(const QString& text);
    // Places the label, then fits the width to the text from the edge that stays.
    void setBounds(int left, int top, int width, int height);

    // The width that auto-size gives the current text in the current font.
    int textWidth() const;

signals:
    void captionChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitToText();

    bool autoSize_ = true;
};

} // namespace lumetra::platform
