/*
 * Holds the point chart's view state and turns data coordinates into screen points. range() gives
 * either an automatic range from the data bounds or the fixed range that zoomAxes and scrollAxes
 * write. PointProjector captures all three ranges and the angles, zoom and perspective once, so
 * that many points can be projected cheaply. A point is first normalised into a unit box centred
 * on zero, then turned by the rotation, tilted by the elevation, shrunk by perspective if it is
 * on, and placed about the plot centre plus the offsets. A right drag needs beginRotate before
 * dragRotate, because each drag step is measured from the angles saved there.
 */
#include "PointChartView.h"

#include "display/Axis.h"

#include <algorithm>
#include <cmath>

namespace wmx {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerPixel = 0.5;  // right-drag rotation
// The box at 100 % zoom: this share of the plot, so that the starting 51 % fills it comfortably.
constexpr double kBoxShare = 1.2;

// With no finite point yet the axis spans -1 to 1. An axis whose points all share one value, say
// 5, is widened to 4 to 6, so the later division by max - min never divides by zero.
AxisRange autoRange(const Bounds3& d, int axis)
{
    if (d.empty)
        return {-1, 1};
    double lo = d.lo[std::size_t(axis)], hi = d.hi[std::size_t(axis)];
    if (!(hi > lo)) {
        lo -= 1;
        hi += 1;
    }
    return {lo, hi};
}

}  // namespace

AxisRange PointChartView::range(int axis, const Bounds3& data) const
{
    return automatic_[std::size_t(axis)] ? autoRange(data, axis) : fixed_[std::size_t(axis)];
}

void PointChartView::undoZoom()
{
    automatic_ = {true, true, true};
}

// Only X and Y zoom; the depth range stays as it is. Each axis keeps its middle and scales its
// half-width: 0..10 with factor 0.5 becomes 2.5..7.5. From then on the axis no longer follows the
// data, until undoZoom. A factor that is not positive and finite changes nothing, and neither does
// a resulting half-width that is not positive and finite.
void PointChartView::zoomAxes(double factor, const Bounds3& data)
{
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    for (int axis : {BottomAxis, LeftAxis}) {
        const AxisRange r = range(axis, data);
        const double mid = (r.min + r.max) / 2, half = (r.max - r.min) / 2 * factor;
        if (!(half > 0) || !std::isfinite(half))
            continue;
        fixed_[std::size_t(axis)] = {mid - half, mid + half};
        automatic_[std::size_t(axis)] = false;
    }
}

// Builds a projector for the current view to learn how many pixels one data unit covers on each
// axis. It then shifts both ranges by the mouse motion converted into those units and fixes them.
void PointChartView::scrollAxes(double dx, double dy, const QRectF& plot, const Bounds3& data)
{
    const PointProjector pr(*this, plot, data);
    // Screen pixels per unit of each axis, measured along the projected axis.
    auto perUnit = [&](int axis) {
        const QPointF a = pr.projectBox(0, 0, 0);
        const QPointF b = pr.projectBox(axis == BottomAxis ? 0.5 : 0, axis == LeftAxis ? 0.5 : 0, 0);
        const AxisRange r = range(axis, data);
        // The centre and the point half a box along the axis are half a range apart: 200 px apart
        // on a 0..10 axis gives 200 / 5 = 40 px per unit.
        return std::hypot(b.x() - a.x(), b.y() - a.y()) / ((r.max - r.min) / 2);
    };
    const double px[2] = {dx, -dy};  // screen y grows downwards
    for (int axis : {BottomAxis, LeftAxis}) {
        const double k = perUnit(axis);
        // An axis seen end-on has a projected length of zero, which gives k = 0; it is skipped
        // rather than divided by.
        if (!(k > 0) || !std::isfinite(k))
            continue;
        const AxisRange r = range(axis, data);
        // The range moves against the mouse so that the picture follows it: 40 px to the right at
        // 40 px per unit turns 0..10 into -1..9.
        const double shift = -px[axis] / k;
        fixed_[std::size_t(axis)] = {r.min + shift, r.max + shift};
        automatic_[std::size_t(axis)] = false;
    }
}

bool PointChartView::project(double x, double y, double z, const QRectF& plot, const Bounds3& data,
                             QPointF& out) const
{
    return PointProjector(*this, plot, data).project(x, y, z, out);
}

// Each later dragRotate adds the whole mouse offset since this call to these saved angles, so
// rounding errors do not build up over a drag.
void PointChartView::beginRotate()
{
    dragRotation_ = rotation;
    dragElevation_ = elevation;
}

void PointChartView::dragRotate(double dx, double dy)
{
    // At half a degree per pixel, 30 px of drag is 15 degrees. The double modulo wraps both ways:
    // 350 + 20 gives 10, and -10 gives 350.
    const int r = dragRotation_ + int(std::lround(dx * kDegreesPerPixel));
    rotation = ((r % 360) + 360) % 360;
    // Dragging down looks at the data more from above.
    elevation = dragElevation_ - int(std::lround(dy * kDegreesPerPixel));
}

// The box is 1.2 times the plot in width and height, and its depth is depthPercent of the smaller
// of the two: a 500x400 plot gives 600x480x480 at 100 %. The camera distance is 1.5 times the
// largest side times 100 / perspective, which is 900 here at 100. Orthogonal mode or a perspective
// of 0 or less turns perspective off.
PointProjector::PointProjector(const PointChartView& v, const QRectF& plot, const Bounds3& data)
{
    for (int a = 0; a < 3; ++a)
        ranges_[std::size_t(a)] = v.range(a, data);
    const double w = plot.width() * kBoxShare, h = plot.height() * kBoxShare;
    size_ = {w, h, std::min(w, h) * v.depthPercent / 100.0};
    // The angles are taken as 360 minus the setting, so they turn the opposite way to the stored
    // degrees.
    const double u = (360 - v.rotation) * kPi / 180, t = (360 - v.elevation) * kPi / 180;
    cosU_ = std::cos(u), sinU_ = std::sin(u), cosT_ = std::cos(t), sinT_ = std::sin(t);
    const double extent = std::max({size_[0], size_[1], size_[2]});
    camera_ = v.orthogonal || v.perspective <= 0 ? 0 : 1.5 * extent * 100.0 / v.perspective;
    scale_ = v.zoomPercent / 100.0;
    centre_ = plot.center() + QPointF(v.horizOffset, v.vertOffset);
}

// First turns about the vertical axis, mixing X and Z. Then tilts about the horizontal axis,
// mixing Y and the turned Z. With perspective, a point farther away shrinks by camera / (camera +
// z2): at camera 900 and z2 = 300 the factor is 0.75. Screen y is negated because it grows
// downwards.
QPointF PointProjector::projectBox(double bx, double by, double bz) const
{
    const double X = bx * size_[0], Y = by * size_[1], Z = bz * size_[2];
    const double x1 = X * cosU_ - Z * sinU_;
    const double z1 = X * sinU_ + Z * cosU_;
    const double y2 = Y * cosT_ + z1 * sinT_;
    const double z2 = -Y * sinT_ + z1 * cosT_;
    double s = scale_;
    if (camera_ > 0)
        s *= camera_ / std::max(camera_ + z2, camera_ * 0.05);
    return {centre_.x() + x1 * s, centre_.y() - y2 * s};
}

// Each coordinate maps to -0.5..0.5 of its axis range: 7.5 on 0..10 gives 0.25. Values outside the
// range land outside the box and are still projected.
bool PointProjector::project(double x, double y, double z, QPointF& out) const
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return false;
    const double v[3] = {x, y, z};
    double b[3];
    for (std::size_t a = 0; a < 3; ++a)
        b[a] = (v[a] - ranges_[a].min) / (ranges_[a].max - ranges_[a].min) - 0.5;
    out = projectBox(b[0], b[1], b[2]);
    // Any non-finite screen position still reports false, even though the inputs were finite.
    return std::isfinite(out.x()) && std::isfinite(out.y());
}

// Returns nothing for a span that is empty, reversed or infinite, or for a target below 1.
std::vector<double> axisLabelValues(const AxisRange& r, int target)
{
    std::vector<double> out;
    const double span = r.max - r.min;
    if (!(span > 0) || !std::isfinite(span) || target < 1)
        return out;
    const double step = niceStep(span, target);
    for (double v : tickValues(r.min, r.max, step))
        out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    return out;
}

QString formatAxisLabel(double v, int axis)
{
    QString s = QString::number(v, 'f', axis == BottomAxis ? 1 : 3);
    while (s.contains('.') && (s.endsWith('0') || s.endsWith('.'))) {
        const bool dot = s.endsWith('.');
        s.chop(1);
        if (dot)
            break;
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

}  // namespace wmx
