#include "platform/chart/chart.h"

#include "platform/chart/line_painter.h"
#include "platform/io/error.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace lumetra::platform {

namespace {

// Pixels between the plot area and the axis labels.
constexpr int kLabelGap = 3;
// A left-button drag shorter than this in both directions is a click, not a zoom.
constexpr int kMinZoomDrag = 3;
// More tick candidates than this are not worth measuring: they cannot fit.
constexpr double kMaxTicks = 2000;

// The zoom rectangle's pen: one pixel wide at any scale, dotted.
QPen dottedPen(const QColor& c) {
    QPen pen(c, 1, Qt::DotLine);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

// The ticks of a range: the multiples of step between its ends.
std::vector<double> tickValues(double a, double b, double step) {
    std::vector<double> ticks;
    const double lo = std::min(a, b), hi = std::max(a, b);
    if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi) || (hi - lo) / step > kMaxTicks)
        return ticks;
    // A little tolerance, so that ends like 0.3 still get their tick despite rounding.
    const double first = std::ceil(lo / step - 1e-9), last = std::floor(hi / step + 1e-9);
    for (double k = first; k <= last; ++k)
        ticks.push_back(k == 0 ? 0.0 : k * step);
    return ticks;
}

LinearMap axisMap(double min, double max, int pixelMin, int pixelMax) {
    const double range = max - min;
    const double scale = range != 0 && std::isfinite(range) ? (pixelMax - pixelMin) / range : 0;
    return {min, double(pixelMin), scale};
}

} // namespace

// ---- ChartAxis

void ChartAxis::setMinimum(double value) {
    if (value > max_)
        throw Exception("Axis Minimum Value must be <= Maximum");
    min_ = value;
    chart_->layoutChanged();
}

void ChartAxis::setMaximum(double value) {
    if (value < min_)
        throw Exception("Axis Maximum Value must be >= Minimum");
    max_ = value;
    chart_->layoutChanged();
}

void ChartAxis::setMinMax(double min, double max) {
    min_ = min;
    max_ = max;
    chart_->layoutChanged();
}

void ChartAxis::scroll(double offset, bool checkLimits) {
    if (checkLimits) {
        const LineSeries& s = chart_->series();
        if (s.count() == 0 || offset == 0)
            return;
        const double least = isHorizontal() ? 0.0 : double(s.minYValue());
        const double greatest = isHorizontal() ? double(s.count() - 1) : double(s.maxYValue());
        if (offset > 0 && !(greatest > max_))
            return;
        if (offset < 0 && !(least < min_))
            return;
    }
    min_ += offset;
    max_ += offset;
    chart_->layoutChanged();
}

void ChartAxis::setVisible(bool v) {
    visible_ = v;
    chart_->layoutChanged();
}

void ChartAxis::setIncrement(double v) {
    increment_ = v;
    chart_->layoutChanged();
}

void ChartAxis::setAxisPenColor(const QColor& c) {
    axisColor_ = c;
    chart_->changed();
}

void ChartAxis::setAxisPenVisible(bool v) {
    axisVisible_ = v;
    chart_->changed();
}

void ChartAxis::setAxisPenWidth(int w) {
    axisWidth_ = w;
    chart_->changed();
}

void ChartAxis::setGridPenColor(const QColor& c) {
    gridColor_ = c;
    chart_->changed();
}

void ChartAxis::setGridVisible(bool v) {
    gridVisible_ = v;
    chart_->changed();
}

void ChartAxis::setLabelsFontColor(const QColor& c) {
    labelsColor_ = c;
    chart_->changed();
}

void ChartAxis::setLabelsFont(const QFont& f) {
    labelsFont_ = f;
    chart_->layoutChanged();
}

void ChartAxis::setLabelsSeparation(int percent) {
    separation_ = std::max(0, percent);
    chart_->layoutChanged();
}

// ---- Chart: properties

Chart::Chart(QWidget* parent) : QWidget(parent), line_(std::make_unique<LinePainter>()) {
    // paintEvent covers every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves with no button held reach the chart too: during a gesture they show that its
    // release was lost.
    setMouseTracking(true);
}

Chart::~Chart() = default;

void Chart::setBackColor(const QColor& c) {
    backColor_ = c;
    changed();
}

void Chart::setColor(const QColor& c) {
    color_ = c;
    changed();
}

void Chart::setMargins(int left, int top, int right, int bottom) {
    marginLeft_ = left;
    marginTop_ = top;
    marginRight_ = right;
    marginBottom_ = bottom;
    layoutChanged();
}

void Chart::setLineDecimation(bool on) {
    decimation_ = on;
    changed();
}

void Chart::changed() {
    // update() is cheap but not free; a loader appending millions of readings pays it once.
    if (updatePending_)
        return;
    updatePending_ = true;
    update();
}

void Chart::layoutChanged() {
    layoutValid_ = false;
    changed();
}

void Chart::resizeEvent(QResizeEvent* event) {
    layoutValid_ = false;
    QWidget::resizeEvent(event);
}

// ---- Chart: layout and mapping

QString Chart::formatLabel(double value) {
    if (!std::isfinite(value))
        return QString::number(value);
    QString text = QString::number(value, 'f', 3);
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    QString whole = text.left(dot);
    QString fraction = text.mid(dot + 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, QLatin1Char(','));
    QString result = fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
    // A value that rounds to zero shows as "0", never "-0".
    if (negative && result != QLatin1String("0"))
        result.prepend(QLatin1Char('-'));
    return result;
}

double Chart::chooseStep(const ChartAxis& axis, int pixels) const {
    const double range = std::abs(axis.maximum() - axis.minimum());
    const double increment = axis.increment();
    if (!(range > 0) || !std::isfinite(range) || pixels <= 0)
        return increment > 0 ? increment : 1;

    const QFontMetrics fm(axis.labelsFont());
    const double room = 1 + axis.labelsSeparation() / 100.0;
    // The increment, or with none a power of ten small enough to be thinned from.
    const double base =
        increment > 0 ? increment : std::pow(10, std::floor(std::log10(range / pixels)));
    static constexpr double kFactors[] = {1, 2, 5};
    double step = base;
    for (int n = 0; n < 3 * 40; ++n) {
        step = base * kFactors[n % 3] * std::pow(10, n / 3);
        const double count = range / step;
        const double spacing = pixels / count;
        if (count > kMaxTicks || spacing < 2)
            continue;
        if (!axis.isHorizontal()) {
            if (spacing >= fm.height() * room)
                return step;
            continue;
        }
        // Side by side, the widest label counts; the end labels, usually the widest, are
        // measured first so that hopeless candidates cost little.
        const std::vector<double> ticks = tickValues(axis.minimum(), axis.maximum(), step);
        if (ticks.empty())
            return step;
        auto widthOf = [&](double v) { return double(fm.horizontalAdvance(formatLabel(v))); };
        double widest = std::max(widthOf(ticks.front()), widthOf(ticks.back()));
        if (spacing < widest * room)
            continue;
        for (double v : ticks)
            widest = std::max(widest, widthOf(v));
        if (spacing >= widest * room)
            return step;
    }
    return step;
}

Chart::Layout Chart::computeLayout() const {
    const int w = width(), h = height();
    int left = int(std::lround(w * marginLeft_ / 100.0));
    int top = int(std::lround(h * marginTop_ / 100.0));
    int right = w - 1 - int(std::lround(w * marginRight_ / 100.0));
    int bottom = h - 1 - int(std::lround(h * marginBottom_ / 100.0));

    if (bottom_.isVisible())
        bottom -= QFontMetrics(bottom_.labelsFont()).height() + kLabelGap;
    if (top_.isVisible())
        top += QFontMetrics(top_.labelsFont()).height() + kLabelGap;
    bottom = std::max(bottom, top);

    Layout l;
    // The vertical axes' labels depend only on the plot's height; their width then decides
    // where the plot starts and ends horizontally.
    auto labelWidth = [&](const ChartAxis& axis, double step) {
        const QFontMetrics fm(axis.labelsFont());
        int widest = 0;
        for (double v : tickValues(axis.minimum(), axis.maximum(), step))
            widest = std::max(widest, fm.horizontalAdvance(formatLabel(v)));
        return widest + kLabelGap;
    };
    if (left_.isVisible()) {
        l.leftStep = chooseStep(left_, bottom - top);
        left += labelWidth(left_, l.leftStep);
    }
    if (right_.isVisible()) {
        l.rightStep = chooseStep(right_, bottom - top);
        right -= labelWidth(right_, l.rightStep);
    }
    right = std::max(right, left);

    l.plot = QRect(QPoint(left, top), QPoint(right, bottom));
    l.bottom = axisMap(bottom_.minimum(), bottom_.maximum(), left, right);
    l.top = axisMap(top_.minimum(), top_.maximum(), left, right);
    l.left = axisMap(left_.minimum(), left_.maximum(), bottom, top);
    l.right = axisMap(right_.minimum(), right_.maximum(), bottom, top);
    if (bottom_.isVisible())
        l.bottomStep = chooseStep(bottom_, right - left);
    if (top_.isVisible())
        l.topStep = chooseStep(top_, right - left);
    return l;
}

const Chart::Layout& Chart::layout() const {
    if (!layoutValid_) {
        layout_ = computeLayout();
        layoutValid_ = true;
    }
    return layout_;
}

QRect Chart::plotRect() const {
    return layout().plot;
}
double Chart::xToPixel(double x) const {
    return layout().bottom.pixel(x);
}
double Chart::yToPixel(double y) const {
    return layout().left.pixel(y);
}
double Chart::pixelToX(double px) const {
    return layout().bottom.value(px);
}
double Chart::pixelToY(double py) const {
    return layout().left.value(py);
}

std::vector<Chart::AxisGeometry> Chart::visibleAxes(const Layout& l) const {
    std::vector<AxisGeometry> axes;
    if (left_.isVisible())
        axes.push_back({&left_, &l.left, l.leftStep});
    if (top_.isVisible())
        axes.push_back({&top_, &l.top, l.topStep});
    if (right_.isVisible())
        axes.push_back({&right_, &l.right, l.rightStep});
    if (bottom_.isVisible())
        axes.push_back({&bottom_, &l.bottom, l.bottomStep});
    return axes;
}

// ---- Chart: painting

void Chart::paintEvent(QPaintEvent*) {
    updatePending_ = false;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const Layout& l = layout();
    paintBackground(p);
    paintPlotArea(p, l);
    paintGrid(p, l);
    paintAxisLines(p, l);
    paintLabels(p, l);
    paintLine(p, l);
    paintZoomRect(p);
    paintFocus(p, l);
}

void Chart::paintBackground(QPainter& p) const {
    p.fillRect(rect(), color_);
}

void Chart::paintPlotArea(QPainter& p, const Layout& l) const {
    p.fillRect(l.plot, backColor_);
}

void Chart::paintGrid(QPainter& p, const Layout& l) const {
    // One-pixel lines along the axes, both ends included: the same pixels as closed
    // cosmetic lines, filled as rectangles, which costs a fraction of stroking them.
    for (const AxisGeometry& a : visibleAxes(l)) {
        if (!a.axis->gridVisible())
            continue;
        const QColor colour = a.axis->gridPenColor();
        for (double v : tickValues(a.axis->minimum(), a.axis->maximum(), a.step)) {
            const int at = snapPixel(a.map->pixel(v));
            if (a.axis->isHorizontal())
                p.fillRect(at, l.plot.top(), 1, l.plot.height(), colour);
            else
                p.fillRect(l.plot.left(), at, l.plot.width(), 1, colour);
        }
    }
}

void Chart::paintAxisLines(QPainter& p, const Layout& l) const {
    const QRect& r = l.plot;
    for (const AxisGeometry& a : visibleAxes(l)) {
        if (!a.axis->axisPenVisible() || a.axis->axisPenWidth() <= 0)
            continue;
        QPen pen(a.axis->axisPenColor(), a.axis->axisPenWidth());
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        switch (a.axis->kind_) {
        case ChartAxis::Kind::Left:
            p.drawLine(r.topLeft(), r.bottomLeft());
            break;
        case ChartAxis::Kind::Right:
            p.drawLine(r.topRight(), r.bottomRight());
            break;
        case ChartAxis::Kind::Top:
            p.drawLine(r.topLeft(), r.topRight());
            break;
        case ChartAxis::Kind::Bottom:
            p.drawLine(r.bottomLeft(), r.bottomRight());
            break;
        }
    }
}

void Chart::paintLabels(QPainter& p, const Layout& l) const {
    const QRect& r = l.plot;
    for (const AxisGeometry& a : visibleAxes(l)) {
        const QFontMetrics fm(a.axis->labelsFont());
        p.setFont(a.axis->labelsFont());
        p.setPen(a.axis->labelsFontColor());
        for (double v : tickValues(a.axis->minimum(), a.axis->maximum(), a.step)) {
            const QString text = formatLabel(v);
            const int at = snapPixel(a.map->pixel(v));
            const int textWidth = fm.horizontalAdvance(text);
            const int middle = at + (fm.ascent() - fm.descent()) / 2; // baseline, centred
            switch (a.axis->kind_) {
            case ChartAxis::Kind::Left:
                p.drawText(r.left() - kLabelGap - textWidth, middle, text);
                break;
            case ChartAxis::Kind::Right:
                p.drawText(r.right() + 1 + kLabelGap, middle, text);
                break;
            case ChartAxis::Kind::Top:
                p.drawText(at - textWidth / 2, r.top() - kLabelGap - fm.descent(), text);
                break;
            case ChartAxis::Kind::Bottom:
                p.drawText(at - textWidth / 2, r.bottom() + kLabelGap + fm.ascent(), text);
                break;
            }
        }
    }
}

void Chart::paintLine(QPainter& p, const Layout& l) const {
    line_->paint(p, series_, l.bottom, l.left, width(), height(), decimation_);
}

void Chart::paintZoomRect(QPainter& p) const {
    if (drag_ != Drag::Zoom)
        return;
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(dottedPen(Qt::white));
    p.setBrush(Qt::NoBrush);
    // An outlined QRect covers one column and row more than the rectangle itself.
    p.drawRect(QRect(dragStart_, dragLast_).normalized().adjusted(0, 0, -1, -1));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Chart::paintFocus(QPainter& p, const Layout& l) const {
    if (!hasFocus())
        return;
    // Round the plot area, in the margin between it and the labels.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = l.plot.adjusted(-2, -2, 2, 2);
    focus.backgroundColor = color_;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
}

// ---- Chart: mouse and keys

void Chart::zoomToRect(const QRect& pixels) {
    const QRect r = pixels.normalized();
    const Ranges zoomed{pixelToX(r.left()), pixelToX(r.right()), pixelToY(r.bottom()),
                        pixelToY(r.top())};
    if (!unzoomed_)
        unzoomed_ = Ranges{bottom_.minimum(), bottom_.maximum(), left_.minimum(), left_.maximum()};
    bottom_.setMinMax(zoomed.bottomMin, zoomed.bottomMax);
    left_.setMinMax(zoomed.leftMin, zoomed.leftMax);
}

void Chart::zoomAboutTheMiddle(double factor) {
    if (!unzoomed_)
        unzoomed_ = Ranges{bottom_.minimum(), bottom_.maximum(), left_.minimum(), left_.maximum()};
    for (ChartAxis* axis : {&bottom_, &left_}) {
        const double middle = (axis->minimum() + axis->maximum()) / 2;
        const double half = (axis->maximum() - axis->minimum()) / 2 * factor;
        axis->setMinMax(middle - half, middle + half);
    }
}

void Chart::zoomIn() {
    zoomAboutTheMiddle(0.5);
}

void Chart::zoomOut() {
    if (!unzoomed_)
        return;
    const Ranges& r = *unzoomed_;
    const bool reaches = 2 * (bottom_.maximum() - bottom_.minimum()) >= r.bottomMax - r.bottomMin ||
                         2 * (left_.maximum() - left_.minimum()) >= r.leftMax - r.leftMin;
    if (reaches)
        undoZoom();
    else
        zoomAboutTheMiddle(2);
}

void Chart::panByTenths(int right, int up) {
    if (panning_ != Panning::Both || (right == 0 && up == 0))
        return;
    for (auto [axis, tenths] : {std::pair{&bottom_, right}, std::pair{&left_, up}}) {
        if (tenths == 0)
            continue;
        const double by = (axis->maximum() - axis->minimum()) * tenths / 10;
        axis->setMinMax(axis->minimum() + by, axis->maximum() + by);
    }
    emit scrolled();
}

void Chart::keyPressEvent(QKeyEvent* event) {
    // Shift makes "+" on most keyboards; the keypad's keys count as the others.
    const Qt::KeyboardModifiers held =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const bool shifted = event->modifiers() & Qt::ShiftModifier;
    if (held != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (shifted)
            break;
        panByTenths(event->key() == Qt::Key_Right  ? 1
                    : event->key() == Qt::Key_Left ? -1
                                                   : 0,
                    event->key() == Qt::Key_Up     ? 1
                    : event->key() == Qt::Key_Down ? -1
                                                   : 0);
        return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomIn();
        return;
    case Qt::Key_Minus:
        if (shifted)
            break;
        zoomOut();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void Chart::undoZoom() {
    if (!unzoomed_)
        return;
    const Ranges r = *unzoomed_;
    unzoomed_.reset();
    bottom_.setMinMax(r.bottomMin, r.bottomMax);
    left_.setMinMax(r.leftMin, r.leftMax);
}

bool Chart::panByPixels(QPoint delta) {
    // The contents follow the pointer: dragging right shows lower positions.
    const Layout l = layout();
    bool moved = false;
    auto pan = [&](ChartAxis& axis, const LinearMap& map, int pixels) {
        if (pixels == 0 || map.scale == 0)
            return;
        const double by = -pixels / map.scale;
        axis.setMinMax(axis.minimum() + by, axis.maximum() + by);
        moved = true;
    };
    pan(bottom_, l.bottom, delta.x());
    pan(left_, l.left, delta.y());
    return moved;
}

Qt::MouseButton Chart::gestureButton() const {
    switch (drag_) {
    case Drag::Pan:
        return Qt::RightButton;
    case Drag::Zoom:
        return Qt::LeftButton;
    case Drag::None:
        break;
    }
    return Qt::NoButton;
}

void Chart::endGesture() {
    if (drag_ == Drag::Zoom)
        update(); // erases the rectangle
    drag_ = Drag::None;
}

void Chart::mousePressEvent(QMouseEvent* event) {
    // A press during a gesture is a second button, or the first of a new gesture whose
    // release never came (a modal window took it): either way the old gesture ends here.
    // Only a press with no other button held starts a gesture.
    if (drag_ != Drag::None) {
        endGesture();
        if (event->buttons() != event->button())
            return;
    }
    const QPoint pos = event->position().toPoint();
    // Over a control lying on the chart the press is that control's, even one that it leaves
    // unhandled and Qt passes on to the chart (a plain panel, a label, a button's right press).
    if (childAt(pos)) {
        event->ignore();
        return;
    }
    if (!plotRect().contains(pos))
        return;
    if (event->button() == Qt::RightButton && panning_ == Panning::Both)
        drag_ = Drag::Pan;
    else if (event->button() == Qt::LeftButton && zoom_)
        drag_ = Drag::Zoom;
    else
        return;
    dragStart_ = dragLast_ = pos;
}

void Chart::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::None)
        return;
    // Moving with other buttons than the gesture's means its release was lost.
    if (event->buttons() != gestureButton() || (drag_ == Drag::Pan && panning_ != Panning::Both)) {
        endGesture();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (drag_ == Drag::Pan) {
        const QPoint delta = pos - dragLast_;
        dragLast_ = pos;
        if (panByPixels(delta))
            emit scrolled();
    } else {
        dragLast_ = pos;
        update();
    }
}

void Chart::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Drag::None)
        return;
    if (event->button() != gestureButton()) {
        endGesture();
        return;
    }
    const bool zoom = drag_ == Drag::Zoom;
    endGesture();
    if (!zoom)
        return;
    const QPoint d = event->position().toPoint() - dragStart_;
    if (std::abs(d.x()) < kMinZoomDrag && std::abs(d.y()) < kMinZoomDrag)
        return;
    // Towards the lower right zooms in; any other direction takes the zoom back.
    if (d.x() > 0 && d.y() > 0)
        zoomToRect(QRect(dragStart_, event->position().toPoint()));
    else
        undoZoom();
}

bool Chart::event(QEvent* event) {
    switch (event->type()) {
    // While a button is held the pointer stays with the chart and Qt sends no Leave, so a
    // Leave during a gesture means the pointer was taken away: a window that became modal,
    // or another window's grab. The release will never come.
    case QEvent::Leave:
    case QEvent::WindowBlocked:
    case QEvent::Hide:
        endGesture();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void Chart::mouseDoubleClickEvent(QMouseEvent* event) {
    endGesture(); // its press ends a gesture whose release was lost, as any press does
    // As with a press, a double-click over a control lying on the chart is that control's.
    if (childAt(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // QWidget would treat this as a second press; here it is only the double-click.
    if (event->button() != Qt::LeftButton)
        return;
    if (event->position().x() < plotRect().left())
        emit leftAxisDblClick();
    else
        emit dblClick();
}

} // namespace lumetra::platform
