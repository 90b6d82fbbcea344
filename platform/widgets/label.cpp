#include "platform/widgets/label.h"

#include <QEvent>
#include <QFontMetrics>

namespace lumetra::platform {

Label::Label(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Captions may come from files (a value read, say): never markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(0);
    setIndent(0);
    setAutoFillBackground(true);
}

void Label::setAutoSize(bool on) {
    autoSize_ = on;
    fitToText();
}

void Label::setCaption(const QString& text) {
    const bool changed = text != this->text();
    setText(text);
    fitToText();
    if (changed)
        emit captionChanged();
}

void Label::setBounds(int left, int top, int width, int height) {
    setGeometry(left, top, width, height);
    fitToText();
}

int Label::textWidth() const {
    return QFontMetrics(font()).horizontalAdvance(text());
}

void Label::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

void Label::fitToText() {
    if (!autoSize_)
        return;
    QRect g = geometry();
    const int w = textWidth();
    if (alignment() & Qt::AlignRight)
        g.setLeft(g.left() + g.width() - w);
    else
        g.setWidth(w);
    setGeometry(g);
}

} // namespace lumetra::platform
