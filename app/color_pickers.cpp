// The colour pickers on the "Color" page and the "Default" button.
#include "app/form1.h"

#include "app/palette.h"

#include "platform/chart/chart.h"
#include "platform/color_dialog.h"
#include "platform/label.h"
#include "platform/shape.h"

#include <QFrame>

namespace lumetra {

using platform::toQColor;

namespace {

// Runs the dialog on a swatch's colour; on OK stores the choice in the scheme colour and the
// swatch. Returns whether the colour was confirmed.
bool pick(platform::ColorDialog& dialog, QWidget* parent, platform::Shape* swatch,
          platform::TColor& color) {
    dialog.setColor(swatch->brushColor());
    if (!dialog.execute(parent))
        return false;
    color = platform::fromQColor(dialog.color());
    swatch->setBrushColor(toQColor(color));
    return true;
}

} // namespace

void TForm1::PanelShapeMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (!pick(*ColorDialog1, this, PanelShape, State.PanelColor))
        return;
    const QColor c = toQColor(State.PanelColor);
    setWindowColor(Panel1, c);
    setWindowColor(Label12, c);
    Chart1->setBackColor(c);
    Chart1->setColor(c);
    Chart1->leftAxis().setAxisPenColor(c);
    Chart1->topAxis().setAxisPenColor(c);
    Chart1->bottomAxis().setAxisPenColor(c);
}

void TForm1::GraphShapeMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (pick(*ColorDialog1, this, GraphShape, State.GraphColor))
        Series1->setSeriesColor(toQColor(State.GraphColor));
}

void TForm1::GridShapeMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (!pick(*ColorDialog1, this, GridShape, State.GridColor))
        return;
    Chart1->leftAxis().setGridPenColor(toQColor(State.GridColor));
    Chart1->bottomAxis().setGridPenColor(toQColor(State.GridColor));
}

void TForm1::ValuesShapeMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (!pick(*ColorDialog1, this, ValuesShape, State.ValuesColor))
        return;
    Chart1->leftAxis().setLabelsFontColor(toQColor(State.ValuesColor));
    Chart1->bottomAxis().setLabelsFontColor(toQColor(State.ValuesColor));
}

void TForm1::OSDShapeMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (!pick(*ColorDialog1, this, OSDShape, State.OSDColor))
        return;
    const QColor c = toQColor(State.OSDColor);
    RXShape->setBrushColor(c);
    setTextColor(maxLabel, c);
    setTextColor(avgLabel, c);
    setTextColor(minLabel, c);
    setTextColor(PLabel, c);
}

void TForm1::DefSetButtonClick(QObject*) {
    State.PanelColor = DefaultPanelColor;
    State.GraphColor = DefaultGraphColor;
    State.GridColor = DefaultGridColor;
    State.ValuesColor = DefaultValuesColor;
    State.OSDColor = DefaultOSDColor;
    SetDefaultColors();
}

} // namespace lumetra
