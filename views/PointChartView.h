#pragma once
// How the 3D point chart looks at its data, without a window: rotation, elevation, offsets,
// perspective, zoom and depth of the view; the axis ranges (automatic, or fixed by a wheel zoom or
// a scroll); the projection of a data point to the screen; the right-drag rotation; axis labels.
#include "views/PointSeries3D.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <vector>

namespace wmx {

enum PointAxis { BottomAxis = 0, LeftAxis = 1, DepthAxis = 2 };  // X, Y, Z

struct AxisRange {
    double min = 0, max = 0;
};

class PointChartView {
public:
    // View settings as the chart starts.
    int rotation = 337;
    int elevation = 337;
    int horizOffset = 11;
    int vertOffset = -20;
    int perspective = 100;
    int zoomPercent = 51;
    int depthPercent = 100;
    bool orthogonal = false;

    bool lineVisible = true;
    bool pointsVisible = false;
    std::array<bool, 3> gridVisible{true, true, true};
    std::array<bool, 3> labelsVisible{true, true, true};

    // Axis ranges: automatic (to every finite point) unless zoomed or scrolled.
    bool axisAutomatic(int axis) const { return automatic_[std::size_t(axis)]; }
    AxisRange range(int axis, const Bounds3& data) const;
    void undoZoom();  // back to automatic ranges; the view angles and offsets stay
    // Wheel zoom of the bottom and left axes about their middle: factor < 1 zooms in.
    void zoomAxes(double factor, const Bounds3& data);
    // Left-drag scroll: the picture follows the mouse by (dx, dy) pixels.
    void scrollAxes(double dx, double dy, const QRectF& plot, const Bounds3& data);

    // Screen position of a data point in `plot`; false for a point with a NaN or an infinity.
    bool project(double x, double y, double z, const QRectF& plot, const Bounds3& data, QPointF& out) const;

    // Right-drag rotation: rotation wraps into [0, 360); elevation follows the mouse freely (the
    // track bar clamps it afterwards).
    void beginRotate();
    void dragRotate(double dx, double dy);

private:
    std::array<bool, 3> automatic_{true, true, true};
    std::array<AxisRange, 3> fixed_{};
    int dragRotation_ = 0, dragElevation_ = 0;
};

// The projection of one repaint, computed once and applied to many points.
class PointProjector {
public:
    PointProjector(const PointChartView& v, const QRectF& plot, const Bounds3& data);
    bool project(double x, double y, double z, QPointF& out) const;
    // A point of the unit box (-0.5 ... 0.5 on each axis, Y up, Z away from the viewer).
    QPointF projectBox(double bx, double by, double bz) const;
    const AxisRange& range(int axis) const { return ranges_[std::size_t(axis)]; }

private:
    std::array<AxisRange, 3> ranges_;
    std::array<double, 3> size_;  // box size in pixels before zoom
    double cosU_, sinU_, cosT_, sinT_;
    double camera_;  // 0: no perspective
    double scale_;
    QPointF centre_;
};

// Label values of an axis: round steps (1, 2 or 5 times a power of ten), about `target` of them.
std::vector<double> axisLabelValues(const AxisRange& r, int target);
// "0.#" for the bottom axis; up to three decimals for the others.
QString formatAxisLabel(double v, int axis);

}  // namespace wmx
