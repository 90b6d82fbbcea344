#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace lumetra {

// A control's own colour (its background where it fills one).
inline void setWindowColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

// A control's font colour.
inline void setTextColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

} // namespace lumetra
