/*
 * Check boxes share one proxy style that fixes the indicator size and label spacing, taking 13 + 4
 * = 17 pixels before the text, and leaves other metrics to the underlying style.
 */
#include "platform/widgets/check_box.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>

namespace lumetra::platform {

namespace {

class CheckBoxStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
            return CheckBox::boxSize;
        case PM_CheckBoxLabelSpacing:
            return CheckBox::textSpacing;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// One style for every check box; the application deletes it after the last window.
QStyle* checkBoxStyle() {
    static QPointer<QStyle> style;
    // QPointer turns null when the application deletes the style, so a later call builds a new one
    // instead of returning a dangling pointer.
    if (!style) {
        style = new CheckBoxStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    // setStyle takes no ownership, which is why the style is parented to the application.
    setStyle(checkBoxStyle());
    setAutoFillBackground(true);
}

} // namespace lumetra::platform
