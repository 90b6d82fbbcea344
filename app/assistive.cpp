/*
 * Opens the window's mouse actions to the keyboard and its controls to a screen reader. bindKeys
 * puts one shared event filter on the window's push buttons and adds shortcuts that click the same
 * buttons or emit the same chart signals as the mouse, so either way the same handlers run.
 * nameControls sets roles first, then takes names, descriptions and caption links from one table.
 * Both need a form whose controls exist already; the filter and shortcuts are its children and are
 * deleted with it.
 */
#include "app/assistive.h"

#include "app/form1.h"

#include "platform/chart/chart.h"
#include "platform/widgets/accessibility.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/label.h"
#include "platform/widgets/shape.h"
#include "platform/widgets/speed_button.h"
#include "platform/widgets/spin_button.h"
#include "platform/widgets/spin_edit.h"
#include "platform/widgets/tabbed_notebook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include <functional>

namespace lumetra {

namespace {

// Enter and Return click the button that has the keyboard focus. (A push button takes them
// only as the default button of a dialog, which would also change how it is drawn.)
class EnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out. With
        // Shift, Ctrl or Alt held the key passes on untouched.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // The cast is unchecked: it holds because bindKeys installs this filter on QPushButtons
        // only.
        auto* button = static_cast<QPushButton*>(watched);
        if (button->isEnabled())
            button->click();
        // True ends delivery here, even when a disabled button was not clicked, so the press
        // cannot go on to trigger something else.
        return true;
    }
};

// The shortcut works while the form's window is the active one. Qt first offers the key to the
// focused widget as a ShortcutOverride, which is how an edit box keeps Home or a typed W for
// itself.
void addKey(TForm1& form, QKeySequence key, std::function<void()> action) {
    auto* shortcut = new QShortcut(key, &form);
    QObject::connect(shortcut, &QShortcut::activated, &form, std::move(action));
}

} // namespace

void bindKeys(TForm1& form) {
    // One filter serves every button, as it keeps no state. findChildren searches at all depths
    // but only once: a button added after this call gets no filter.
    auto* enter = new EnterClicks(&form);
    for (QPushButton* button : form.findChildren<QPushButton*>())
        if (button->window() == &form) // not a dialog's, which has its own default button
            button->installEventFilter(enter);
    using Arrow = platform::SpinButton::Arrow;
    addKey(form, Qt::Key_Home, [&form] { form.ZeroButton->click(); });
    addKey(form, Qt::Key_End, [&form] { form.EndButton->click(); });
    addKey(form, Qt::Key_PageUp, [&form] { form.SpinButton1->click(Arrow::Up); });
    addKey(form, Qt::Key_PageDown, [&form] { form.SpinButton1->click(Arrow::Down); });
    addKey(form, Qt::Key_W, [&form] { emit form.Chart1->dblClick(); });
    addKey(form, Qt::Key_F, [&form] { emit form.Chart1->leftAxisDblClick(); });
}

void nameControls(TForm1& form) {
    platform::setAccessibleRole(&form, QAccessible::Window);
    // Our own controls say what they are, before anything asks for their interfaces (a new
    // name does).
    for (platform::SpinEdit* edit : {form.SpinEdit1, form.TimerEdit, form.ShiftSpinEdit})
        platform::setAccessibleRole(edit, QAccessible::SpinBox);
    // This link is made here because the row for TimerEdit in the table below has no caption.
    platform::setAccessibleCaption(form.TimerEdit, form.PCheckBox);
    platform::setAccessibleRole(form.Chart1, QAccessible::Chart);
    platform::setAccessibleRole(form.SpinButton1, QAccessible::SpinBox);
    platform::setAccessibleRole(form.Panel1, QAccessible::Pane);
    platform::setAccessibleRole(form.TabbedNotebook1, QAccessible::Pane);
    platform::setAccessibleRole(form.RXShape, QAccessible::Indicator);
    for (platform::Shape* swatch :
         {form.PanelShape, form.GraphShape, form.GridShape, form.ValuesShape, form.OSDShape})
        platform::setAccessibleRole(swatch, QAccessible::Button);
    // Its one row in view shows nothing to read; what it holds, maxLabel shows.
    platform::hideFromAccessibility(form.Label12);
    // The current reading changes every tick; a reader is told of it twice a second at most.
    platform::exposeValue(form.PLabel, CurrentReadingAnnouncementMs);

    struct Named {
        QWidget* control;
        const char* name;
        platform::Label* caption = nullptr;
        const char* description = nullptr;
    };
    // A row may stop after the name, leaving caption and description null. PortBox, for example,
    // is named "Port", becomes the buddy of Label1 and gets no description.
    const Named named[] = {
        {form.Chart1, "Chart", nullptr,
         "Arrows: pan; + and -: zoom; W: the whole series or the newest readings; F: fit the "
         "value axis"},
        {form.ZeroButton, "Go to start", nullptr, "Home"},
        {form.EndButton, "Go to end", nullptr, "End"},
        {form.SpinButton1, "Value axis top", nullptr, "Up and down by 100: Page Up, Page Down"},
        {form.Panel1, "Readings"},
        {form.PLabel, "Current reading"},
        {form.RXShape, "Receive indicator"},
        {form.Edit2, "Counters"},
        {form.Edit3, "Notes"},
        {form.TabbedNotebook1, "Settings pages"},
        {form.PortBox, "Port", form.Label1},
        {form.BitRateBox, "Baudrate", form.Label2},
        {form.SpinEdit1, "Calibrate value"},
        {form.Edit1, "Calibration reply"},
        {form.PanelShape, "Panel colour", form.Label6},
        {form.GraphShape, "Graph colour", form.Label7},
        {form.GridShape, "Grid colour", form.Label8},
        {form.ValuesShape, "Values colour", form.Label9},
        {form.OSDShape, "OSD colour", form.Label10},
        {form.TimerEdit, "Timer, ms"},
        {form.ShiftSpinEdit, "Shift", form.Label11},
        {form.InputBox, "Input"},
    };
    for (const Named& n : named) {
        n.control->setAccessibleName(QString::fromLatin1(n.name));
        if (n.description != nullptr)
            n.control->setAccessibleDescription(QString::fromLatin1(n.description));
        if (n.caption != nullptr)
            n.caption->setBuddy(n.control);
    }
    // This must follow the table, since it reads the names set there: the editor inside
    // ShiftSpinEdit becomes "Shift" too. The editor has an accessible name of its own, which
    // naming the spin edit alone leaves unset.
    for (platform::SpinEdit* edit : {form.SpinEdit1, form.TimerEdit, form.ShiftSpinEdit})
        edit->editor()->setAccessibleName(edit->accessibleName());
}

} // namespace lumetra
