#pragma once

#include "platform/widgets/color.h"
#include "plot/statistics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumetra {

// The colour scheme's defaults, shared by start-up, a missing settings key and "Default".
inline constexpr platform::TColor DefaultPanelColor = 0x000000;  // black
inline constexpr platform::TColor DefaultGraphColor = 0x00FF00;  // green
inline constexpr platform::TColor DefaultGridColor = 0xC0C0C0;   // silver
inline constexpr platform::TColor DefaultValuesColor = 0xFFFFFF; // white
inline constexpr platform::TColor DefaultOSDColor = 0x00FF00;    // green

// The state that every handler of the main window reads and writes directly: the run's
// statistics (CurValue, SampleNo, MinValue, MaxValue, ValueSum) and the rest.
struct PlotState : RunStatistics {
    std::int32_t YMax = 300;

    platform::TColor PanelColor = DefaultPanelColor;
    platform::TColor GraphColor = DefaultGraphColor;
    platform::TColor GridColor = DefaultGridColor;
    platform::TColor ValuesColor = DefaultValuesColor;
    platform::TColor OSDColor = DefaultOSDColor;

    bool RxBlink = false;
    bool ViewToggle = false;

    // The serial receive path: the values that arrived from the port since the last tick,
    // counted and summed in 64 bits (a fast device's period would overflow 32), and the shift
    // added to their mean.
    std::int64_t RxCount = 0;
    std::int64_t RxSum = 0;
    bool RxFlag = false;
    std::int32_t ShiftValue = 0;
    // Whether the run that Start began reads the port rather than the playback list; whether
    // it plots every value rather than each period's mean, and whether a value has come yet
    // (before the first one, ticks plot nothing).
    bool PortInput = false;
    bool EveryValue = false;
    bool PortHasReading = false;
    // Every value of the period, in order, for a run that plots them all.
    std::vector<std::int32_t> RxValues;
    // The last command that a calibrate button built.
    std::string Command;

    // What Start and every tick reset of the receive path.
    void resetReceive() {
        RxFlag = false;
        RxSum = 0;
        RxCount = 0;
        RxValues.clear();
    }
};

} // namespace lumetra
