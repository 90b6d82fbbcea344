#pragma once

#include "platform/color.h"

#include <QString>

#include <cstdint>
#include <string>

namespace lumetra {

// The colour scheme's defaults, shared by start-up, a missing settings key and "Default".
inline constexpr platform::TColor DefaultPanelColor = 0x000000;  // black
inline constexpr platform::TColor DefaultGraphColor = 0x00FF00;  // green
inline constexpr platform::TColor DefaultGridColor = 0xC0C0C0;   // silver
inline constexpr platform::TColor DefaultValuesColor = 0xFFFFFF; // white
inline constexpr platform::TColor DefaultOSDColor = 0x00FF00;    // green

// Adds with 32-bit wrap-around, as the running sum does.
inline std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The state that every handler of the main window reads and writes directly.
struct PlotState {
    std::int32_t CurValue = 0;
    std::int32_t SampleNo = 0;
    std::int32_t MinValue = 10000;
    std::int32_t MaxValue = 0;
    std::int32_t ValueSum = 0;
    std::int32_t YMax = 300;

    platform::TColor PanelColor = DefaultPanelColor;
    platform::TColor GraphColor = DefaultGraphColor;
    platform::TColor GridColor = DefaultGridColor;
    platform::TColor ValuesColor = DefaultValuesColor;
    platform::TColor OSDColor = DefaultOSDColor;

    bool RxBlink = false;
    bool ViewToggle = false;

    // The serial receive path: nothing opens the port, so these keep their resets.
    std::int32_t RxCount = 0;
    std::int32_t RxSum = 0;
    bool RxFlag = false;
    std::int32_t ShiftValue = 0;
    // The last command that a calibrate button built; it is never sent.
    std::string Command;

    // Takes one reading into the running maximum, minimum and (wrapping) sum.
    void account(std::int32_t value);
};

inline void PlotState::account(std::int32_t value) {
    if (value > MaxValue)
        MaxValue = value;
    if (value < MinValue)
        MinValue = value;
    ValueSum = wrappingAdd(ValueSum, value);
}

// The running average: sum over count in double precision, to the nearest integer with ties
// to even (the default rounding mode).
std::int64_t roundedAverage(std::int32_t sum, std::int32_t count);

// The texts of the statistics labels.
inline QString maxCaption(const PlotState& s) {
    return QStringLiteral("max: ") + QString::number(s.MaxValue);
}
inline QString minCaption(const PlotState& s) {
    return QStringLiteral("min: ") + QString::number(s.MinValue);
}
inline QString avgCaption(const PlotState& s) {
    return QStringLiteral("avg: ") + QString::number(roundedAverage(s.ValueSum, s.SampleNo));
}

} // namespace lumetra
