// Moving through the plotted readings: the start and newest windows, the whole-series toggle,
// the scroll guard, the top of the value axis and its fit to the readings in view. The rules are in
// view_range.h; these handlers read the chart, call them and apply what they give.
#include "app/form1.h"

#include "platform/chart/chart.h"
#include "plot/chart_view.h"
#include "plot/view_range.h"

#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace lumetra {

void TForm1::ZeroButtonClick(QObject*) {
    setFixedRange(Chart1->bottomAxis(), startWindow());
}

void TForm1::EndButtonClick(QObject*) {
    if (const std::optional<RangeSetting> newest = endRange(State.SampleNo))
        apply(Chart1->bottomAxis(), *newest);
}

void TForm1::Chart1DblClick(QObject*) {
    const std::optional<ToggleStep> step =
        toggleStep(!StartButton->isEnabled(), State.SampleNo, State.ViewToggle);
    if (!step)
        return;
    State.ViewToggle = step->viewToggle;
    apply(Chart1->bottomAxis(), step->bottom);
    Chart1->setAllowPanning(step->panning ? platform::Chart::Panning::Both
                                          : platform::Chart::Panning::None);
}

void TForm1::Chart1Scroll(QObject*) {
    platform::ChartAxis& bottom = Chart1->bottomAxis();
    if (const std::optional<RangeSetting> reset = guardReset(rangeOf(bottom), startWindow()))
        apply(bottom, *reset);
    platform::ChartAxis& left = Chart1->leftAxis();
    if (const std::optional<RangeSetting> reset = guardReset(rangeOf(left), valueRange(State.YMax)))
        apply(left, *reset);
}

void TForm1::SpinButton1UpClick(QObject*) {
    State.YMax = yMaxUp(State.YMax);
    setFixedRange(Chart1->leftAxis(), valueRange(State.YMax));
}

void TForm1::Chart1LeftAxisDblClick(QObject*) {
    // The readings whose positions lie in the bottom axis' range.
    const platform::ChartAxis& bottom = Chart1->bottomAxis();
    const double count = double(Series1->count());
    const double first = std::max(0.0, std::ceil(bottom.minimum()));
    const double last = std::min(count - 1, std::floor(bottom.maximum()));
    if (!(first <= last))
        return;
    const std::int32_t highest =
        Series1->summary()
            .extremes(Series1->values(), std::size_t(first), std::size_t(last) + 1)
            .max;
    State.YMax = fittedYMax(State.YMax, highest);
    setFixedRange(Chart1->leftAxis(), valueRange(State.YMax));
}

void TForm1::SpinButton1DownClick(QObject*) {
    State.YMax = yMaxDown(State.YMax);
    setFixedRange(Chart1->leftAxis(), valueRange(State.YMax));
}

} // namespace lumetra
