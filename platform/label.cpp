/*
 * Setting the caption or switching auto-size on refits the width to the text at once; a later font
 * change alone does not.
 */
#include "platform/label.h"

#include <QFontMetrics>

namespace lumetra::platform {

Label::Label(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(0);
    setIndent(0);
}

void Label::setAutoSize(bool on) {
    autoSize_ = on;
    fitToText();
}

void Label::setCaption(const QString& text) {
    setText(text);
    fitToText();
}

void Label::fitToText() {
    if (!autoSize_)
        return;
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(text());
    QRect g = geometry();
    // right() is left + width - 1, hence the + 1: with left 10, width 50 and w 30, left becomes 30
    // and right stays 59.
    if (alignment() & Qt::AlignRight)
        g.setLeft(g.right() + 1 - w);
    else
        g.setWidth(w);
    setGeometry(g);
}

} // namespace lumetra::platform
