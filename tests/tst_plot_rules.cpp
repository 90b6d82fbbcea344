// The view-range rules and the run's statistics as plain functions: no window, no chart, no
// application object. The window suites show that the handlers apply them.

#include "plot/statistics.h"
#include "plot/view_range.h"

#include <QTest>

#include <cstdint>
#include <optional>
#include <vector>

using namespace lumetra;

namespace {

// The chart's refusal rule: a minimum above the current maximum, a maximum below the current
// minimum. Returns the range reached, or which end was refused.
struct Outcome {
    AxisRange range;
    QString refused; // "minimum", "maximum" or empty
    // The defaulted comparison covers both members, so one QCOMPARE on an Outcome checks the range
    // reached and the refused end together. It compiles only as long as AxisRange can itself be
    // compared with ==.
    bool operator==(const Outcome&) const = default;
};

// Works on its own copy of axis. Both lambdas change that copy, so the second step is judged
// against the end the first one has just moved. A refusal returns at once but keeps a first step
// that went through: from {20, 300} to {0, -100}, minimum first, the result is {0, 300} with
// "maximum" refused.
Outcome applyUnderRefusal(AxisRange axis, const RangeSetting& s) {
    const auto setMin = [&](double v) {
        // Only a minimum strictly above the maximum is refused. Equal ends are accepted, which
        // lets the axis pass through or end on a range of zero width such as {0, 0}.
        if (v > axis.max)
            return false;
        axis.min = v;
        return true;
    };
    const auto setMax = [&](double v) {
        if (v < axis.min)
            return false;
        axis.max = v;
        return true;
    };
    // The order decides whether a jump past the current view succeeds. From {-706, -107} to {0,
    // 600} the minimum cannot go first, as 0 lies above -107; with the maximum at 600 there is
    // room for it. From {1200, 1800} to {0, 600} it is the other way round, as 600 lies below
    // 1200.
    if (s.first == FirstEnd::Maximum) {
        if (!setMax(s.range.max))
            return {axis, "maximum"};
        if (!setMin(s.range.min))
            return {axis, "minimum"};
    } else {
        if (!setMin(s.range.min))
            return {axis, "minimum"};
        if (!setMax(s.range.max))
            return {axis, "maximum"};
    }
    return {axis, {}};
}

using Entries = std::vector<std::optional<std::int32_t>>;

} // namespace

// These declarations let addColumn and QFETCH carry the types in test tables. The macro
// specializes a Qt template, so it has to stay at global scope, outside the unnamed namespace, and
// above the first use in a table.
Q_DECLARE_METATYPE(AxisRange)
Q_DECLARE_METATYPE(RangeSetting)
Q_DECLARE_METATYPE(std::optional<RangeSetting>)
Q_DECLARE_METATYPE(std::optional<ToggleStep>)
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(std::optional<std::int32_t>)

class TestPlotRules : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: a slot ending in _data fills the table, then the slot without
    // that ending runs once for each row. Rename the two together, or the test loses its rows.
    void fixedRangeReachesItsTarget_data();
    void fixedRangeReachesItsTarget();
    void namedRanges();
    void endRange_data();
    void endRange();
    void toggleStep_data();
    void toggleStep();
    void guardReset_data();
    void guardReset();
    void yMaxSteps_data();
    void yMaxSteps();
    void fittedYMax_data();
    void fittedYMax();
    void scrollSteps_data();
    void scrollSteps();

    void takeReading_data();
    void takeReading();
    void roundedAverage_data();
    void roundedAverage();
    void resetRestoresTheStartValues();
    void periodReading_data();
    void periodReading();
    void takeReadings();
};

// The "first" column follows one rule: the maximum goes first when the target's minimum lies above
// the current maximum, otherwise the minimum does. The rows take both branches, the boundary
// between them, and one target that neither order can reach.
void TestPlotRules::fixedRangeReachesItsTarget_data() {
    QTest::addColumn<AxisRange>("current");
    QTest::addColumn<AxisRange>("target");
    QTest::addColumn<FirstEnd>("first");
    QTest::addColumn<QString>("refused");
    const AxisRange start{0, 600};
    QTest::newRow("already there") << start << start << FirstEnd::Minimum << QString();
    QTest::newRow("from a pan") << AxisRange{150.5, 750.5} << start << FirstEnd::Minimum
                                << QString();
    QTest::newRow("from past the target")
        << AxisRange{1200, 1800} << start << FirstEnd::Minimum << QString();
    QTest::newRow("from a zoom below 0")
        << AxisRange{-5, 45} << start << FirstEnd::Minimum << QString();
    QTest::newRow("from a view wholly below 0")
        << AxisRange{-706, -107} << start << FirstEnd::Maximum << QString();
    // The boundary case: the target's minimum equals the current maximum. Equality is not refused,
    // so the minimum may still go first; the axis is {0, 0} for a moment before the maximum rises
    // to 600.
    QTest::newRow("from a view ending at 0")
        << AxisRange{-600, 0} << start << FirstEnd::Minimum << QString();
    QTest::newRow("to a window wholly above")
        << start << AxisRange{1399, 1999} << FirstEnd::Maximum << QString();
    QTest::newRow("value axis from below 0")
        << AxisRange{-350.5, -50.5} << AxisRange{0, 300} << FirstEnd::Maximum << QString();
    QTest::newRow("value axis to a single value")
        << AxisRange{20, 300} << AxisRange{0, 0} << FirstEnd::Minimum << QString();
    // A negative YMax cannot be reached: the maximum is the end refused.
    QTest::newRow("negative YMax") << AxisRange{20, 300} << AxisRange{0, -100} << FirstEnd::Minimum
                                   << QStringLiteral("maximum");
}

void TestPlotRules::fixedRangeReachesItsTarget() {
    QFETCH(AxisRange, current);
    QFETCH(AxisRange, target);
    QFETCH(FirstEnd, first);
    QFETCH(QString, refused);
    const RangeSetting s = fixedRange(current, target);
    // The target must come back unaltered even when it cannot be reached. It is the refusal rule
    // in applyUnderRefusal, not fixedRange, that stops the negative YMax.
    QCOMPARE(s.range, target);
    QCOMPARE(s.first, first);
    const Outcome o = applyUnderRefusal(current, s);
    QCOMPARE(o.refused, refused);
    // A refused row has no target range to compare: there the axis stays partly moved, at {0, 300}
    // for the negative YMax.
    if (refused.isEmpty())
        QCOMPARE(o.range, target);
}

void TestPlotRules::namedRanges() {
    QCOMPARE(startWindow(), (AxisRange{0, 600}));
    // The newest window is 600 wide and ends at the count minus 1, because positions start at 0.
    // With 600 readings the last one is at 599 and the window therefore begins at -1. The
    // whole-series view ends at the count itself, so 601 readings give {0, 601}.
    QCOMPARE(newestWindow(600), (AxisRange{-1, 599}));
    QCOMPARE(newestWindow(1000), (AxisRange{399, 999}));
    QCOMPARE(wholeSeriesView(601), (AxisRange{0, 601}));
    QCOMPARE(valueRange(5000), (AxisRange{0, 5000}));
    QCOMPARE(valueRange(-100), (AxisRange{0, -100}));
}

void TestPlotRules::endRange_data() {
    QTest::addColumn<std::int32_t>("sampleNo");
    QTest::addColumn<std::optional<RangeSetting>>("setting");
    // 599 and 600 pin the threshold: below 600 readings there is no setting at all, and from 600
    // on there is one, although its window starts below 0.
    QTest::newRow("599") << 599 << std::optional<RangeSetting>();
    QTest::newRow("600") << 600 << std::optional<RangeSetting>({{-1, 599}, FirstEnd::Maximum});
    QTest::newRow("1000") << 1000 << std::optional<RangeSetting>({{399, 999}, FirstEnd::Maximum});
}

void TestPlotRules::endRange() {
    QFETCH(std::int32_t, sampleNo);
    QFETCH(std::optional<RangeSetting>, setting);
    // The qualification is needed: inside the class the plain name finds the test slot, which
    // hides the function under test. The same holds for the other slots named after their
    // function.
    QCOMPARE(lumetra::endRange(sampleNo), setting);
    QCOMPARE(showsNewestWindow(sampleNo), setting.has_value());
    // Past the newest reading it is refused at its first step, and the view stays.
    if (setting)
        QCOMPARE(applyUnderRefusal({1200, 1800}, *setting),
                 (Outcome{{1200, 1800}, QStringLiteral("maximum")}));
}

// The first flag of an expected step is the opposite of the viewToggle passed in. A run suppresses
// the step whatever the count or the flag.
void TestPlotRules::toggleStep_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<std::int32_t>("sampleNo");
    QTest::addColumn<bool>("viewToggle");
    QTest::addColumn<std::optional<ToggleStep>>("step");
    const std::optional<ToggleStep> none;
    // 600 readings are one too few for a step, while 601 give one in either direction. At 601 the
    // newest window is {0, 600} and the whole series {0, 601}.
    QTest::newRow("600 readings") << false << 600 << false << none;
    QTest::newRow("during a run") << true << 1000 << false << none;
    QTest::newRow("during a run, whole series") << true << 1000 << true << none;
    QTest::newRow("601, to the whole series")
        << false << 601 << false
        << std::optional<ToggleStep>({true, {{0, 601}, FirstEnd::Minimum}, false});
    QTest::newRow("601, to the newest")
        << false << 601 << true
        << std::optional<ToggleStep>({false, {{0, 600}, FirstEnd::Maximum}, true});
    QTest::newRow("1000, to the newest")
        << false << 1000 << true
        << std::optional<ToggleStep>({false, {{399, 999}, FirstEnd::Maximum}, true});
}

void TestPlotRules::toggleStep() {
    QFETCH(bool, running);
    QFETCH(std::int32_t, sampleNo);
    QFETCH(bool, viewToggle);
    QFETCH(std::optional<ToggleStep>, step);
    QCOMPARE(lumetra::toggleStep(running, sampleNo, viewToggle), step);
}

void TestPlotRules::guardReset_data() {
    QTest::addColumn<AxisRange>("current");
    QTest::addColumn<AxisRange>("home");
    QTest::addColumn<std::optional<RangeSetting>>("reset");
    const AxisRange start{0, 600};
    QTest::newRow("below 0") << AxisRange{-10, 590} << start
                             << std::optional<RangeSetting>({start, FirstEnd::Minimum});
    QTest::newRow("a zoom below 0")
        << AxisRange{-5, 45} << start << std::optional<RangeSetting>({start, FirstEnd::Minimum});
    // The reset carries an order as well as a range. The whole view lies below 0, so the home
    // minimum of 0 is above the current maximum of -107 and the maximum has to move first.
    QTest::newRow("wholly below 0") << AxisRange{-706, -107} << start
                                    << std::optional<RangeSetting>({start, FirstEnd::Maximum});
    // Only a minimum strictly below 0 triggers the reset; one resting on 0 leaves the view alone,
    // zoomed or not.
    QTest::newRow("at 0 exactly") << AxisRange{0, 537.5} << start << std::optional<RangeSetting>();
    QTest::newRow("higher") << AxisRange{200, 800} << start << std::optional<RangeSetting>();
    QTest::newRow("values below 0, YMax 5000")
        << AxisRange{-20, 280} << AxisRange{0, 5000}
        << std::optional<RangeSetting>({{0, 5000}, FirstEnd::Minimum});
}

void TestPlotRules::guardReset() {
    QFETCH(AxisRange, current);
    QFETCH(AxisRange, home);
    QFETCH(std::optional<RangeSetting>, reset);
    QCOMPARE(lumetra::guardReset(current, home), reset);
}

// A step is 100, taken from the value as it stands and limited afterwards: 9950 up would be 10050
// and is held at 10000, while 10050 down gives 9950 rather than 9900.
void TestPlotRules::yMaxSteps_data() {
    QTest::addColumn<std::int32_t>("yMax");
    QTest::addColumn<bool>("up");
    QTest::addColumn<std::int32_t>("after");
    QTest::newRow("300 up") << 300 << true << 400;
    QTest::newRow("300 down") << 300 << false << 200;
    QTest::newRow("9950 up") << 9950 << true << 10000;
    QTest::newRow("10000 up stays") << 10000 << true << 10000;
    QTest::newRow("150 down") << 150 << false << 100;
    QTest::newRow("100 down stays") << 100 << false << 100;
    QTest::newRow("10050 up") << 10050 << true << 10000;
    QTest::newRow("10050 down") << 10050 << false << 9950;
    // The lower limit can turn a step down into a rise: 50 - 100 is -50, which is lifted to 100.
    QTest::newRow("50 down") << 50 << false << 100;
    QTest::newRow("50 up") << 50 << true << 150;
    // A step up does not apply the lower limit, so a negative value climbs by 100 and may remain
    // negative.
    QTest::newRow("-250 up stays negative") << -250 << true << -150;
    // Adding 100 here, or taking 100 from the smallest value in the next row, does not fit in 32
    // bits, so a plain 32-bit step would overflow before the limit could act.
    QTest::newRow("largest up") << INT32_MAX << true << 10000;
    QTest::newRow("smallest down") << INT32_MIN << false << 100;
}

void TestPlotRules::yMaxSteps() {
    QFETCH(std::int32_t, yMax);
    QFETCH(bool, up);
    QFETCH(std::int32_t, after);
    QCOMPARE(up ? yMaxUp(yMax) : yMaxDown(yMax), after);
}

void TestPlotRules::takeReading_data() {
    QTest::addColumn<Entries>("entries"); // nothing: the playback list is used up
    QTest::addColumn<QList<std::int32_t>>("plotted");
    QTest::addColumn<std::int32_t>("minValue");
    QTest::addColumn<std::int32_t>("maxValue");
    QTest::addColumn<std::int64_t>("valueSum");
    QTest::addColumn<std::int64_t>("average");
    // -3 is plotted as 0, and the used-up entry plots the last value, 12, once more. Both count as
    // readings: the sum is 5 + 0 + 12 + 12 = 29, and 29 / 4 = 7.25 rounds to 7.
    QTest::newRow("5, -3, 12, used up")
        << Entries{5, -3, 12, std::nullopt} << QList<std::int32_t>{5, 0, 12, 12} << 0 << 12
        << std::int64_t(29) << std::int64_t(7);
    // With no earlier value to repeat, the reading is 0. It is accounted like any other, which
    // brings the minimum down from its start value of 10000 to 0.
    QTest::newRow("empty list") << Entries{std::nullopt} << QList<std::int32_t>{0} << 0 << 0
                                << std::int64_t(0) << std::int64_t(0);
    // The minimum starts at 10000 and is only ever lowered, so a run wholly above that reports
    // 10000 and not its smallest reading, 15000.
    QTest::newRow("all above 10000")
        << Entries{20000, 15000} << QList<std::int32_t>{20000, 15000} << 10000 << 20000
        << std::int64_t(35000) << std::int64_t(17500);
    QTest::newRow("negative counts as 0") << Entries{-7, 4} << QList<std::int32_t>{0, 4} << 0 << 4
                                          << std::int64_t(4) << std::int64_t(2);
    QTest::newRow("sum past 2^31")
        << Entries{INT32_MAX, 1} << QList<std::int32_t>{INT32_MAX, 1} << 1 << INT32_MAX
        << std::int64_t(2147483648) << std::int64_t(1073741824);
    // Four times 2147483647 plus 4 is exactly 8589934592. Divided by 5 that is 1717986918.4, so
    // the average rounds down; a sum kept in 32 bits would have wrapped.
    QTest::newRow("sum past 2^33")
        << Entries{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 4}
        << QList<std::int32_t>{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 4} << 4 << INT32_MAX
        << std::int64_t(8589934592) << std::int64_t(1717986918);
}

void TestPlotRules::takeReading() {
    QFETCH(Entries, entries);
    QFETCH(QList<std::int32_t>, plotted);
    QFETCH(std::int32_t, minValue);
    QFETCH(std::int32_t, maxValue);
    QFETCH(std::int64_t, valueSum);
    QFETCH(std::int64_t, average);
    // The rows count on a new RunStatistics already holding the start values, without a call to
    // resetStatistics.
    RunStatistics s;
    QList<std::int32_t> got;
    for (const std::optional<std::int32_t>& e : entries) {
        got << lumetra::takeReading(s, e);
        QCOMPARE(s.CurValue, got.back());
    }
    QCOMPARE(got, plotted);
    // Entries without a value are counted too: each call is one reading, whether the list still
    // had something to give or not.
    QCOMPARE(s.SampleNo, std::int32_t(entries.size()));
    QCOMPARE(s.MinValue, minValue);
    QCOMPARE(s.MaxValue, maxValue);
    QCOMPARE(s.ValueSum, valueSum);
    QCOMPARE(lumetra::roundedAverage(s.ValueSum, s.SampleNo), average);
    QCOMPARE(avgCaption(s), QStringLiteral("avg: ") + QString::number(average));
}

// Rounding goes to the nearest whole number, and a tie goes to the even neighbour on both sides of
// zero: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
void TestPlotRules::roundedAverage_data() {
    QTest::addColumn<std::int64_t>("sum");
    QTest::addColumn<std::int32_t>("count");
    QTest::addColumn<std::int64_t>("average");
    QTest::newRow("1.5 to 2") << std::int64_t(3) << 2 << std::int64_t(2);
    QTest::newRow("2.5 to 2") << std::int64_t(5) << 2 << std::int64_t(2);
    QTest::newRow("3.5 to 4") << std::int64_t(7) << 2 << std::int64_t(4);
    QTest::newRow("-1.5 to -2") << std::int64_t(-3) << 2 << std::int64_t(-2);
    QTest::newRow("-2.5 to -2") << std::int64_t(-5) << 2 << std::int64_t(-2);
    QTest::newRow("a third down") << std::int64_t(1) << 3 << std::int64_t(0);
    QTest::newRow("two thirds up") << std::int64_t(2) << 3 << std::int64_t(1);
    QTest::newRow("17 over 3") << std::int64_t(17) << 3 << std::int64_t(6);
    // A count of 0 must give 0 without dividing.
    QTest::newRow("no readings") << std::int64_t(0) << 0 << std::int64_t(0);
    QTest::newRow("smallest sum") << std::int64_t(INT32_MIN) << 1 << std::int64_t(INT32_MIN);
    // 50,000,000 readings (i * 7) % 1000: 499.5 goes to the even 500.
    QTest::newRow("past 2^32, tie to even")
        << std::int64_t(24975000000) << 50000000 << std::int64_t(500);
    QTest::newRow("past -2^32") << std::int64_t(-24975000001) << 50000000 << std::int64_t(-500);
    // The cast on the first factor makes the product 64-bit; without it the multiplication would
    // overflow. The result, just under 2^62, still fits.
    QTest::newRow("largest reachable")
        << std::int64_t(INT32_MAX) * INT32_MAX << INT32_MAX << std::int64_t(INT32_MAX);
}

void TestPlotRules::roundedAverage() {
    QFETCH(std::int64_t, sum);
    QFETCH(std::int32_t, count);
    QFETCH(std::int64_t, average);
    QCOMPARE(lumetra::roundedAverage(sum, count), average);
}

void TestPlotRules::resetRestoresTheStartValues() {
    RunStatistics s;
    for (std::int32_t v : {5, 20000, -3})
        lumetra::takeReading(s, v);
    // Before this call the statistics hold three readings with minimum 0, maximum 20000 and sum
    // 20005.
    resetStatistics(s);
    QCOMPARE(s.CurValue, 0);
    QCOMPARE(s.SampleNo, 0);
    QCOMPARE(s.MinValue, 10000);
    QCOMPARE(s.MaxValue, 0);
    QCOMPARE(s.ValueSum, 0);
    QCOMPARE(minCaption(s), QStringLiteral("min: 10000"));
    QCOMPARE(maxCaption(s), QStringLiteral("max: 0"));
}

// A port's period: the mean of what arrived, truncated toward zero, plus the shift.
void TestPlotRules::periodReading_data() {
    QTest::addColumn<std::int64_t>("sum");
    QTest::addColumn<std::int64_t>("count");
    QTest::addColumn<std::int32_t>("shift");
    QTest::addColumn<std::optional<std::int32_t>>("reading");
    // A period without values gives no reading at all, not the shift of 5 on its own, so a caller
    // can tell silence from a mean of 0.
    QTest::newRow("nothing arrived")
        << std::int64_t(0) << std::int64_t(0) << 5 << std::optional<std::int32_t>();
    QTest::newRow("exact") << std::int64_t(700) << std::int64_t(2) << 0
                           << std::optional<std::int32_t>(350);
    QTest::newRow("truncated down")
        << std::int64_t(701) << std::int64_t(2) << 0 << std::optional<std::int32_t>(350);
    // A negative mean is returned as it is. Raising it to 0 happens later, where takeReading
    // accounts the value.
    QTest::newRow("negative, toward zero")
        << std::int64_t(-13) << std::int64_t(2) << 0 << std::optional<std::int32_t>(-6);
    QTest::newRow("shifted") << std::int64_t(-13) << std::int64_t(2) << 10
                             << std::optional<std::int32_t>(4);
    QTest::newRow("sum past 2^32") << std::int64_t(65535) * 100000 << std::int64_t(100000) << -35
                                   << std::optional<std::int32_t>(65500);
    // Mean plus shift would pass the 32-bit range here and in the next row, so the result is held
    // at the nearer end instead of wrapping.
    QTest::newRow("held at the top") << std::int64_t(INT32_MAX) << std::int64_t(1) << 10000
                                     << std::optional<std::int32_t>(INT32_MAX);
    QTest::newRow("held at the bottom") << std::int64_t(INT32_MIN) << std::int64_t(1) << -1
                                        << std::optional<std::int32_t>(INT32_MIN);
}

void TestPlotRules::periodReading() {
    QFETCH(std::int64_t, sum);
    QFETCH(std::int64_t, count);
    QFETCH(std::int32_t, shift);
    QFETCH(std::optional<std::int32_t>, reading);
    QCOMPARE(lumetra::periodReading(sum, count, shift), reading);
}

// The fitted value lies on the grid of 100s that runs through the current YMax, at the first step
// strictly above the maximum in view, and is then limited to 100 to 10000. From 300, a maximum of
// 999 gives 1000, but 1000 itself gives 1100.
void TestPlotRules::fittedYMax_data() {
    QTest::addColumn<std::int32_t>("yMax");
    QTest::addColumn<std::int32_t>("maxInView");
    QTest::addColumn<std::int32_t>("fitted");
    QTest::newRow("up to the step above") << 300 << 1023 << 1100;
    QTest::newRow("a maximum on a step: the one above") << 300 << 1000 << 1100;
    QTest::newRow("just below a step") << 300 << 999 << 1000;
    QTest::newRow("down to the step above") << 5000 << 420 << 500;
    QTest::newRow("already fitted") << 300 << 250 << 300;
    // The grid keeps the odd 50: its steps near the maximum are 950 and 1050, and 1050 is the
    // first above 1023.
    QTest::newRow("the spin's own steps from an odd YMax") << 250 << 1023 << 1050;
    QTest::newRow("no lower than the spin's 100") << 300 << 0 << 100;
    QTest::newRow("no higher than the spin's 10000") << 300 << 65535 << 10000;
    QTest::newRow("a negative YMax from the settings") << -250 << 500 << 550;
    // The distance between these two is 2^32 - 1, too large for a 32-bit difference.
    QTest::newRow("the 32-bit extremes") << INT32_MIN << INT32_MAX << 10000;
}

void TestPlotRules::fittedYMax() {
    QFETCH(std::int32_t, yMax);
    QFETCH(std::int32_t, maxInView);
    QFETCH(std::int32_t, fitted);
    QCOMPARE(lumetra::fittedYMax(yMax, maxInView), fitted);
}

void TestPlotRules::scrollSteps_data() {
    QTest::addColumn<double>("axisMax");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<qint64>("steps");
    QTest::newRow("one reading beyond") << 600.0 << qint64(601) << qint64(1) << qint64(1);
    QTest::newRow("one reading at the edge") << 600.0 << qint64(600) << qint64(1) << qint64(0);
    // The readings take positions 595 to 604. Those up to 600 fit into the view, and 601 to 604
    // move it by one each, hence 4.
    QTest::newRow("the start window fills, then moves")
        << 600.0 << qint64(595) << qint64(10) << qint64(4);
    // Each reading moves the edge by one at most, so a view far behind does not jump to the newest
    // reading: after 50 readings the edge is at 350 while the last position is 2049.
    QTest::newRow("a window behind moves by every reading")
        << 300.0 << qint64(2000) << qint64(50) << qint64(50);
    QTest::newRow("a window ahead stays") << 5000.0 << qint64(2000) << qint64(50) << qint64(0);
    // The edge keeps its fraction while moving: 600 is beyond 599.5, 601 beyond 600.5 and 602
    // beyond 601.5, so all three readings move it.
    QTest::newRow("a zoomed edge between positions")
        << 599.5 << qint64(600) << qint64(3) << qint64(3);
    QTest::newRow("nothing appended") << 0.0 << qint64(10) << qint64(0) << qint64(0);
}

void TestPlotRules::scrollSteps() {
    QFETCH(double, axisMax);
    QFETCH(qint64, first);
    QFETCH(qint64, n);
    QFETCH(qint64, steps);
    QCOMPARE(lumetra::scrollSteps(axisMax, first, n), steps);
    // As many ticks of one reading each.
    double max = axisMax;
    qint64 moved = 0;
    // Each reading is compared with the edge as the earlier ones left it. The block result has to
    // equal this count, otherwise appending many readings at once would leave the view elsewhere
    // than appending them singly.
    for (qint64 i = 0; i < n; ++i)
        if (double(first + i) > max)
            max += 1, ++moved;
    QCOMPARE(moved, steps);
}

// Every value of a period: shifted, held to 32 bits, raised to 0, each accounted.
void TestPlotRules::takeReadings() {
    RunStatistics s;
    // Starting at 5 shows that the block adds its count to the one already there: 5 + 4 = 9.
    s.SampleNo = 5;
    std::int32_t values[] = {10, -300, 2147483600, 7};
    // The array is rewritten in place and afterwards holds the values to plot. With the shift of
    // 100, -300 becomes -200 and is raised to 0, and 2147483600 would become 2147483700 and is
    // held at 2147483647.
    lumetra::takeReadings(s, values, 4, 100);
    QCOMPARE(QList<std::int32_t>(std::begin(values), std::end(values)),
             (QList<std::int32_t>{110, 0, 2147483647, 107}));
    QCOMPARE(s.SampleNo, 9);
    QCOMPARE(s.CurValue, 107);
    QCOMPARE(s.MinValue, 0);
    QCOMPARE(s.MaxValue, 2147483647);
    // The reading raised to 0 adds nothing and is left out of the sum. The cast keeps the addition
    // in 64 bits, as the total lies above the 32-bit maximum.
    QCOMPARE(s.ValueSum, std::int64_t(110 + 107) + 2147483647);
    // An empty block changes nothing: the count stays at 9 and the current value stays the last
    // one taken, 107.
    lumetra::takeReadings(s, values, 0, 0);
    QCOMPARE(s.SampleNo, 9);
    QCOMPARE(s.CurValue, 107);
}

// This main creates no application object, so a rule that came to need one, or an event loop,
// could not be tested here without another main macro. The include below it is required because a
// class with Q_OBJECT is defined in a .cpp.
QTEST_APPLESS_MAIN(TestPlotRules)
#include "tst_plot_rules.moc"
