#pragma once

#include "platform/chart/linear_map.h"
#include "platform/chart/series.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace lumetra::platform {

class Chart;
class LinePainter;

// One axis of the chart: a fixed range (no automatic scaling) with its pens and label font.
class ChartAxis {
public:
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    // Refused with Exception("Axis Minimum Value must be <= Maximum") when above the maximum.
    void setMinimum(double value);
    // Refused with Exception("Axis Maximum Value must be >= Minimum") when below the minimum.
    void setMaximum(double value);
    // Sets both ends without the refusal checks (used by panning and zooming).
    void setMinMax(double min, double max);
    // Moves the range by offset. With checkLimits, it moves only when the series' greatest X
    // lies above the maximum (for a negative offset: its least X below the minimum; the left
    // and right axes test the values in the same way).
    void scroll(double offset, bool checkLimits);

    bool isVisible() const { return visible_; }
    void setVisible(bool v);
    double increment() const { return increment_; }
    void setIncrement(double v);

    QColor axisPenColor() const { return axisColor_; }
    void setAxisPenColor(const QColor& c);
    bool axisPenVisible() const { return axisVisible_; }
    void setAxisPenVisible(bool v);
    int axisPenWidth() const { return axisWidth_; }
    void setAxisPenWidth(int w);
    QColor gridPenColor() const { return gridColor_; }
    void setGridPenColor(const QColor& c);
    bool gridVisible() const { return gridVisible_; }
    void setGridVisible(bool v);
    QColor labelsFontColor() const { return labelsColor_; }
    void setLabelsFontColor(const QColor& c);
    QFont labelsFont() const { return labelsFont_; }
    void setLabelsFont(const QFont& f);
    // Room kept between neighbouring labels, in percent of a label's size (width along a
    // horizontal axis, height along a vertical one). Labels and grid lines that would come
    // closer are thinned by taking the increment 2, 5, 10, 20, ... times.
    int labelsSeparation() const { return separation_; }
    void setLabelsSeparation(int percent);

private:
    friend class Chart;
    enum class Kind { Left, Top, Right, Bottom };
    ChartAxis(Chart* chart, Kind kind) : chart_(chart), kind_(kind) {}
    // Bottom and top axes carry positions, left and right ones values.
    bool isHorizontal() const { return kind_ == Kind::Bottom || kind_ == Kind::Top; }

    Chart* chart_;
    Kind kind_;
    double min_ = 0;
    double max_ = 0;
    bool visible_ = true;
    double increment_ = 0;
    QColor axisColor_ = Qt::black;
    bool axisVisible_ = true;
    int axisWidth_ = 1;
    QColor gridColor_ = Qt::gray;
    bool gridVisible_ = true;
    QColor labelsColor_ = Qt::black;
    QFont labelsFont_;
    int separation_ = 50;
};

// A line chart with one series of 32-bit readings at positions 0, 1, 2, ... Painting costs
// depend on the widget's width, not on the number of readings in view.
class Chart : public QWidget {
    Q_OBJECT
public:
    enum class Panning { None, Both };

    explicit Chart(QWidget* parent = nullptr);
    ~Chart() override;

    LineSeries& series() { return series_; }
    const LineSeries& series() const { return series_; }

    ChartAxis& leftAxis() { return left_; }
    ChartAxis& bottomAxis() { return bottom_; }
    ChartAxis& topAxis() { return top_; }
    ChartAxis& rightAxis() { return right_; }

    // Solid colour of the plot area.
    QColor backColor() const { return backColor_; }
    void setBackColor(const QColor& c);
    // Colour of the whole control, outside the plot area.
    QColor color() const { return color_; }
    void setColor(const QColor& c);

    Panning allowPanning() const { return panning_; }
    void setAllowPanning(Panning p) { panning_ = p; }
    bool allowZoom() const { return zoom_; }
    void setAllowZoom(bool z) { zoom_ = z; }

    // Margins in percent of the chart's width (left, right) or height (top, bottom).
    void setMargins(int left, int top, int right, int bottom);

    // The plot area, inside the margins and the axis labels: an axis minimum maps to its
    // left (bottom) column (row), the maximum to its right (top) one.
    QRect plotRect() const;
    // Maps a position / value to a widget x / y coordinate (and back). A point of the line is
    // drawn at the pixel snapPixel(xToPixel(index)), snapPixel(yToPixel(value)).
    double xToPixel(double x) const;
    double yToPixel(double y) const;
    double pixelToX(double px) const;
    double pixelToY(double py) const;

    // The axis-label text of a value: "#,##0.###" (thousands grouped with ",", at most three
    // decimals, no trailing zeros).
    static QString formatLabel(double value);

    // Zooms the bottom and left axes to a rectangle in widget pixels, as the left-button drag
    // does; the ranges in force before the first zoom are kept for undoZoom().
    void zoomToRect(const QRect& pixels);
    // Restores the ranges from before the first zoom; nothing when not zoomed.
    void undoZoom();
    bool isZoomed() const { return unzoomed_.has_value(); }

    // The keys, while the chart has the keyboard focus: each arrow pans by a tenth of the view
    // in its direction (Right and Up show higher positions and values), as a step of the
    // right-button drag does where panning is allowed, raising scrolled(); + (or =) zooms into
    // the middle half of the view, on both axes, as a drag to the lower right does; - zooms out
    // about the middle by as much again, and back to the ranges from before the first zoom once
    // it would reach them. Nothing happens to - when not zoomed.
    void panByTenths(int right, int up);
    void zoomIn();
    void zoomOut();

    // On (the default), a pixel column holding many readings is drawn from its first, minimum,
    // maximum and last reading; off, every segment is drawn. Both give the same pixels.
    bool lineDecimation() const { return decimation_; }
    void setLineDecimation(bool on);

signals:
    // A double-click with the left button on the plot (dblClick) or on the left axis' labels,
    // left of the plot area (leftAxisDblClick).
    void dblClick();
    void leftAxisDblClick();
    // After each step of a right-drag pan that moved the axes.
    void scrolled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ChartAxis;
    friend class LineSeries;

    // Where the plot area lies and how each axis maps to pixels; recomputed after a change of
    // size, range or label font.
    struct Layout {
        QRect plot;
        LinearMap bottom, top, left, right;
        double bottomStep = 0, topStep = 0, leftStep = 0, rightStep = 0;
    };
    struct AxisGeometry {
        const ChartAxis* axis;
        const LinearMap* map;
        double step;
    };
    enum class Drag { None, Pan, Zoom };
    struct Ranges {
        double bottomMin, bottomMax, leftMin, leftMax;
    };

    // Schedules one repaint, however often it is called before the repaint runs.
    void changed();
    // As changed(), for anything that moves the plot area or the labels.
    void layoutChanged();
    const Layout& layout() const;
    Layout computeLayout() const;
    double chooseStep(const ChartAxis& axis, int pixels) const;
    std::vector<AxisGeometry> visibleAxes(const Layout& l) const;
    bool panByPixels(QPoint delta);
    // Both axes about their middles to factor times their widths, keeping the ranges from
    // before the first zoom.
    void zoomAboutTheMiddle(double factor);
    // The button that the gesture in progress is dragged with.
    Qt::MouseButton gestureButton() const;
    // Ends the gesture in progress without zooming or panning further.
    void endGesture();

    void paintBackground(QPainter& p) const;
    void paintPlotArea(QPainter& p, const Layout& l) const;
    void paintGrid(QPainter& p, const Layout& l) const;
    void paintAxisLines(QPainter& p, const Layout& l) const;
    void paintLabels(QPainter& p, const Layout& l) const;
    void paintLine(QPainter& p, const Layout& l) const;
    void paintZoomRect(QPainter& p) const;
    void paintFocus(QPainter& p, const Layout& l) const;

    LineSeries series_{this};
    ChartAxis left_{this, ChartAxis::Kind::Left};
    ChartAxis top_{this, ChartAxis::Kind::Top};
    ChartAxis right_{this, ChartAxis::Kind::Right};
    ChartAxis bottom_{this, ChartAxis::Kind::Bottom};
    QColor backColor_ = Qt::white;
    QColor color_ = Qt::lightGray;
    Panning panning_ = Panning::Both;
    bool zoom_ = true;
    int marginLeft_ = 3, marginTop_ = 4, marginRight_ = 3, marginBottom_ = 4;
    bool decimation_ = true;

    bool updatePending_ = false;
    mutable bool layoutValid_ = false;
    mutable Layout layout_;
    std::unique_ptr<LinePainter> line_; // with its buffers, kept between paints

    Drag drag_ = Drag::None;
    QPoint dragStart_, dragLast_;
    std::optional<Ranges> unzoomed_;
};

} // namespace lumetra::platform
