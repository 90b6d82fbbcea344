// The colour scheme on the window: start-up and "Default" paint all of it, a colour picker on
// the "Color" page one colour of it. Which colour paints what is app/color_scheme.h.
#include "app/form1.h"

#include "app/color_scheme.h"
#include "app/palette.h"

#include "platform/chart/chart.h"
#include "platform/widgets/color_dialog.h"
#include "platform/widgets/label.h"
#include "platform/widgets/shape.h"

#include <QFrame>

namespace lumetra {

using platform::toQColor;

// Applies one colour to one element and leaves State alone. The switch names each enumerator and
// has no default, so a compiler can warn when a new Element lacks a case; without one, that
// element would silently stay unpainted. The setters return void, which lets each case end in a
// return instead of a break.
void TForm1::paintElement(Element element, platform::TColor color) {
    const QColor c = toQColor(color);
    switch (element) {
    case Element::PanelShapeBrush:
        return PanelShape->setBrushColor(c);
    case Element::GraphShapeBrush:
        return GraphShape->setBrushColor(c);
    case Element::GridShapeBrush:
        return GridShape->setBrushColor(c);
    case Element::ValuesShapeBrush:
        return ValuesShape->setBrushColor(c);
    case Element::OSDShapeBrush:
        return OSDShape->setBrushColor(c);
    case Element::ChartBackColor:
        return Chart1->setBackColor(c);
    case Element::Panel1Color:
        return setWindowColor(Panel1, c);
    case Element::Label12Color:
        return setWindowColor(Label12, c);
    case Element::ChartColor:
        return Chart1->setColor(c);
    case Element::LeftAxisLine:
        return Chart1->leftAxis().setAxisPenColor(c);
    case Element::TopAxisLine:
        return Chart1->topAxis().setAxisPenColor(c);
    case Element::BottomAxisLine:
        return Chart1->bottomAxis().setAxisPenColor(c);
    case Element::SeriesColor:
        return Series1->setSeriesColor(c);
    case Element::LeftAxisGrid:
        return Chart1->leftAxis().setGridPenColor(c);
    case Element::BottomAxisGrid:
        return Chart1->bottomAxis().setGridPenColor(c);
    case Element::LeftAxisLabels:
        return Chart1->leftAxis().setLabelsFontColor(c);
    case Element::BottomAxisLabels:
        return Chart1->bottomAxis().setLabelsFontColor(c);
    case Element::RXShapeBrush:
        return RXShape->setBrushColor(c);
    case Element::maxLabelFont:
        return setTextColor(maxLabel, c);
    case Element::avgLabelFont:
        return setTextColor(avgLabel, c);
    case Element::minLabelFont:
        return setTextColor(minLabel, c);
    case Element::PLabelFont:
        return setTextColor(PLabel, c);
    }
}

// Paints whatever colours State holds, not necessarily the defaults: FormCreate calls it after
// LoadSettings to show the saved scheme. State must therefore be filled in first.
void TForm1::SetDefaultColors() {
    for (const Paint& p : schemePaints(State))
        paintElement(p.element, p.color);
}

// OSD leaves the switch and is answered by the last line, so each path returns a shape and the
// result needs no null test for an unmatched value.
platform::Shape* TForm1::swatch(SchemeColor color) const {
    switch (color) {
    case SchemeColor::Panel:
        return PanelShape;
    case SchemeColor::Graph:
        return GraphShape;
    case SchemeColor::Grid:
        return GridShape;
    case SchemeColor::Values:
        return ValuesShape;
    case SchemeColor::OSD:
        break;
    }
    return OSDShape;
}

// Runs the dialog on the swatch's colour; on OK the choice becomes the scheme's colour and is
// painted on the swatch and every further element of that colour.
void TForm1::pickColor(SchemeColor color) {
    // The dialog starts from the colour that the swatch shows now.
    ColorDialog1->setColor(swatch(color)->brushColor());
    // Cancelling leaves before State or any element is touched.
    if (!ColorDialog1->execute(this))
        return;
    // State has to change before the loop, which reads the colour back from it; the other way
    // round would repaint the old colour. SaveSettings also takes the colours from State, so this
    // is what makes the choice last.
    setSchemeColor(State, color, platform::fromQColor(ColorDialog1->color()));
    for (Element e : elementsPainted(color))
        paintElement(e, schemeColor(State, color));
}

// The mouse button, modifiers and position are ignored here and in the four handlers below, so a
// release of any button that arrives opens the picker.
void TForm1::PanelShapeMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    pickColor(SchemeColor::Panel);
}

void TForm1::GraphShapeMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    pickColor(SchemeColor::Graph);
}

// Reaches the grid lines of the left and bottom axes; the top axis has no grid element in the
// scheme.
void TForm1::GridShapeMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    pickColor(SchemeColor::Grid);
}

void TForm1::ValuesShapeMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    pickColor(SchemeColor::Values);
}

// Besides its swatch, this colour paints RXShape and the text of maxLabel, avgLabel, minLabel and
// PLabel.
void TForm1::OSDShapeMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    pickColor(SchemeColor::OSD);
}

// Replaces the five colours without asking. The settings file keeps the earlier ones until
// SaveSettings runs.
void TForm1::DefSetButtonClick(QObject*) {
    setDefaultScheme(State);
    SetDefaultColors();
}

} // namespace lumetra
