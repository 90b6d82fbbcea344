#pragma once

// The colour scheme: its five colours, and which element of the window each one paints. Pure
// data and functions: the window applies them (TForm1::paintElement), tests read them
// without one.

#include "app/plot_state.h"
#include "platform/widgets/color.h"

#include <array>
#include <span>
#include <vector>

namespace lumetra {

enum class SchemeColor { Panel, Graph, Grid, Values, OSD };

inline constexpr std::array<SchemeColor, 5> SchemeColors = {SchemeColor::Panel, SchemeColor::Graph,
                                                            SchemeColor::Grid, SchemeColor::Values,
                                                            SchemeColor::OSD};

// Everything that a colour of the scheme can paint.
enum class Element {
    PanelShapeBrush,
    GraphShapeBrush,
    GridShapeBrush,
    ValuesShapeBrush,
    OSDShapeBrush,
    ChartBackColor,
    Panel1Color,
    Label12Color,
    ChartColor,
    LeftAxisLine,
    TopAxisLine,
    BottomAxisLine,
    SeriesColor,
    LeftAxisGrid,
    BottomAxisGrid,
    LeftAxisLabels,
    BottomAxisLabels,
    RXShapeBrush,
    maxLabelFont,
    avgLabelFont,
    minLabelFont,
    PLabelFont,
};

// The elements that a colour paints, in the order they are painted: its swatch first.
std::span<const Element> elementsPainted(SchemeColor color);

platform::TColor schemeColor(const PlotState& state, SchemeColor color);
void setSchemeColor(PlotState& state, SchemeColor color, platform::TColor value);
platform::TColor defaultColor(SchemeColor color);

// Puts the five defaults into the state (the "Default" button).
void setDefaultScheme(PlotState& state);

struct Paint {
    Element element;
    platform::TColor color;
};

// The whole scheme as start-up and "Default" paint it: the five swatches, then the further
// elements of each colour, colour by colour.
std::vector<Paint> schemePaints(const PlotState& state);

} // namespace lumetra
