#include "platform/widgets/combo_box.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace lumetra::platform {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {}

void ComboBox::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
}

DropDownList::DropDownList(QWidget* parent) : ComboBox(parent) {}

void DropDownList::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The classic styles fill a list-only field with the button face; an editable box's field
    // is its edit's base colour. The focus highlight, drawn over the field, stays.
    if (!(option.state & QStyle::State_HasFocus)) {
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        painter.fillRect(field, option.palette.base());
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace lumetra::platform
