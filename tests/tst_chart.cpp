/*
 * Checks the chart widget and the parts it draws with: axis bounds, scrolling and labels, the
 * stored readings with their min/max summary, the reduction of long lines, painting and mouse
 * gestures. Tests of the widget work mainly on chart_, which init() builds anew for each row and
 * setUp() gives a fixed size, ranges and colours. Fast paths are compared with a slow reference:
 * standard algorithms, readings added one by one, or the chart with decimation off. Pixel checks
 * render into an image and need no window, while tests that count paints or use the mouse show the
 * chart first.
 */
#include "platform/chart/chart.h"
#include "platform/chart/decimate.h"
#include "platform/chart/linear_map.h"
#include "platform/chart/min_max_summary.h"
#include "platform/chart/span_rects.h"
#include "platform/io/error.h"
#include "series_support.h"

#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using lumetra::platform::Chart;
using lumetra::platform::ChartAxis;
using lumetra::platform::Exception;
using lumetra::platform::IndexRange;
using lumetra::platform::LinearMap;
using lumetra::platform::LinePoint;
using lumetra::platform::LineSeries;
using lumetra::platform::MinMaxSummary;
using lumetra::platform::snapPixel;

namespace {

// All five differ, so the colour of a single pixel tells which part of the chart painted it. The
// checks compare exact values, so two parts given one colour could no longer be told apart.
const QColor kControl(40, 40, 40);
const QColor kBack(0, 0, 96);
const QColor kGrid(128, 128, 128);
const QColor kLabels(255, 255, 255);
const QColor kLine(0, 255, 0);

// Counts the paint events that reach a widget.
class PaintCounter : public QObject {
public:
    // Counts from when the filter is installed, so install it after the first paint of a newly
    // shown window has passed.
    int paints = 0;

protected:
    // Returning false lets the event go on to the widget, which still paints. Returning true would
    // swallow it and change what is being observed.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Draws straight into an image, without a window or an event. The magenta ground makes a pixel
// that the chart leaves unpainted differ from the colours above.
QImage render(Chart& chart) {
    QImage image(chart.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    chart.render(&image);
    return image;
}

// Rounds with the chart's own snapPixel, so the result is the pixel the line itself goes through
// and not a neighbour.
QPoint linePixel(const Chart& chart, double x, double y) {
    return {snapPixel(chart.xToPixel(x)), snapPixel(chart.yToPixel(y))};
}

// Exact matches alone count. A blended edge pixel would be left out.
int countColour(const QImage& image, const QColor& c) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == c.rgb();
    return n;
}

// A mouse event as the window system hands it to the chart: the button that changed and the
// buttons held afterwards (for a move, during it).
void sendMouse(Chart& chart, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
               QPoint at) {
    // The event is handled before the call returns, so a test can look at the chart right away.
    // Setting the held buttons by hand is what allows a move without a button or a release without
    // its press.
    QMouseEvent e(type, QPointF(at), chart.mapToGlobal(QPointF(at)), button, held, {});
    QCoreApplication::sendEvent(&chart, &e);
}

// What cuts a gesture short before its release.
enum class Cut { OtherPress, OtherRelease, MoveWithoutButton, Leave, ModalWindow };

// Readings of a few shapes that stress the per-column reduction in different ways.
std::vector<std::int32_t> makeReadings(const QString& pattern, int count) {
    // The fixed seed gives the same readings on each run, so a failure can be repeated. A pattern
    // name that matches none of the branches gives zeros.
    std::mt19937 rng(12345);
    std::vector<std::int32_t> v(static_cast<std::size_t>(count));
    std::uniform_int_distribution<int> noise(0, 300);
    std::uniform_int_distribution<int> chance(0, 999);
    // Used by "levels" alone, where it carries the current level from one reading to the next.
    int level = 150;
    for (int i = 0; i < count; ++i) {
        std::int32_t r = 0;
        if (pattern == "noise") {
            r = noise(rng);
        } else if (pattern == "spikes") {
            // Flat with rare single-reading outliers, some far outside the value range.
            const int c = chance(rng);
            // Out of 1000 draws, three give 290, two give -40, one gives 5000 and the rest 100.
            // With a million readings on a thousand columns, a column therefore holds a few
            // outliers that the reduction must not lose.
            r = c < 3 ? 290 : c < 5 ? -40 : c < 6 ? 5000 : 100;
        } else if (pattern == "flat") {
            // The level changes every 777 readings, so a column often holds a single value and
            // sometimes one jump.
            r = (i / 777) % 2 ? 250 : 50; // long runs of equal readings
        } else if (pattern == "runs and spikes") {
            // Long flat runs at two levels, with single-reading spikes up and down.
            const int c = chance(rng);
            // Two draws in 1000 give 295, two give 3 and one gives -500. Otherwise the level
            // changes between 70 and 230 every 4321 readings.
            r = c < 2 ? 295 : c < 4 ? 3 : c < 5 ? -500 : (i / 4321) % 2 ? 230 : 70;
        } else if (pattern == "sawtooth") {
            r = i % 1000;
        } else if (pattern == "extremes") {
            const int c = chance(rng);
            // About one reading in a hundred is the largest 32-bit value and as many are the
            // smallest, which tests the arithmetic from reading to pixel at its ends.
            r = c < 10 ? INT32_MAX : c < 20 ? INT32_MIN : noise(rng);
        } else if (pattern == "levels") {
            // Level jumps at random places, column boundaries included, with a little noise.
            if (chance(rng) < 25)
                level = noise(rng);
            // The level jumps in about one reading of forty, and 0 to 3 is added to it, so the
            // columns between jumps are low but not flat.
            r = level + noise(rng) % 4;
        } else if (pattern == "mixed") {
            // The wave runs from 30 to 270, the noise adds 0 to 30, and one reading in 1000 gets
            // 400 on top. No reading exceeds 700, so an axis of 0..800 shows them all.
            r = int(150 + 120 * std::sin(i / 5000.0)) + noise(rng) / 10 +
                (chance(rng) == 0 ? 400 : 0);
        }
        v[std::size_t(i)] = r;
    }
    return v;
}

// A chart set up the way a typical program uses it: hidden top and right axes, no axis
// lines, fixed ranges and distinct colours for every part.
void setUp(Chart& c) {
    // The size and the margins are worked into the numbers of layoutFollowsMargins(), so a change
    // here has to be carried over there.
    c.resize(1017, 610);
    c.setMargins(1, 3, 0, 0);
    c.topAxis().setVisible(false);
    c.rightAxis().setVisible(false);
    QFont font("Arial");
    // A size in pixels keeps the labels, and with them the plot area, the same on screens of
    // different resolution.
    font.setPixelSize(11);
    for (ChartAxis* axis : {&c.leftAxis(), &c.bottomAxis()}) {
        axis->setAxisPenVisible(false);
        axis->setGridPenColor(kGrid);
        axis->setLabelsFontColor(kLabels);
        axis->setLabelsFont(font);
    }
    // Only the maxima are set, as both axes start at 0. The tests take 0..600 and 0..300 as their
    // starting ranges.
    c.bottomAxis().setMaximum(600);
    c.bottomAxis().setIncrement(100);
    c.leftAxis().setMaximum(300);
    c.leftAxis().setIncrement(10);
    c.setColor(kControl);
    c.setBackColor(kBack);
    c.series().setSeriesColor(kLine);
}

} // namespace

// Lets a Cut be stored in a column of a test table.
Q_DECLARE_METATYPE(Cut)

class TestChart : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Chart> chart_;

    // Adds the readings one at a time, so they take positions 0 to count - 1 and the ordinary path
    // for a single reading is used.
    void fill(int count, std::int32_t value) {
        for (int i = 0; i < count; ++i)
            chart_->series().add(value);
    }
    void showChart() {
        chart_->show();
        QVERIFY(QTest::qWaitForWindowExposed(chart_.get()));
        // Works off the events still waiting after the window appeared, so that a first paint is
        // not counted by a filter installed later.
        QCoreApplication::processEvents();
    }
    // setMinMax() takes both ends at once and does not check them, so a range may move past the
    // old one without a bound being refused on the way.
    void setBottom(double min, double max) { chart_->bottomAxis().setMinMax(min, max); }
    void setLeft(double min, double max) { chart_->leftAxis().setMinMax(min, max); }

private slots:
    // Runs before each test function and again before each of its data rows, so a row may change
    // ranges, readings and colours as it likes.
    void init() {
        chart_ = std::make_unique<Chart>();
        setUp(*chart_);
    }
    // The widget is destroyed after each row, while the application object it depends on still
    // exists.
    void cleanup() { chart_.reset(); }

    // ---- axes

    void refusedBoundChangesNothing_data() {
        // Each value lies just outside the other bound: 600.5 against a maximum of 600, -0.25
        // against a minimum of 0. The message names the bound that was being set.
        QTest::addColumn<bool>("leftAxis");
        QTest::addColumn<bool>("setMin");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("bottom minimum above maximum")
            << false << true << 600.5 << "Axis Minimum Value must be <= Maximum";
        QTest::newRow("bottom maximum below minimum")
            << false << false << -1.0 << "Axis Maximum Value must be >= Minimum";
        QTest::newRow("left minimum above maximum")
            << true << true << 301.0 << "Axis Minimum Value must be <= Maximum";
        QTest::newRow("left maximum below minimum")
            << true << false << -0.25 << "Axis Maximum Value must be >= Minimum";
    }
    // A refused bound throws, and the axis must then be as if the call had not been made: same
    // range and no repaint waiting.
    void refusedBoundChangesNothing() {
        QFETCH(bool, leftAxis);
        QFETCH(bool, setMin);
        QFETCH(double, value);
        QFETCH(QString, message);
        ChartAxis& axis = leftAxis ? chart_->leftAxis() : chart_->bottomAxis();
        const double min = axis.minimum(), max = axis.maximum();
        showChart();
        PaintCounter counter;
        chart_->installEventFilter(&counter);

        // Stays empty when nothing is thrown, and the comparison with the message then fails.
        QString caught;
        try {
            setMin ? axis.setMinimum(value) : axis.setMaximum(value);
        } catch (const Exception& e) {
            caught = QString::fromUtf8(e.what());
        }
        QCOMPARE(caught, message);
        QCOMPARE(axis.minimum(), min);
        QCOMPARE(axis.maximum(), max);
        QCoreApplication::processEvents();
        // The waiting events have been handled, so a repaint asked for before the exception would
        // have been counted by now.
        QCOMPARE(counter.paints, 0);

        // An accepted bound repaints (later, not inside the call).
        setMin ? axis.setMinimum(min + 1) : axis.setMaximum(max - 1);
        // Still 0 right after the accepted change: the call schedules the paint, and the event
        // loop does it.
        QCOMPARE(counter.paints, 0);
        QTRY_VERIFY(counter.paints > 0);
    }

    // A bound may equal its opposite, so 600..600 and 0..0 are valid ranges. The minimum is raised
    // first and the range put back before the maximum is lowered, since each setter is checked
    // against the other bound of the moment.
    void equalBoundsPass() {
        ChartAxis& bottom = chart_->bottomAxis();
        bottom.setMinimum(600);
        QCOMPARE(bottom.minimum(), 600.0);
        bottom.setMaximum(600);
        QCOMPARE(bottom.maximum(), 600.0);
        bottom.setMinMax(0, 600);
        bottom.setMaximum(0);
        QCOMPARE(bottom.maximum(), 0.0);
        // Unchecked: the caller may even reverse the range.
        bottom.setMinMax(10, 5);
        QCOMPARE(bottom.minimum(), 10.0);
        QCOMPARE(bottom.maximum(), 5.0);
    }

    // With the check on, the axis moves if the readings reach past the end it moves towards. 602
    // readings end at position 601, beyond 600, so 0..600 becomes 1..601. 601 readings end exactly
    // at 600, which is not beyond, and nothing moves.
    void scroll_data() {
        QTest::addColumn<bool>("leftAxis");
        QTest::addColumn<int>("readings");
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("check");
        QTest::addColumn<double>("expectedMin");
        QTest::addColumn<double>("expectedMax");
        // The bottom axis starts at 0..600, the left one at 0..300.
        QTest::newRow("greatest X above maximum")
            << false << 602 << 1 << 1.0 << true << 1.0 << 601.0;
        QTest::newRow("greatest X at maximum") << false << 601 << 1 << 1.0 << true << 0.0 << 600.0;
        QTest::newRow("greatest X below maximum")
            << false << 10 << 1 << 1.0 << true << 0.0 << 600.0;
        QTest::newRow("empty series") << false << 0 << 1 << 1.0 << true << 0.0 << 600.0;
        QTest::newRow("no check, empty series") << false << 0 << 1 << 1.0 << false << 1.0 << 601.0;
        // Without the check the readings do not matter: -2.5 is added to both ends, giving
        // -2.5..597.5 and leaving the width as it was.
        QTest::newRow("no check, backwards") << false << 10 << 1 << -2.5 << false << -2.5 << 597.5;
        // The lowest position is 0, which is not below the minimum, so there is nothing to scroll
        // back to.
        QTest::newRow("backwards, nothing below")
            << false << 700 << 1 << -1.0 << true << 0.0 << 600.0;
        // On the left axis the values decide instead of the positions: 301 is above 300 and moves
        // it, while 300 in the next row does not.
        QTest::newRow("value above left maximum")
            << true << 5 << 301 << 1.0 << true << 1.0 << 301.0;
        QTest::newRow("values within left range")
            << true << 5 << 300 << 1.0 << true << 0.0 << 300.0;
    }
    // Both ends are compared, so a scroll that changed the width of the range would fail too.
    void scroll() {
        QFETCH(bool, leftAxis);
        QFETCH(int, readings);
        QFETCH(int, value);
        QFETCH(double, offset);
        QFETCH(bool, check);
        QFETCH(double, expectedMin);
        QFETCH(double, expectedMax);
        fill(readings, value);
        ChartAxis& axis = leftAxis ? chart_->leftAxis() : chart_->bottomAxis();
        axis.scroll(offset, check);
        QCOMPARE(axis.minimum(), expectedMin);
        QCOMPARE(axis.maximum(), expectedMax);
    }

    // Labels have at most three decimals, no trailing zeros and a comma between groups of three
    // digits. Rounding comes before grouping: 999.9996 becomes 1000 and then "1,000". The sign is
    // settled after rounding as well, so -0.0004 gives "0" and not "-0".
    void formatLabel_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("hundreds") << 600.0 << "600";
        QTest::newRow("thousand") << 1000.0 << "1,000";
        QTest::newRow("negative thousands") << -1500.0 << "-1,500";
        QTest::newRow("millions") << 10000000.0 << "10,000,000";
        QTest::newRow("half") << 0.5 << "0.5";
        QTest::newRow("three decimals") << 12.125 << "12.125";
        QTest::newRow("grouped with decimals") << -1234567.25 << "-1,234,567.25";
        QTest::newRow("trailing zeros dropped") << 1.1 << "1.1";
        QTest::newRow("rounded to three decimals") << 2.71828 << "2.718";
        QTest::newRow("rounds up into a group") << 999.9996 << "1,000";
        QTest::newRow("tiny negative is zero") << -0.0004 << "0";
        QTest::newRow("negative zero") << -0.0 << "0";
    }
    void formatLabel() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Chart::formatLabel(value), text);
    }

    // ---- series

    void appendAndClear() {
        chart_->series().add(7);
        chart_->series().add(-3);
        QCOMPARE(chart_->series().count(), std::size_t(2));
        QCOMPARE(chart_->series().yValue(1), -3.0);
        // After clearing, the next reading takes position 0 again, and the greatest value is that
        // of the new reading.
        chart_->series().clear();
        QCOMPARE(chart_->series().count(), std::size_t(0));
        chart_->series().add(42);
        QCOMPARE(chart_->series().yValue(0), 42.0);
        QCOMPARE(chart_->series().maxYValue(), 42);
    }

    void appendOnlySchedulesOneRepaint() {
        // Shown first, because a hidden widget gets no paint events and the count would stay at 0
        // whatever the series did.
        showChart();
        PaintCounter counter;
        chart_->installEventFilter(&counter);
        // A repaint per reading would make loading slow. 100000 readings must not paint at all
        // until the event loop runs.
        fill(100000, 5);
        QCOMPARE(counter.paints, 0);
        QTRY_VERIFY(counter.paints > 0);
        const int after = counter.paints;
        QCoreApplication::processEvents();
        // No second repaint was left waiting from the many additions.
        QCOMPARE(counter.paints, after);
    }

    // ---- summary and decimation on plain arrays

    void summaryExtremes_data() {
        // The rows in 16 bits use noise (0 to 300) and sawtooth (0 to 999) because these values
        // fit. The other patterns hold values that would be changed by the narrower type.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("batch");   // 0: one reading at a time
        QTest::addColumn<bool>("narrow"); // the readings in 16 bits
        QTest::newRow("noise, many ties") << "noise" << 0 << false;
        QTest::newRow("spikes") << "spikes" << 0 << false;
        QTest::newRow("sawtooth") << "sawtooth" << 0 << false;
        QTest::newRow("extremes") << "extremes" << 0 << false;
        // Batches that start and end inside blocks, cover whole blocks, or both.
        QTest::newRow("noise, batches of 37") << "noise" << 37 << false;
        QTest::newRow("spikes, batches of 1000") << "spikes" << 1000 << false;
        QTest::newRow("extremes, batches of 64") << "extremes" << 64 << false;
        QTest::newRow("sawtooth, batches of 10007") << "sawtooth" << 10007 << false;
        QTest::newRow("noise in 16 bits, one at a time") << "noise" << 0 << true;
        QTest::newRow("noise in 16 bits, batches of 37") << "noise" << 37 << true;
        QTest::newRow("sawtooth in 16 bits, batches of 10007") << "sawtooth" << 10007 << true;
    }
    // Builds the summary one by one or in batches and compares it with the standard algorithms,
    // over the whole and over many ranges. Both value and position are compared.
    void summaryExtremes() {
        QFETCH(QString, pattern);
        QFETCH(int, batch);
        QFETCH(bool, narrow);
        const std::vector<std::int32_t> v = makeReadings(pattern, 70000);
        const std::vector<std::uint16_t> v16(v.begin(), v.end());
        // A view and not a copy: it reads v16 or v, and both must live as long as it is used. The
        // 16-bit copy is made in each row but read in the narrow ones alone.
        const lumetra::platform::IntValues values =
            narrow ? lumetra::platform::IntValues(v16.data()) : v.data();
        MinMaxSummary s;
        if (batch == 0) {
            for (std::int32_t x : v)
                s.add(x);
        } else {
            // The last batch is cut to what is left. With 70000 readings in batches of 37 that is
            // 33.
            for (std::size_t at = 0; at < v.size(); at += std::size_t(batch))
                s.append(values + at, std::min(std::size_t(batch), v.size() - at));
        }
        QCOMPARE(s.count(), v.size());
        QCOMPARE(s.overallMin(), *std::min_element(v.begin(), v.end()));
        QCOMPARE(s.overallMax(), *std::max_element(v.begin(), v.end()));

        // Ranges on and around block boundaries, short and long; first occurrences count.
        std::mt19937 rng(7);
        // The fixed ranges begin or end on multiples of 64 and 4096 or one beside them. They are
        // half-open, so {63, 65} holds the last reading before such a border and the first after
        // it. 65536 is why the test needs more readings than that.
        std::vector<std::pair<std::size_t, std::size_t>> ranges = {
            {0, v.size()}, {0, 1}, {63, 65}, {64, 128}, {64, 4160}, {4095, 8193}, {4096, 65536}};
        for (int n = 0; n < 300; ++n) {
            std::size_t a = rng() % v.size(), b = rng() % v.size();
            // Every third range is short, with less than 300 added to its start and the end kept
            // within the data. Two random ends would seldom lie so close together.
            if (n % 3 == 0)
                b = std::min(v.size() - 1, a + rng() % 300);
            // The end is one past the greater position, so a range holds at least one reading even
            // when both draws are equal.
            ranges.emplace_back(std::min(a, b), std::max(a, b) + 1);
        }
        for (auto [begin, end] : ranges) {
            // Both standard functions return the first of several equal values, which fixes the
            // positions that the summary has to give for ties.
            const auto minIt = std::min_element(v.begin() + long(begin), v.begin() + long(end));
            const auto maxIt = std::max_element(v.begin() + long(begin), v.begin() + long(end));
            const MinMaxSummary::Extremes e = s.extremes(values, begin, end);
            // Plain comparisons with one QFAIL name the range that failed, which a comparison
            // inside the loop would not show.
            if (e.min != *minIt || e.max != *maxIt ||
                e.minIndex != std::size_t(minIt - v.begin()) ||
                e.maxIndex != std::size_t(maxIt - v.begin()))
                QFAIL(qPrintable(QString("range %1..%2").arg(begin).arg(end)));
        }
    }

    // Element i holds the value i, so one lost, doubled or moved during growth shows up as a wrong
    // value from there on.
    void growingArrayKeepsItsElements() {
        // Past the sizes that take huge pages, through every way of growing.
        lumetra::platform::GrowingArray<std::int32_t> a;
        std::vector<std::int32_t> expected;
        std::mt19937 rng(3);
        while (expected.size() < 3'000'000) {
            // May be 0, so growing by nothing is tried as well.
            const std::size_t n = rng() % 70000;
            const auto first = std::int32_t(expected.size());
            switch (rng() % 3) {
            case 0:
                for (std::size_t i = 0; i < n; ++i)
                    a.push_back(first + std::int32_t(i));
                break;
            case 1:
                a.reserve(a.size() + n); // room first, then the same as below
                [[fallthrough]];
            default: {
                // The pointer is good until the array grows again, so the new elements are written
                // before anything else is added.
                std::int32_t* to = a.extend(n);
                for (std::size_t i = 0; i < n; ++i)
                    to[i] = first + std::int32_t(i);
                break;
            }
            }
            for (std::size_t i = 0; i < n; ++i)
                expected.push_back(first + std::int32_t(i));
        }
        QCOMPARE(a.size(), expected.size());
        QVERIFY(std::equal(expected.begin(), expected.end(), a.data()));

        a.clear(); // and its memory given back
        QVERIFY(a.empty());
        QCOMPARE(a.capacity(), std::size_t(0));
        a.push_back(7);
        // The new object takes over the memory, and the old one has to be left empty with a null
        // pointer, so that the two do not share it.
        lumetra::platform::GrowingArray<std::int32_t> moved(std::move(a));
        QCOMPARE(moved.size(), std::size_t(1));
        QCOMPARE(moved[0], 7);
        QVERIFY(a.empty() && a.data() == nullptr);
    }

    // Feeds the same readings to one series singly and to the other by every bulk way in turn,
    // then compares readings and summaries. "extremes" needs 32 bits, so the storage has to widen
    // on the way.
    void bulkAppendMatchesOneByOne() {
        const std::vector<std::int32_t> v = makeReadings("extremes", 20000);
        Chart one;
        for (std::int32_t x : v)
            one.series().add(x);

        // A few first, then a batch, then a buffer only partly filled, then the rest.
        LineSeries& s = chart_->series();
        s.add(v[0]);
        s.add(v[1]);
        lumetra::test::appendReadings(s, v.data() + 2, 5000);
        // Room for 10000 is asked for and 3000 are filled. The number given to endAppend() decides
        // what counts, so the unused 7000 must leave no trace.
        lumetra::test::fillBuffer(s, s.beginAppend(10000), v.data() + 5002, 3000);
        s.endAppend(3000);
        // Adding nothing, with no buffer asked for since the last addition, leaves the series as
        // it is.
        s.endAppend(0);
        lumetra::test::appendReadings(s, v.data() + 8002, v.size() - 8002);

        QCOMPARE(s.count(), v.size());
        QVERIFY(lumetra::test::readingsOf(s) == v);
        QCOMPARE(s.minYValue(), one.series().minYValue());
        QCOMPARE(s.maxYValue(), one.series().maxYValue());
        // The joins between the additions lie at 2, 5002 and 8002. The short range {4999, 5003}
        // and the longer {5001, 8003} cross them, where a block that one addition began and
        // another finished would show a mistake.
        for (auto [begin, end] : {std::pair<std::size_t, std::size_t>{0, v.size()},
                                  {63, 4101},
                                  {4999, 5003},
                                  {5001, 8003},
                                  {100, 19999}}) {
            const MinMaxSummary::Extremes a = s.summary().extremes(s.values(), begin, end);
            const MinMaxSummary::Extremes b =
                one.series().summary().extremes(one.series().values(), begin, end);
            QCOMPARE(a.min, b.min);
            QCOMPARE(a.max, b.max);
            QCOMPARE(a.minIndex, b.minIndex);
            QCOMPARE(a.maxIndex, b.maxIndex);
        }
    }

    void summarizedBufferMatchesOneByOne_data() {
        QTest::addColumn<int>("before");       // readings added one by one first
        QTest::addColumn<QList<int>>("parts"); // first, n of the parts summarised, in that order
        QTest::addColumn<int>("filled");
        QTest::addColumn<int>("widenAfter"); // parts summarised before the buffer widens; -1 never
        // The four parts are 5000..7999, 0..99, 8000..19999 and 100..4999. They cover all 20000
        // readings without overlap, but not in order.
        QTest::newRow("parts in any order, on block edges and off them")
            << 0 << QList<int>{5000, 3000, 0, 100, 8000, 12000, 100, 4900} << 20000 << -1;
        // Readings 0..63, 4064..8999 and 18000..19999 of the buffer are in no part, so endAppend()
        // has to see to them itself. The five earlier readings also shift the buffer against the
        // block edges.
        QTest::newRow("a gap left, an open block before")
            << 5 << QList<int>{64, 4000, 9000, 9000} << 20000 << -1;
        // The parts reach to 20000 but only 9001 readings count, so summaries made for later
        // places must not be used.
        QTest::newRow("parts past what is filled")
            << 4096 + 7 << QList<int>{0, 7000, 7000, 7000, 14000, 6000} << 9001 << -1;
        QTest::newRow("parts shorter than a block")
            << 3 << QList<int>{0, 10, 10, 50, 60, 63} << 123 << -1;
        // As a loader that meets a reading too large for 16 bits: what was summarised holds.
        QTest::newRow("the buffer widened between the parts")
            << 4096 + 7 << QList<int>{0, 7000, 7000, 7000, 14000, 6000} << 20000 << 2;
        QTest::newRow("the buffer widened before the parts")
            << 5 << QList<int>{64, 4000, 9000, 9000} << 20000 << 0;
    }
    // Summarising parts of a buffer before it is committed has to give the same result as adding
    // the readings singly, whatever the order of the parts and whatever they leave out.
    void summarizedBufferMatchesOneByOne() {
        QFETCH(int, before);
        QFETCH(QList<int>, parts);
        QFETCH(int, filled);
        QFETCH(int, widenAfter);
        // Noise lies between 0 and 300, so the series stays in 16 bits unless the test widens it.
        // The check of wide() below depends on that.
        const std::vector<std::int32_t> v = makeReadings("noise", std::size_t(before + filled));
        Chart one;
        for (std::int32_t x : v)
            one.series().add(x);

        LineSeries& s = chart_->series();
        for (int i = 0; i < before; ++i)
            s.add(v[std::size_t(i)]);
        // The parts' readings, then garbage past what is filled (as a loader's later threads
        // may leave when an earlier one stops).
        const std::vector<std::int32_t> garbage(20000, 60000);
        const lumetra::platform::IntBuffer buffer =
            lumetra::test::fillBuffer(s, s.beginAppend(20000), garbage.data(), garbage.size());
        // The real readings overwrite the front of the buffer, and the garbage stays behind them
        // where a row fills less than 20000.
        lumetra::test::fillBuffer(s, buffer, v.data() + before, v.size() - std::size_t(before));
        for (qsizetype i = 0; i < parts.size(); i += 2) {
            // The parts come in pairs, so 2 * widenAfter is the index of the part before which the
            // buffer widens: 4, the third part, for a value of 2. With -1 this is -2 and is not
            // reached.
            if (i == 2 * widenAfter)
                QVERIFY(s.widenBuffer().wide != nullptr);
            s.summarizeBuffer(std::size_t(parts[i]), std::size_t(parts[i + 1]));
        }
        // Cuts the buffer to what was filled, and any summary of places beyond that has to go with
        // it.
        s.endAppend(std::size_t(filled));
        QCOMPARE(s.wide(), widenAfter >= 0);
        QVERIFY(lumetra::test::readingsOf(s) == v);

        QCOMPARE(s.count(), v.size());
        QCOMPARE(s.minYValue(), one.series().minYValue());
        QCOMPARE(s.maxYValue(), one.series().maxYValue());
        std::mt19937 rng(11);
        // Random ranges of at least one reading, mostly long ones that are answered from the
        // summary, with ends inside blocks.
        for (int k = 0; k < 200; ++k) {
            std::size_t a = rng() % v.size(), b = rng() % v.size();
            if (a > b)
                std::swap(a, b);
            const MinMaxSummary::Extremes x = s.summary().extremes(s.values(), a, b + 1);
            const MinMaxSummary::Extremes y =
                one.series().summary().extremes(one.series().values(), a, b + 1);
            if (x.min != y.min || x.max != y.max || x.minIndex != y.minIndex ||
                x.maxIndex != y.maxIndex)
                QFAIL(qPrintable(QString("range %1..%2").arg(a).arg(b + 1)));
        }
    }

    // One repaint serves a bulk addition and a filled buffer together.
    void bulkAppendRepaintsOnce() {
        showChart();
        PaintCounter counter;
        chart_->installEventFilter(&counter);
        const std::vector<std::int32_t> v(5000, 120);
        lumetra::test::appendReadings(chart_->series(), v.data(), v.size());
        // The readings so far are 120, which fits into 16 bits, so the buffer handed out is the
        // narrow one.
        chart_->series().beginAppend(100).narrow[0] = 7;
        chart_->series().endAppend(1);
        QCOMPARE(counter.paints, 0);
        QTRY_VERIFY(counter.paints > 0);
        const int after = counter.paints;
        // A buffer asked for and left unused changes nothing.
        chart_->series().beginAppend(100);
        chart_->series().endAppend(0);
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, after);
        // 5000 readings and the one from the first buffer. The second buffer added none.
        QCOMPARE(chart_->series().count(), std::size_t(5001));
    }

    // The limit is a quarter of a byte per reading, 250000 bytes for a million, against two or
    // four bytes for the reading itself.
    void summaryIsSmall() {
        MinMaxSummary s;
        s.reserve(1000000);
        for (int i = 0; i < 1000000; ++i)
            s.add(i);
        QVERIFY(s.memoryBytes() < 1000000 / 4);
    }

    // "last" is one past the final reading. For 100..200 the range is 99 up to 202, so it takes in
    // 99 and 201, one neighbour on each side, because the line enters and leaves the view on the
    // segments to them.
    void visibleIndexRange_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // 601 columns, position min at column 0 and max at column 600.
        QTest::newRow("all inside") << 300 << 0.0 << 600.0 << 0 << 300;
        QTest::newRow("one beyond each side") << 1000 << 100.0 << 200.0 << 99 << 202;
        // No reading lies inside 5.2..5.4, yet the segment from 5 to 6 crosses the view, so both
        // are returned.
        QTest::newRow("between two readings") << 10 << 5.2 << 5.4 << 5 << 7;
        // With everything on one side, the nearest reading is still returned, here the last one,
        // 9. Only an empty series gives an empty range.
        QTest::newRow("all left of the view") << 10 << 100.0 << 700.0 << 9 << 10;
        QTest::newRow("all right of the view") << 10 << -700.0 << -100.0 << 0 << 1;
        QTest::newRow("empty series") << 0 << 0.0 << 600.0 << 0 << 0;
    }
    void visibleIndexRange() {
        QFETCH(int, count);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, first);
        QFETCH(int, last);
        // Maps a position to a column as (position - min) * scale. For 100..200 the scale is 6, so
        // 150 falls on column 300.
        const LinearMap x{min, 0, 600 / (max - min)};
        const IndexRange r = lumetra::platform::visibleIndexRange(std::size_t(count), x, 601);
        QCOMPARE(r.first, std::size_t(first));
        QCOMPARE(r.last, std::size_t(last));
    }

    // Compares the reduced line with the one that has a point for each reading, column by column.
    // If first, last, lowest and highest agree, the two cover the same pixels within a column and
    // join their neighbours alike.
    void m4KeepsColumnExtremes() {
        const std::vector<std::int32_t> v = makeReadings("spikes", 1000000);
        MinMaxSummary s;
        for (std::int32_t x : v)
            s.add(x);
        // The scale is 999 per million readings, so the last one still falls on column 999, inside
        // the 1000 that the table below has room for.
        const LinearMap x{0, 0, 999.0 / 1000000};
        const LinearMap y{0, 500, -1};
        std::vector<LinePoint> all, m4;
        lumetra::platform::everyPointPolyline(v.data(), v.size(), x, y, 1000, all);
        lumetra::platform::m4Polyline(v.data(), v.size(), s, x, y, 1000, m4);
        // At most four points remain per column, which bounds the drawing work by the width and
        // not by the number of readings.
        QVERIFY(m4.size() <= 4 * 1000);
        // Per column: the same first and last point and the same vertical span.
        auto spans = [](const std::vector<LinePoint>& pts) {
            // The four numbers are the least y, the greatest y, the first y and the last y of a
            // column. INT_MAX in the third marks a column that has had no point yet.
            std::vector<std::array<int, 4>> cols(1000, {INT_MAX, INT_MIN, INT_MAX, INT_MAX});
            for (const LinePoint& p : pts) {
                auto& c = cols[std::size_t(p.x)];
                if (c[2] == INT_MAX)
                    c[2] = p.y;
                c[0] = std::min(c[0], p.y);
                c[1] = std::max(c[1], p.y);
                c[3] = p.y;
            }
            return cols;
        };
        QVERIFY(spans(all) == spans(m4));
    }

    // A column is drawn through its first reading, its two extremes in the order they occur, and
    // its last. In 5, 9, 1, 7, 3, 4 the 9 comes before the 1, giving 5, 9, 1, 4. A reading that
    // fills two of these roles is drawn once.
    void m4KeepsDrawingOrder_data() {
        QTest::addColumn<QList<int>>("column");
        QTest::addColumn<QList<int>>("expected");
        // One column of readings, as values; expected: the values of the points drawn.
        QTest::newRow("max before min") << QList<int>{5, 9, 1, 7, 3, 4} << QList<int>{5, 9, 1, 4};
        QTest::newRow("min before max") << QList<int>{5, 1, 9, 7, 3, 4} << QList<int>{5, 1, 9, 4};
        QTest::newRow("first is the min") << QList<int>{0, 3, 9, 7, 3, 4} << QList<int>{0, 9, 4};
        QTest::newRow("last is the max") << QList<int>{5, 3, 0, 7, 3, 9} << QList<int>{5, 0, 9};
        // 9 and 0 both occur twice, and the first of each counts: 9 at index 1 and 0 at index 2.
        // Taking the later 9 at index 3 would give 5, 0, 9, 4.
        QTest::newRow("ties: first occurrences")
            << QList<int>{5, 9, 0, 9, 0, 4} << QList<int>{5, 9, 0, 4};
        QTest::newRow("few readings: all") << QList<int>{5, 9, 0, 4} << QList<int>{5, 9, 0, 4};
    }
    void m4KeepsDrawingOrder() {
        QFETCH(QList<int>, column);
        QFETCH(QList<int>, expected);
        const std::vector<std::int32_t> v(column.begin(), column.end());
        MinMaxSummary s;
        for (std::int32_t r : v)
            s.add(r);
        // With six readings the last lands at 5 * 0.4 / 6, about 0.33, which rounds to column 0.
        const LinearMap x{0, 0, 0.4 / double(v.size())}; // every reading in column 0
        // The pixel row equals the value, so the points can be compared with the readings
        // directly.
        const LinearMap y{0, 0, 1};
        std::vector<LinePoint> out;
        lumetra::platform::m4Polyline(v.data(), v.size(), s, x, y, 1, out);
        QList<int> values;
        for (const LinePoint& p : out) {
            QCOMPARE(p.x, 0);
            values.append(p.y);
        }
        QCOMPARE(values, expected);
    }

    void spansToRects_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ragged band") << "ragged";
        QTest::newRow("alternating columns") << "alternating";
        QTest::newRow("gaps and single pixels") << "gaps";
        QTest::newRow("beyond the edges") << "beyond";
        QTest::newRow("several spans in one column") << "stacked";
        QTest::newRow("none") << "none";
    }
    // The rectangles have to cover exactly the pixels of the spans, each once. The expected
    // picture is painted pixel by pixel from the spans themselves.
    void spansToRects() {
        QFETCH(QString, kind);
        const int columns = 300, rows = 200;
        std::mt19937 rng(99);
        std::vector<lumetra::platform::ColumnSpan> spans;
        for (int x = 0; x < columns && kind != "none"; ++x) {
            // Drawn for each column whether its kind uses them or not. Ranges are chosen per kind,
            // and some spans have their top below their bottom, which makes them empty.
            const int a = int(rng() % 200), b = int(rng() % 200);
            if (kind == "ragged")
                spans.push_back({x, 60 + int(rng() % 30), 120 + int(rng() % 30)});
            else if (kind == "alternating")
                spans.push_back(x % 2 ? lumetra::platform::ColumnSpan{x, 10, a}
                                      : lumetra::platform::ColumnSpan{x, b, 190});
            else if (kind == "gaps" && rng() % 3)
                spans.push_back({x, std::min(a, b), rng() % 4 ? std::max(a, b) : std::min(a, b)});
            else if (kind == "beyond")
                spans.push_back({x * 2 - 100, -500 + a * 5, -300 + b * 5});
            else if (kind == "stacked")
                for (int k = 0; k < 3; ++k)
                    spans.push_back({x, int(rng() % 200), int(rng() % 200)});
        }
        // want holds 0 or 1 and got is counted up, so two rectangles that overlap give a 2 and
        // fail, although on screen they would look right.
        std::vector<int> want(std::size_t(columns * rows), 0), got(want.size(), 0);
        // Spans are cut to the 300 by 200 area here, as the function must do. A span with its top
        // below its bottom marks nothing.
        for (const auto& s : spans)
            for (int y = std::max(s.top, 0); y <= std::min(s.bottom, rows - 1); ++y)
                if (s.x >= 0 && s.x < columns)
                    want[std::size_t(y * columns + s.x)] = 1;
        std::vector<lumetra::platform::PixelRect> rects;
        lumetra::platform::spansToRects(spans, columns, rows, rects);
        for (const auto& r : rects) {
            QVERIFY(r.width > 0 && r.height > 0);
            // A rectangle that reached outside the area would make the loop below write outside
            // the array, so this is checked first.
            QVERIFY(r.x >= 0 && r.x + r.width <= columns && r.y >= 0 && r.y + r.height <= rows);
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    ++got[std::size_t(y * columns + x)];
        }
        QVERIFY(got == want); // every pixel once, none outside the spans
    }

    // ---- painting

    void widenedSeriesDrawsTheSame_data() {
        QTest::addColumn<int>("wideAt"); // where a reading outside 0..65535 comes; -1 none
        QTest::newRow("16 bits throughout") << -1;
        QTest::newRow("wide from the first reading") << 0;
        QTest::newRow("wide from a middle reading") << 12345;
        QTest::newRow("wide at the last reading") << 19999;
    }
    // Readings added one by one, in 16 bits up to where the series widens, are drawn as the
    // same readings stored in 32 bits from the start, in the decimated view and the one of
    // every segment.
    void widenedSeriesDrawsTheSame() {
        QFETCH(int, wideAt);
        std::vector<std::int32_t> v = makeReadings("mixed", 20000);
        // An even place gets 65536, just above what 16 bits hold, and an odd one gets -7, below
        // it. So the rows for 0 and for 12345 and 19999 widen the series at different ends.
        if (wideAt >= 0)
            v[std::size_t(wideAt)] = wideAt % 2 ? -7 : 65536;
        Chart reference;
        setUp(reference);
        // Widened while still empty, so none of its readings is ever stored in 16 bits.
        reference.series().widen();
        for (const std::int32_t r : v) {
            chart_->series().add(r);
            reference.series().add(r);
        }
        QCOMPARE(chart_->series().wide(), wideAt >= 0);
        // The greatest "mixed" reading is 700, so with 0..800 the line is not cut off at the top
        // and its peaks are compared too.
        for (Chart* c : {chart_.get(), &reference})
            c->leftAxis().setMinMax(0, 800);
        // The first view puts 20000 readings on about a thousand columns and is reduced. The other
        // two show 600 positions, where each segment is drawn, once at the end and once around the
        // reading 12345.
        for (const auto& [from, to] :
             {std::pair{0.0, 20000.0}, std::pair{19399.0, 19999.0}, std::pair{12000.0, 12600.0}}) {
            chart_->bottomAxis().setMinMax(from, to);
            reference.bottomAxis().setMinMax(from, to);
            const QImage drawn = render(*chart_);
            QCOMPARE(drawn, render(reference));
            // Two empty pictures would also be equal, so the line has to be there.
            QVERIFY(countColour(drawn, kLine) > 600);
        }
    }

    void layoutFollowsMargins() {
        // The expected numbers follow from the size and the margins in setUp(). Where the font
        // decides, there is just a lower limit for the room the labels take.
        const QRect plot = chart_->plotRect();
        QCOMPARE(plot.top(), 18);         // 3 % of 610; no top axis
        QCOMPARE(plot.right(), 1016);     // the last column; no right axis
        QVERIFY(plot.left() > 10 + 10);   // 1 % of 1017, then the left labels
        QVERIFY(plot.bottom() < 609 - 8); // room for the bottom labels
        QCOMPARE(chart_->xToPixel(0), double(plot.left()));
        // The two ends of the range fall on the first and last pixel of the plot, so 600 positions
        // span right - left pixels. The mouse tests work out positions per pixel from this.
        QCOMPARE(chart_->xToPixel(600), double(plot.right()));
        QCOMPARE(chart_->yToPixel(0), double(plot.bottom()));
        QCOMPARE(chart_->yToPixel(300), double(plot.top()));
        // Pixel and position convert back without rounding, which the zoom relies on when it turns
        // the corners of the rectangle into bounds.
        QCOMPARE(chart_->pixelToX(chart_->xToPixel(123.5)), 123.5);
        QCOMPARE(chart_->pixelToY(chart_->yToPixel(77.25)), 77.25);
    }

    void renderedPixels() {
        // Grid lines lie at multiples of 10, so 155 keeps the line clear of them and its pixels
        // cannot be mistaken for others.
        fill(601, 155); // a flat line between two grid lines
        const QImage image = render(*chart_);
        const QRect plot = chart_->plotRect();
        QCOMPARE(image.pixelColor(2, 2), kControl);
        QCOMPARE(image.pixelColor(linePixel(*chart_, 50, 105)), kBack);
        QCOMPARE(image.pixelColor(plot.bottomRight() - QPoint(3, 3)), kBack);
        QCOMPARE(image.pixelColor(linePixel(*chart_, 300, 155)), kLine);
        QCOMPARE(image.pixelColor(linePixel(*chart_, 0, 155)), kLine);
        QCOMPARE(image.pixelColor(linePixel(*chart_, 600, 155)), kLine);
        // Grid lines at every increment of both axes.
        QCOMPARE(image.pixelColor(linePixel(*chart_, 100, 55)), kGrid);
        QCOMPARE(image.pixelColor(linePixel(*chart_, 150, 120)), kGrid);
        // Nothing outside the plot area but labels and the line.
        QCOMPARE(countColour(image.copy(0, 0, image.width(), plot.top()), kGrid), 0);
    }

    void lineIsNotClipped() {
        // Readings from 0, the view from 40: the line starts left of the plot area and comes
        // in from beyond the widget's edge; a value just above the range lies in the top
        // margin.
        setBottom(40, 640);
        // 305 is above the maximum of 300 by less than the top margin takes in, so the line is
        // still inside the widget.
        fill(300, 305);
        const QImage image = render(*chart_);
        const QPoint left = linePixel(*chart_, 30, 305);
        // Position 30 lies left of the plot but inside the widget, and position 0 is outside the
        // widget altogether. These checks make sure that the pixels looked at below are the ones
        // meant.
        QVERIFY(left.x() < chart_->plotRect().left() && left.x() > 0);
        QVERIFY(left.y() < chart_->plotRect().top() && left.y() >= 0);
        QVERIFY(linePixel(*chart_, 0, 305).x() < 0);
        QCOMPARE(image.pixelColor(left), kLine);
        // The leftmost column is painted, so the segments come in from readings that are
        // themselves off the widget.
        QCOMPARE(image.pixelColor(0, left.y()), kLine);
    }

    // The colour belongs to the whole series and not to the readings added under it, so a change
    // recolours what is already there.
    void seriesColourRepaintsOldPoints() {
        fill(601, 150);
        for (int i = 0; i < 601; ++i)
            chart_->series().add(i % 300);
        QVERIFY(countColour(render(*chart_), kLine) > 600);
        const QColor other(255, 0, 255);
        chart_->series().setSeriesColor(other);
        const QImage image = render(*chart_);
        // Not one pixel may keep the old colour.
        QCOMPARE(countColour(image, kLine), 0);
        QCOMPARE(image.pixelColor(linePixel(*chart_, 300, 150)), other);
    }

    void crowdedGridIsThinned() {
        // At increment 100 over 10,000,000 positions the lines would touch; they are thinned
        // to a step whose labels fit.
        setBottom(0, 10000000);
        const QImage image = render(*chart_);
        // One row of pixels is enough to count the vertical lines, as each of them crosses it.
        const int row = chart_->plotRect().top() + 1; // between horizontal grid lines
        int lines = 0;
        for (int x = chart_->plotRect().left(); x <= chart_->plotRect().right(); ++x)
            lines += image.pixelColor(x, row) == kGrid;
        QVERIFY2(lines >= 2 && lines <= 20, qPrintable(QString::number(lines)));
    }

    void decimationDrawsEverySegmentsPixels_data() {
        // Each row picks readings and a view for one situation: fewer readings than columns, many
        // per column, ends between two readings, readings outside the view, values outside the
        // axis and empty space at the sides.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("bottomMin");
        QTest::addColumn<double>("bottomMax");
        QTest::addColumn<double>("leftMin");
        QTest::addColumn<double>("leftMax");
        QTest::newRow("fewer readings than columns")
            << "noise" << 300 << 0.0 << 600.0 << 0.0 << 300.0;
        QTest::newRow("start window") << "noise" << 601 << 0.0 << 600.0 << 0.0 << 300.0;
        QTest::newRow("spikes, whole series")
            << "spikes" << 100000 << 0.0 << 100000.0 << 0.0 << 300.0;
        QTest::newRow("flat runs, whole series")
            << "flat" << 100000 << 0.0 << 100000.0 << 0.0 << 300.0;
        QTest::newRow("noise, whole series") << "noise" << 50000 << 0.0 << 50000.0 << 0.0 << 300.0;
        // The ends are fractions, so the first and last readings do not fall on the edge columns
        // and rounding matters.
        QTest::newRow("zoomed, fractional ends")
            << "sawtooth" << 100000 << 1234.5 << 1834.25 << 0.0 << 1000.0;
        QTest::newRow("zoomed in far") << "noise" << 1000 << 100.2 << 110.7 << 0.0 << 300.0;
        // 50000 readings lie on the left of the view and 140000 on the right. They must not be
        // drawn, except for the neighbours that join the line to the edges.
        QTest::newRow("window inside, readings beyond both sides")
            << "spikes" << 200000 << 50000.0 << 60000.0 << 0.0 << 300.0;
        QTest::newRow("view much wider than the data")
            << "noise" << 5000 << 0.0 << 1000000.0 << 0.0 << 300.0;
        QTest::newRow("level jumps") << "levels" << 50000 << 0.0 << 50000.0 << 0.0 << 300.0;
        QTest::newRow("extreme values far off the value range")
            << "extremes" << 50000 << 0.0 << 50000.0 << 0.0 << 300.0;
        QTest::newRow("panned to negative positions and zoomed values")
            << "noise" << 20000 << -5000.0 << 15000.0 << 100.0 << 200.0;
        // A million readings through both paths, in each view a user gets to.
        QTest::newRow("a million readings, whole series")
            << "mixed" << 1000000 << 0.0 << 1000000.0 << 0.0 << 300.0;
        QTest::newRow("a million readings with flat runs and spikes, whole series")
            << "runs and spikes" << 1000000 << 0.0 << 1000000.0 << 0.0 << 300.0;
        // The last reading is at 999999, so this is a window of 600 positions at the very end.
        QTest::newRow("a million readings, newest window")
            << "runs and spikes" << 1000000 << 999399.0 << 1000000.0 - 1 << 0.0 << 300.0;
        // More than sixteen readings fall on a column, enough for the reduction but few enough
        // that a mistake in a single one can be seen.
        QTest::newRow("a million readings, zoomed to a few columns' worth")
            << "runs and spikes" << 1000000 << 431234.5 << 447654.25 << 40.0 << 260.0;
        QTest::newRow("a million readings, zoomed out past both ends")
            << "mixed" << 1000000 << -250000.0 << 1250000.0 << 0.0 << 300.0;
    }
    // Decimation may save time but must not change the picture. The same chart is rendered with it
    // and without it, and each pixel has to agree.
    void decimationDrawsEverySegmentsPixels() {
        QFETCH(QString, pattern);
        QFETCH(int, count);
        QFETCH(double, bottomMin);
        QFETCH(double, bottomMax);
        QFETCH(double, leftMin);
        QFETCH(double, leftMax);
        chart_->series().reserve(std::size_t(count));
        for (std::int32_t v : makeReadings(pattern, count))
            chart_->series().add(v);
        setBottom(bottomMin, bottomMax);
        setLeft(leftMin, leftMax);

        // Decimation is on for a new chart, so the first picture is the reduced one.
        QVERIFY(chart_->lineDecimation());
        const QImage fast = render(*chart_);
        chart_->setLineDecimation(false);
        const QImage every = render(*chart_);
        // Guards against two pictures that agree because neither shows the line.
        QVERIFY(countColour(every, kLine) > 0);
        // Goes through the pixels by hand so that a failure names the place of the first
        // difference.
        for (int y = 0; y < fast.height(); ++y)
            for (int x = 0; x < fast.width(); ++x)
                if (fast.pixel(x, y) != every.pixel(x, y))
                    QFAIL(qPrintable(QString("first difference at %1,%2").arg(x).arg(y)));
    }

    // A chart whose plot is the whole widget and whose columns hold exactly ten readings
    // each, filled column by column from the row's pattern: the cases where the segments
    // between columns matter can be built on purpose.
    void decimationAtColumnBoundaries_data() {
        QTest::addColumn<QList<QList<int>>>("pattern");
        // Ten readings for one column each. The wide ones go up and down through the whole axis,
        // the narrow ones stay within two or three values, and the last value of one and the first
        // of the next set the segment between them.
        const QList<int> wideEndsHigh{0, 300, 0, 300, 0, 300, 0, 300, 0, 300};
        const QList<int> wideStartsLow{0, 300, 0, 300, 0, 300, 0, 300, 0, 150};
        const QList<int> narrowLow{0, 2, 1, 2, 0, 1, 2, 0, 1, 0};
        const QList<int> narrowHigh{298, 300, 299, 300, 298, 299, 300, 298, 299, 300};
        const QList<int> narrowMiddle{150, 152, 151, 150, 151, 152, 150, 151, 150, 151};
        // The last value is 5000 on an axis that ends at 300, so the segment to the next column
        // comes down from far above the picture.
        const QList<int> offTheTop{0, 300, 0, 300, 0, 300, 0, 300, 0, 5000};
        // The wide column ends at 300 and the narrow one begins at 0, so the segment between them
        // is as tall as the plot while the narrow column itself is a few pixels high.
        QTest::newRow("wide, then narrow far from its end")
            << QList<QList<int>>{wideEndsHigh, narrowLow};
        QTest::newRow("narrow, then wide") << QList<QList<int>>{narrowMiddle, wideStartsLow};
        QTest::newRow("wide after wide") << QList<QList<int>>{wideEndsHigh, wideStartsLow};
        QTest::newRow("narrow steps") << QList<QList<int>>{narrowLow, narrowHigh, narrowMiddle};
        QTest::newRow("off the top at the end of a wide column")
            << QList<QList<int>>{offTheTop, narrowMiddle};
    }
    // Builds the chart column by column, checks that the readings fall where the patterns assume,
    // and then compares the reduced picture with the full one.
    void decimationAtColumnBoundaries() {
        QFETCH(QList<QList<int>>, pattern);
        Chart chart;
        chart.resize(200, 100);
        chart.setMargins(0, 0, 0, 0);
        for (ChartAxis* axis :
             {&chart.leftAxis(), &chart.topAxis(), &chart.rightAxis(), &chart.bottomAxis()}) {
            axis->setVisible(false);
        }
        // Without axes and margins the plot is the whole widget. The arithmetic below holds for
        // this size alone.
        QCOMPARE(chart.plotRect(), QRect(0, 0, 200, 100));
        // Position 10 * c is column c: column c holds readings 10c - 5 .. 10c + 4.
        chart.bottomAxis().setMinMax(0, 1990);
        chart.leftAxis().setMinMax(0, 300);
        chart.series().setSeriesColor(kLine);
        // Column 0 gets half a column, readings 0 to 4. Without them each later group of ten would
        // straddle two columns.
        for (int i = 0; i < 5; ++i)
            chart.series().add(150);
        // Column c takes pattern c modulo the number of patterns. Counting starts at 1, so the
        // second pattern comes first and the order is then kept around the chart.
        for (int c = 1; c < 200; ++c)
            for (int v : pattern[c % pattern.size()])
                chart.series().add(v);
        // Position 15 maps to 1.5 and is rounded up to column 2, while 14 maps to 1.4 and stays in
        // column 1. So column 2 begins at reading 15, as assumed.
        QCOMPARE(snapPixel(chart.xToPixel(15)), 2);
        QCOMPARE(snapPixel(chart.xToPixel(14)), 1);

        const QImage fast = render(chart);
        chart.setLineDecimation(false);
        const QImage every = render(chart);
        for (int y = 0; y < fast.height(); ++y)
            for (int x = 0; x < fast.width(); ++x)
                if (fast.pixel(x, y) != every.pixel(x, y))
                    QFAIL(qPrintable(QString("first difference at %1,%2").arg(x).arg(y)));
    }

    // ---- mouse

    void rightDragPans_data() {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("panning both") << true;
        QTest::newRow("panning none") << false;
    }
    // Dragging with the right button moves both axes with the pointer when panning is allowed and
    // does nothing when it is not.
    void rightDragPans() {
        QFETCH(bool, allowed);
        chart_->setAllowPanning(allowed ? Chart::Panning::Both : Chart::Panning::None);
        showChart();
        QSignalSpy scrolled(chart_.get(), &Chart::scrolled);
        const QRect plot = chart_->plotRect();
        // Worked out before the drag. Panning keeps the width of each range, so the factors stay
        // right throughout.
        const double xPerPixel = 600.0 / (plot.right() - plot.left());
        const double yPerPixel = 300.0 / (plot.bottom() - plot.top());
        const QPoint start = plot.center();

        // Press, two real moves, one move to the same place, release, and a move afterwards. Two
        // steps are expected, one for each change of place while the button was down.
        QTest::mousePress(chart_.get(), Qt::RightButton, {}, start);
        QTest::mouseMove(chart_.get(), start + QPoint(20, 0));
        QTest::mouseMove(chart_.get(), start + QPoint(50, 40));
        QTest::mouseMove(chart_.get(), start + QPoint(50, 40)); // no movement: no step
        QTest::mouseRelease(chart_.get(), Qt::RightButton, {}, start + QPoint(50, 40));
        QTest::mouseMove(chart_.get(), start + QPoint(80, 80)); // after the release

        const ChartAxis& bottom = chart_->bottomAxis();
        const ChartAxis& left = chart_->leftAxis();
        if (!allowed) {
            QCOMPARE(scrolled.count(), 0);
            QCOMPARE(bottom.minimum(), 0.0);
            QCOMPARE(left.minimum(), 0.0);
            return;
        }
        QCOMPARE(scrolled.count(), 2);
        // The contents follow the pointer: right and down show lower positions, higher values.
        QVERIFY(std::abs(bottom.minimum() - -50 * xPerPixel) < 1e-6);
        // Minimum and maximum shift by the same amount, so the range has moved and not been
        // stretched. The small tolerance is for the steps being added up in floating point.
        QVERIFY(std::abs(bottom.maximum() - (600 - 50 * xPerPixel)) < 1e-6);
        QVERIFY(std::abs(left.minimum() - 40 * yPerPixel) < 1e-6);
        QVERIFY(std::abs(left.maximum() - (300 + 40 * yPerPixel)) < 1e-6);
    }

    // The place of the press decides: a drag that starts in the margin pans nothing, wherever the
    // pointer goes after that.
    void rightDragOutsidePlotDoesNothing() {
        showChart();
        QSignalSpy scrolled(chart_.get(), &Chart::scrolled);
        const QPoint start(3, 3); // in the margin
        QTest::mousePress(chart_.get(), Qt::RightButton, {}, start);
        QTest::mouseMove(chart_.get(), start + QPoint(40, 40));
        QTest::mouseRelease(chart_.get(), Qt::RightButton, {}, start + QPoint(40, 40));
        QCOMPARE(scrolled.count(), 0);
        QCOMPARE(chart_->bottomAxis().minimum(), 0.0);
    }

    void leftDragZoomsAndUndoes() {
        showChart();
        QSignalSpy scrolled(chart_.get(), &Chart::scrolled);
        const QPoint a = chart_->plotRect().topLeft() + QPoint(100, 50);
        const QPoint b = a + QPoint(300, 200);
        // Read before the drag, since the zoom changes how pixels map to positions.
        const double x1 = chart_->pixelToX(a.x()), x2 = chart_->pixelToX(b.x());
        // Pixel rows grow downwards and values upwards, so the lower corner b gives the minimum.
        const double y1 = chart_->pixelToY(b.y()), y2 = chart_->pixelToY(a.y());

        QTest::mousePress(chart_.get(), Qt::LeftButton, {}, a);
        QTest::mouseMove(chart_.get(), b);
        // While dragging, a dotted rectangle shows over the plot.
        const QImage dragging = render(*chart_);
        int marked = 0;
        // Follows the right edge of the rectangle and counts what is not background. A quarter is
        // asked for and not all of it, since the line is dotted.
        for (int y = a.y(); y <= b.y(); ++y)
            marked += dragging.pixel(b.x(), y) != kBack.rgb();

        QVERIFY(marked > (b.y() - a.y()) / 4);
        QTest::mouseRelease(chart_.get(), Qt::LeftButton, {}, b);
        QVERIFY(chart_->isZoomed());
        QCOMPARE(chart_->bottomAxis().minimum(), x1);
        QCOMPARE(chart_->bottomAxis().maximum(), x2);
        QCOMPARE(chart_->leftAxis().minimum(), y1);
        QCOMPARE(chart_->leftAxis().maximum(), y2);

        // A second zoom; the undo goes back to the ranges from before the first one.
        QTest::mousePress(chart_.get(), Qt::LeftButton, {}, a);
        QTest::mouseMove(chart_.get(), a + QPoint(50, 50));
        QTest::mouseRelease(chart_.get(), Qt::LeftButton, {}, a + QPoint(50, 50));
        QVERIFY(chart_->bottomAxis().maximum() < x2);

        // Dragging from the lower right to the upper left means undo. It leads to 0..600 and
        // 0..300 at once, not to x1..x2 of the first zoom.
        QTest::mousePress(chart_.get(), Qt::LeftButton, {}, b);
        QTest::mouseMove(chart_.get(), a);
        QTest::mouseRelease(chart_.get(), Qt::LeftButton, {}, a);
        QVERIFY(!chart_->isZoomed());
        QCOMPARE(chart_->bottomAxis().minimum(), 0.0);
        QCOMPARE(chart_->bottomAxis().maximum(), 600.0);
        QCOMPARE(chart_->leftAxis().minimum(), 0.0);
        QCOMPARE(chart_->leftAxis().maximum(), 300.0);

        // Undo without a zoom leaves ranges set since then alone.
        setBottom(10, 20);
        QTest::mousePress(chart_.get(), Qt::LeftButton, {}, b);
        QTest::mouseRelease(chart_.get(), Qt::LeftButton, {}, a);
        QCOMPARE(chart_->bottomAxis().minimum(), 10.0);
        QCOMPARE(chart_->bottomAxis().maximum(), 20.0);
        // Zooming and undoing change the axes without the signal that tells of panning.
        QCOMPARE(scrolled.count(), 0);
    }

    // Two pixels are taken for an unsteady click. A zoom to so small a rectangle would leave next
    // to nothing in view.
    void tinyLeftDragDoesNothing() {
        showChart();
        const QPoint a = chart_->plotRect().center();
        QTest::mousePress(chart_.get(), Qt::LeftButton, {}, a);
        QTest::mouseMove(chart_.get(), a + QPoint(2, 2));
        QTest::mouseRelease(chart_.get(), Qt::LeftButton, {}, a + QPoint(2, 2));
        QVERIFY(!chart_->isZoomed());
        QCOMPARE(chart_->bottomAxis().minimum(), 0.0);
        QCOMPARE(chart_->bottomAxis().maximum(), 600.0);
    }

    // Five ways of cutting a gesture, each for zooming and for panning, make ten rows.
    void gestureEndsWhenCut_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Cut>("cut");
        const std::pair<const char*, Cut> cuts[] = {
            {"other button pressed", Cut::OtherPress},
            {"other button released", Cut::OtherRelease},
            {"moved with no button", Cut::MoveWithoutButton},
            {"pointer taken away", Cut::Leave},
            {"window became modal", Cut::ModalWindow}};
        for (const auto& [name, cut] : cuts) {
            QTest::addRow("zoom, %s", name) << Qt::LeftButton << cut;
            QTest::addRow("pan, %s", name) << Qt::RightButton << cut;
        }
    }
    void gestureEndsWhenCut() {
        // A gesture whose release never comes ends at the first sign of it: no rectangle is
        // left, nothing zooms or pans, and the next gesture starts afresh.
        QFETCH(Qt::MouseButton, button);
        QFETCH(Cut, cut);
        fill(601, 150);
        showChart();
        QSignalSpy scrolled(chart_.get(), &Chart::scrolled);
        // The picture before any gesture, to be compared once the rectangle should have gone.
        const QImage before = render(*chart_);
        const QRect plot = chart_->plotRect();
        const QPoint a = plot.topLeft() + QPoint(100, 50), b = a + QPoint(300, 200);
        const Qt::MouseButton other = button == Qt::LeftButton ? Qt::RightButton : Qt::LeftButton;

        // The gesture is under way after one move: the left button has a rectangle open, and the
        // right one has panned a step.
        sendMouse(*chart_, QEvent::MouseButtonPress, button, button, a);
        sendMouse(*chart_, QEvent::MouseMove, Qt::NoButton, button, b);
        switch (cut) {
        case Cut::OtherPress:
            // The other button goes down and up while the first is still held, so the first one's
            // later release looks like a normal end.
            sendMouse(*chart_, QEvent::MouseButtonPress, other, button | other, b);
            sendMouse(*chart_, QEvent::MouseButtonRelease, other, button, b);
            break;
        case Cut::OtherRelease:
            // A release without its press: the chart was not told that the other button went down,
            // and no button is held any more.
            sendMouse(*chart_, QEvent::MouseButtonRelease, other, Qt::NoButton, b);
            break;
        case Cut::MoveWithoutButton:
            sendMouse(*chart_, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, b);
            break;
        case Cut::Leave: {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(chart_.get(), &leave);
            break;
        }
        case Cut::ModalWindow: {
            // The dialog is a child of the chart, so opening it blocks the chart's window. It is
            // closed again before the checks, which otherwise could not go on with the mouse.
            QDialog box(chart_.get());
            box.open(); // window-modal, returns at once
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            box.close();
            break;
        }
        }
        // Taken after the cut, because the pan had already moved the axes by then. What was panned
        // stays, and nothing may be added to it.
        const double bottomMin = chart_->bottomAxis().minimum();
        const double leftMin = chart_->leftAxis().minimum();
        const qsizetype steps = scrolled.count();
        // The gesture's own button, moved on and released late, and a plain click.
        sendMouse(*chart_, QEvent::MouseMove, Qt::NoButton, button, b + QPoint(40, 40));
        // The late release would finish a zoom if the rectangle were still open.
        sendMouse(*chart_, QEvent::MouseButtonRelease, button, Qt::NoButton, b + QPoint(40, 40));
        sendMouse(*chart_, QEvent::MouseButtonPress, button, button, b + QPoint(60, 60));
        sendMouse(*chart_, QEvent::MouseButtonRelease, button, Qt::NoButton, b + QPoint(60, 60));
        QVERIFY(!chart_->isZoomed());
        QCOMPARE(chart_->bottomAxis().minimum(), bottomMin);
        QCOMPARE(chart_->leftAxis().minimum(), leftMin);
        QCOMPARE(scrolled.count(), steps);
        // For the left button alone: a pan has shifted the contents, so that picture is rightly
        // different.
        if (button == Qt::LeftButton)
            QCOMPARE(render(*chart_), before); // the rectangle is gone

        // A fresh drag of 200 pixels.
        const double xPerPixel =
            (chart_->bottomAxis().maximum() - bottomMin) / (plot.right() - plot.left());
        // The ranges may have changed since the start of the test, so the expected bounds are
        // worked out again from the present ones.
        const QPoint c = a + QPoint(200, 150);
        const double x1 = chart_->pixelToX(a.x()), x2 = chart_->pixelToX(c.x());
        sendMouse(*chart_, QEvent::MouseButtonPress, button, button, a);
        sendMouse(*chart_, QEvent::MouseMove, Qt::NoButton, button, c);
        sendMouse(*chart_, QEvent::MouseButtonRelease, button, Qt::NoButton, c);
        if (button == Qt::LeftButton) {
            QVERIFY(chart_->isZoomed());
            QCOMPARE(chart_->bottomAxis().minimum(), x1);
            QCOMPARE(chart_->bottomAxis().maximum(), x2);
        } else {
            // One move makes one step, counted from the new press. A start point kept from the cut
            // gesture would give a different distance.
            QCOMPARE(scrolled.count(), steps + 1);
            QVERIFY(std::abs(chart_->bottomAxis().minimum() - (bottomMin - 200 * xPerPixel)) <
                    1e-6);
        }
    }

    // The signal is for the left button. A double-click with the right one emits nothing.
    void doubleClickOnlyEmits_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("dblClicks");
        QTest::newRow("left") << Qt::LeftButton << 1;
        QTest::newRow("right") << Qt::RightButton << 0;
    }
    void doubleClickOnlyEmits() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, dblClicks);
        showChart();
        QSignalSpy dbl(chart_.get(), &Chart::dblClick);
        QSignalSpy scrolled(chart_.get(), &Chart::scrolled);
        const QPoint at = chart_->plotRect().center();
        // The events of a double-click: press, release, double-click, release. The pointer
        // moving before the last release must not turn it into a pan or a zoom.
        QTest::mousePress(chart_.get(), button, {}, at);
        QTest::mouseRelease(chart_.get(), button, {}, at);
        QTest::mouseDClick(chart_.get(), button, {}, at);
        // The signal comes with the double-click event itself and not with the release after it.
        // The count is compared again below to show that the release adds none.
        QCOMPARE(dbl.count(), dblClicks);
        QTest::mouseMove(chart_.get(), at + QPoint(60, 60));
        QTest::mouseRelease(chart_.get(), button, {}, at + QPoint(60, 60));
        QCOMPARE(dbl.count(), dblClicks);
        // Neither panned nor zoomed although the pointer went 60 pixels with the button down, so
        // the second press of a double-click starts no gesture.
        QCOMPARE(scrolled.count(), 0);
        QVERIFY(!chart_->isZoomed());
        QCOMPARE(chart_->bottomAxis().minimum(), 0.0);
        QCOMPARE(chart_->bottomAxis().maximum(), 600.0);
        QCOMPARE(chart_->leftAxis().minimum(), 0.0);
        QCOMPARE(chart_->leftAxis().maximum(), 300.0);
    }
};

// Provides main() with a widget application. The class is defined in a source file and not in a
// header, so its generated meta-object code has to be included after it.
QTEST_MAIN(TestChart)
#include "tst_chart.moc"
