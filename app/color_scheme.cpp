/*
 * Ties each scheme colour to two things: the list of elements it paints and the PlotState field
 * that stores it. Reading, writing and resetting a colour go through the one field mapping in
 * member, and schemePaints joins both mappings into a flat list for the window to apply. A new
 * colour needs a list, a case in both switches and an entry in SchemeColors.
 */
#include "app/color_scheme.h"

namespace lumetra {

namespace {

using E = Element;

// In each of these lists the swatch must come first and the list can't be empty, because
// schemePaints splits it into front() and the rest.
constexpr std::array<Element, 8> PanelElements = {
    E::PanelShapeBrush, E::ChartBackColor, E::Panel1Color, E::Label12Color,
    E::ChartColor,      E::LeftAxisLine,   E::TopAxisLine, E::BottomAxisLine};
constexpr std::array<Element, 2> GraphElements = {E::GraphShapeBrush, E::SeriesColor};
constexpr std::array<Element, 3> GridElements = {E::GridShapeBrush, E::LeftAxisGrid,
                                                 E::BottomAxisGrid};
constexpr std::array<Element, 3> ValuesElements = {E::ValuesShapeBrush, E::LeftAxisLabels,
                                                   E::BottomAxisLabels};
constexpr std::array<Element, 6> OSDElements = {E::OSDShapeBrush, E::RXShapeBrush, E::maxLabelFont,
                                                E::avgLabelFont,  E::minLabelFont, E::PLabelFont};

platform::TColor PlotState::*member(SchemeColor color) {
    switch (color) {
    case SchemeColor::Panel:
        return &PlotState::PanelColor;
    case SchemeColor::Graph:
        return &PlotState::GraphColor;
    case SchemeColor::Grid:
        return &PlotState::GridColor;
    case SchemeColor::Values:
        return &PlotState::ValuesColor;
    case SchemeColor::OSD:
        break;
    }
    return &PlotState::OSDColor;
}

} // namespace

// The span points into constant arrays that live as long as the program, so callers may keep it.
std::span<const Element> elementsPainted(SchemeColor color) {
    switch (color) {
    case SchemeColor::Panel:
        return PanelElements;
    case SchemeColor::Graph:
        return GraphElements;
    case SchemeColor::Grid:
        return GridElements;
    case SchemeColor::Values:
        return ValuesElements;
    case SchemeColor::OSD:
        break;
    }
    return OSDElements;
}

platform::TColor schemeColor(const PlotState& state, SchemeColor color) {
    return state.*member(color);
}

void setSchemeColor(PlotState& state, SchemeColor color, platform::TColor value) {
    state.*member(color) = value;
}

// Takes the field from a freshly made PlotState, so the defaults are defined there and not
// repeated here.
platform::TColor defaultColor(SchemeColor color) {
    return PlotState{}.*member(color);
}

void setDefaultScheme(PlotState& state) {
    for (SchemeColor c : SchemeColors)
        setSchemeColor(state, c, defaultColor(c));
}

// Gives 22 entries: five swatches, then 7 + 1 + 2 + 2 + 5 further elements.
std::vector<Paint> schemePaints(const PlotState& state) {
    std::vector<Paint> paints;
    for (SchemeColor c : SchemeColors)
        paints.push_back({elementsPainted(c).front(), schemeColor(state, c)});
    for (SchemeColor c : SchemeColors)
        for (Element e : elementsPainted(c).subspan(1))
            paints.push_back({e, schemeColor(state, c)});
    return paints;
}

} // namespace lumetra
