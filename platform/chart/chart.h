#pragma once

#include "platform/chart/series.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QWidget>

namespace lumetra::platform {

class Chart;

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
    // lies above the maximum.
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

private:
    friend class Chart;
    enum class Kind { Left, Top, Right, Bottom };
    ChartAxis(Chart* chart, Kind kind) : chart_(chart), kind_(kind) {}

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

    // The rectangle inside which positions and values map to pixels.
    QRect plotRect() const;
    // Maps a position / value to a widget x / y coordinate (and back).
    double xToPixel(double x) const;
    double yToPixel(double y) const;
    double pixelToX(double px) const;
    double pixelToY(double py) const;

    // The axis-label text of a value: "#,##0.###" (thousands grouped with ",", at most three
    // decimals, no trailing zeros).
    static QString formatLabel(double value);

signals:
    void dblClick();
    // After each step of a right-drag pan that moved the axes.
    void scrolled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class ChartAxis;
    friend class LineSeries;
    void changed();

    LineSeries series_;
    ChartAxis left_{this, ChartAxis::Kind::Left};
    ChartAxis top_{this, ChartAxis::Kind::Top};
    ChartAxis right_{this, ChartAxis::Kind::Right};
    ChartAxis bottom_{this, ChartAxis::Kind::Bottom};
    QColor backColor_ = Qt::white;
    QColor color_ = Qt::lightGray;
    Panning panning_ = Panning::Both;
    bool zoom_ = true;
    int marginLeft_ = 3, marginTop_ = 4, marginRight_ = 3, marginBottom_ = 4;
};

} // namespace lumetra::platform
