// Moving through the plotted readings: the start and newest windows, the whole-series toggle,
// the scroll guard and the top of the value axis.
#include "app/form1.h"

#include "platform/chart/chart.h"

#include <QPushButton>

#include <algorithm>
#include <cstdint>

namespace lumetra {

namespace {
constexpr double StartWindowMax = 600;
constexpr int NewestWindowSpan = 601;
constexpr std::int32_t YMaxStep = 100;
constexpr std::int32_t YMaxLow = 100;
constexpr std::int32_t YMaxHigh = 10000;
} // namespace

void TForm1::ZeroButtonClick(QObject*) {
    Chart1->bottomAxis().setMinimum(0);
    Chart1->bottomAxis().setMaximum(StartWindowMax);
}

void TForm1::showNewestWindow() {
    // The maximum first: it is the end that can be refused when the view lies past the
    // newest reading.
    Chart1->bottomAxis().setMaximum(double(State.SampleNo) - 1);
    Chart1->bottomAxis().setMinimum(double(State.SampleNo) - NewestWindowSpan);
}

void TForm1::EndButtonClick(QObject*) {
    if (State.SampleNo < 600)
        return;
    showNewestWindow();
}

void TForm1::Chart1DblClick(QObject*) {
    if (!StartButton->isEnabled())
        return;
    if (State.SampleNo <= 600)
        return;
    State.ViewToggle = !State.ViewToggle;
    platform::ChartAxis& bottom = Chart1->bottomAxis();
    if (State.ViewToggle) {
        bottom.setMinimum(0);
        bottom.setMaximum(State.SampleNo);
        Chart1->setAllowPanning(platform::Chart::Panning::None);
    } else {
        showNewestWindow();
        Chart1->setAllowPanning(platform::Chart::Panning::Both);
    }
}

void TForm1::Chart1Scroll(QObject*) {
    platform::ChartAxis& bottom = Chart1->bottomAxis();
    if (bottom.minimum() < 0) {
        bottom.setMinimum(0);
        bottom.setMaximum(StartWindowMax);
    }
    platform::ChartAxis& left = Chart1->leftAxis();
    if (left.minimum() < 0) {
        left.setMinimum(0);
        left.setMaximum(State.YMax);
    }
}

// The clamp tests the new value. The step is taken in 64 bits, so that a YMax next to the 32-bit
// limits (only a hand-edited settings file gives one) is clamped rather than wrapped round to
// the other end; the clamped value always fits.
void TForm1::SpinButton1UpClick(QObject*) {
    Chart1->leftAxis().setMinimum(0);
    State.YMax =
        std::int32_t(std::min<std::int64_t>(std::int64_t(State.YMax) + YMaxStep, YMaxHigh));
    Chart1->leftAxis().setMaximum(State.YMax);
}

void TForm1::SpinButton1DownClick(QObject*) {
    Chart1->leftAxis().setMinimum(0);
    State.YMax = std::int32_t(std::max<std::int64_t>(std::int64_t(State.YMax) - YMaxStep, YMaxLow));
    Chart1->leftAxis().setMaximum(State.YMax);
}

} // namespace lumetra
