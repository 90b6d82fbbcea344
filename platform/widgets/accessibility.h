#pragma once

#include <QAccessible>
#include <QVariant>

#include <functional>

class QWidget;

namespace lumetra::platform {

class Label;

// What assistive technology (a screen reader, through AT-SPI or UI Automation) is told about
// widgets whose class alone says too little. They take effect for widgets whose accessible
// interface has not been asked for yet, so they are set while the window is built. A spin
// edit with a role of its own offers its value (value, range and step; a new value set
// through it is limited to the range) and announces each change of its text.

// The role a widget is reported with: a top-level window is a plain "client" (a "filler" to
// AT-SPI) unless it says it is a window; a control of our own is a "client" unless told.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// A caption that is not a label (a check box that names the box beside it): the control
// reports it as its label, as a label's buddy does. The control gets a role of its own too.
void setAccessibleCaption(QWidget* control, QWidget* caption);

// A label that shows a value (a reading in large digits): its text is its value, through the
// value interface too, and each change of it is announced as a value change, at most once per
// interval of milliseconds (a reader that is told every tick of a fast run talks of nothing
// else). Changes within an interval are taken together: the last of them is announced when it
// ends.
void exposeValue(Label* label, int intervalMs);

// Announces a new value of widget to assistive technology. A sink installed with
// setValueChangeSink receives the announcements instead (tests: Qt passes them on only while a
// reader listens). Returns the previous sink; an empty sink restores Qt's way.
void announceValue(QWidget* widget, const QVariant& value);
using ValueChangeSink = std::function<void(QWidget* widget, const QVariant& value)>;
ValueChangeSink setValueChangeSink(ValueChangeSink sink);

// Leaves widget out of the accessible tree: its parent does not list it. For a widget that
// shows nothing a user could read (a strip of one pixel, say).
void hideFromAccessibility(QWidget* widget);

} // namespace lumetra::platform
