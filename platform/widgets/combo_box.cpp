#include "platform/widgets/combo_box.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace lumetra::platform {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {}

void ComboBox::showPopup() {
    emit dropDown();
    // The list as wide as its longest item, so that no name is cut: a path is longer than the
    // box that shows its start. Never narrower than the box.
    QAbstractItemView* const list = view();
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    // The item's own margins as the style draws them, the list's frame, and the scroll bar
    // when the list is longer than it shows.
    const int margins = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) +
                        2 * list->frameWidth() + metrics.averageCharWidth();
    const int scrollBar = count() > maxVisibleItems()
                              ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list)
                              : 0;
    list->setMinimumWidth(std::max(width(), widest + margins + scrollBar));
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
