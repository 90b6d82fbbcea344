#pragma once

#include <QAccessible>

class QWidget;

namespace lumetra::platform {

// What assistive technology (a screen reader, through AT-SPI or UI Automation) is told about
// widgets whose class alone says too little. Both take effect for widgets whose accessible
// interface has not been asked for yet, so they are set while the window is built.

// The role a widget is reported with: a top-level window is a plain "client" (a "filler" to
// AT-SPI) unless it says it is a window; a control of our own is a "client" unless told.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// A caption that is not a label (a check box that names the box beside it): the control
// reports it as its label, as a label's buddy does. The control gets a role of its own too.
void setAccessibleCaption(QWidget* control, QWidget* caption);

// Leaves widget out of the accessible tree: its parent does not list it. For a widget that
// shows nothing a user could read (a strip of one pixel, say).
void hideFromAccessibility(QWidget* widget);

} // namespace lumetra::platform
