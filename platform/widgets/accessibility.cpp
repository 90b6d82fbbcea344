/*
 * Marks are left on widgets as dynamic properties, and a factory registered with Qt reads them
 * when a widget's accessible interface is first asked for. Where a widget has a role, or a child
 * marked hidden, the factory answers with an interface that applies the marks; for other objects
 * it declines. Role and hidden children are looked at only then, so a mark set later may come too
 * late.
 */
#include "platform/widgets/accessibility.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

namespace lumetra::platform {

namespace {

// An unset property reads as an invalid QVariant: no role, not hidden, no caption.
const char* const RoleProperty = "lumetraAccessibleRole";
const char* const HiddenProperty = "lumetraAccessiblyHidden";
const char* const CaptionProperty = "lumetraAccessibleCaption";

bool isHidden(const QObject* object) {
    return object->property(HiddenProperty).toBool();
}

// A widget's interface with the chosen role, listing only the children not hidden.
class Widget : public QAccessibleWidget {
public:
    Widget(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    // A control of our own that edits its text in a line edit (a spin edit) has that text as
    // its value.
    QString text(QAccessible::Text t) const override {
        // Only a direct child counts, so a container is not given the text of a line edit nested
        // deeper.
        if (t == QAccessible::Value)
            if (const auto* edit =
                    widget()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
                return edit->text();
        return QAccessibleWidget::text(t);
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

} // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    installFactory();
    widget->setProperty(RoleProperty, int(role));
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
