#include "platform/widgets/accessibility.h"

#include "platform/widgets/label.h"
#include "platform/widgets/spin_edit.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace lumetra::platform {

namespace {

const char* const RoleProperty = "lumetraAccessibleRole";
const char* const HiddenProperty = "lumetraAccessiblyHidden";
const char* const CaptionProperty = "lumetraAccessibleCaption";
const char* const ValueProperty = "lumetraAccessibleValue";

bool isHidden(const QObject* object) {
    return object->property(HiddenProperty).toBool();
}

// The value of a label that shows one: its text as a number, where it is one.
QVariant labelValue(const QLabel* label) {
    bool ok = false;
    const qlonglong n = label->text().toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(label->text());
}

// A widget's interface with the chosen role, listing only the children not hidden.
class Widget : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    Widget(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    // A control of our own that edits its text in a line edit (a spin edit) has that text as
    // its value; so has a label that shows a value.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            if (const QLabel* label = valueLabel())
                return label->text();
            if (const auto* edit =
                    widget()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
                return edit->text();
        }
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface && (spinEdit() != nullptr || valueLabel() != nullptr))
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override {
        if (const SpinEdit* spin = spinEdit())
            return spin->value();
        if (const QLabel* label = valueLabel())
            return labelValue(label);
        return {};
    }
    void setCurrentValue(const QVariant& value) override {
        SpinEdit* spin = spinEdit();
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        if (spin != nullptr && ok && spin->isEnabled())
            spin->setValue(spin->clamped(v));
    }
    QVariant maximumValue() const override {
        const SpinEdit* spin = spinEdit();
        return spin != nullptr ? QVariant(spin->maxValue()) : QVariant();
    }
    QVariant minimumValue() const override {
        const SpinEdit* spin = spinEdit();
        return spin != nullptr ? QVariant(spin->minValue()) : QVariant();
    }
    QVariant minimumStepSize() const override {
        const SpinEdit* spin = spinEdit();
        return spin != nullptr ? QVariant(spin->increment()) : QVariant();
    }

    // A button of our own (a colour swatch) is pressed as the mouse presses it: a left click
    // at its centre.
    QStringList actionNames() const override {
        return role() == QAccessible::Button ? QStringList{pressAction()}
                                             : QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        // Other roles and other actions, such as setting the focus, keep Qt's handling.
        if (role() != QAccessible::Button || action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        QWidget* w = widget();
        if (!w->isEnabled())
            return;
        // Taken in floating point: a widget 13 pixels wide is pressed at 6.5.
        const QPointF centre = QRectF(w->rect()).center();
        const QPointF global = w->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        // The buttons argument is the state after the event, so the left button is named as the
        // cause but no longer held.
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        // The caption is added to the relations Qt finds itself, and only when the caller's mask
        // asks for labels.
        if (match & QAccessible::Label)
            if (auto* caption = widget()->property(CaptionProperty).value<QWidget*>())
                found.append({QAccessible::queryAccessibleInterface(caption), QAccessible::Label});
        return found;
    }

    // This count, child() and indexOfChild() must all use the filtered list, or their indexes
    // disagree. With children A, B (hidden) and C the count is 2, child(1) is C, and indexOfChild
    // gives 1 for C and -1 for B.
    int childCount() const override { return int(shownChildren().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> shown = shownChildren();
        return index >= 0 && index < shown.size()
                   ? QAccessible::queryAccessibleInterface(shown[index])
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        return child == nullptr
                   ? -1
                   : int(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    SpinEdit* spinEdit() const { return qobject_cast<SpinEdit*>(widget()); }
    const QLabel* valueLabel() const {
        return widget()->property(ValueProperty).toBool() ? qobject_cast<QLabel*>(widget())
                                                          : nullptr;
    }

    // As Qt lists a widget's children (other windows are not among them), less the hidden.
    QList<QWidget*> shownChildren() const {
        QList<QWidget*> shown;
        // Layouts and other non-widget children fail the cast. A widget that is merely not visible
        // stays listed; only the property removes it.
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w != nullptr && !w->isWindow() && !isHidden(w))
                shown << w;
        }
        return shown;
    }
};

// Null leaves the object to Qt's other factories. A parent without a role still needs our
// interface when a child is hidden, since the parent does the listing; it then reports itself as a
// client.
QAccessibleInterface* factory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    const QVariant role = w->property(RoleProperty);
    bool hidesChild = false;
    for (const QObject* child : w->children())
        hidesChild = hidesChild || isHidden(child);
    if (!role.isValid() && !hidesChild)
        return nullptr;
    return new Widget(w, role.isValid() ? QAccessible::Role(role.toInt()) : QAccessible::Client);
}

// The static initialiser runs once, so repeated calls register the factory a single time.
void installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

ValueChangeSink& valueChangeSink() {
    static ValueChangeSink sink;
    return sink;
}

// Announces a label's value changes, the first of an interval at once and the last of the
// changes that follow within it when it ends.
class ValueAnnouncer : public QObject {
public:
    ValueAnnouncer(Label* label, int intervalMs) : QObject(label), label_(label) {
        quiet_.setSingleShot(true);
        quiet_.setInterval(intervalMs);
        connect(&quiet_, &QTimer::timeout, this, [this] {
            if (!pending_)
                return;
            pending_ = false;
            announce();
        });
        connect(label, &Label::captionChanged, this, [this] {
            if (quiet_.isActive())
                pending_ = true;
            else
                announce();
        });
    }

private:
    void announce() {
        announceValue(label_, labelValue(label_));
        quiet_.start();
    }

    Label* label_;
    QTimer quiet_;
    bool pending_ = false;
};

} // namespace

void announceValue(QWidget* widget, const QVariant& value) {
    if (const ValueChangeSink& sink = valueChangeSink()) {
        sink(widget, value);
        return;
    }
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

ValueChangeSink setValueChangeSink(ValueChangeSink sink) {
    return std::exchange(valueChangeSink(), std::move(sink));
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    installFactory();
    widget->setProperty(RoleProperty, int(role));
    if (auto* spin = qobject_cast<SpinEdit*>(widget))
        QObject::connect(spin, &SpinEdit::changed, spin,
                         [spin] { announceValue(spin, spin->value()); });
}

void exposeValue(Label* label, int intervalMs) {
    installFactory();
    if (!label->property(RoleProperty).isValid())
        label->setProperty(RoleProperty, int(QAccessible::StaticText));
    label->setProperty(ValueProperty, true);
    // A label's interface is made as soon as it is given a text, before anything could ask for
    // this one: dropped, the next question gets the new kind.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    new ValueAnnouncer(label, intervalMs);
}

void setAccessibleCaption(QWidget* control, QWidget* caption) {
    installFactory();
    // Without a role the factory could pass the control over and the caption would go unreported.
    // A role chosen earlier is kept.
    if (!control->property(RoleProperty).isValid())
        control->setProperty(RoleProperty, int(QAccessible::Client));
    control->setProperty(CaptionProperty, QVariant::fromValue(caption));
}

void hideFromAccessibility(QWidget* widget) {
    installFactory();
    widget->setProperty(HiddenProperty, true);
}

} // namespace lumetra::platform
