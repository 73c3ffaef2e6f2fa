/*
 * Paints the 3D point chart into one rectangle with QPainter: a black background, dashed grids and
 * tick labels placed by a PointProjector built from the view and the series bounds, three grey
 * axis lines, then the series as a polyline with optional markers. Box coordinates run from -0.5
 * to 0.5 on each axis. The series is read at a level of detail chosen from a point budget and from
 * how much line that level would draw; the level and the count of drawn points come back in
 * PointChartPaintInfo.
 */
#include "PointChartPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace wmx {

namespace {

const QColor kGrid(0, 64, 0);
const QColor kLine(255, 128, 0);
const QColor kMarker(0, 255, 255);
const QColor kAxis(128, 128, 128);
constexpr int kLabelTarget = 5;

double toBox(double v, const AxisRange& r)
{
    // Maps an axis range onto the box: with min 0 and max 10, the value 5 lands at 0 and 10 at
    // 0.5.
    return (v - r.min) / (r.max - r.min) - 0.5;
}

void drawLabel(QPainter& p, const QPointF& at, const QPointF& away, const QString& text)
{
    const QFontMetricsF fm(p.font());
    const double w = fm.horizontalAdvance(text), h = fm.height();
    // Put the text beyond the tick, on the side `away` points to.
    QPointF c = at + away;
    // A direction beyond half a pixel on either axis shifts the text centre by half the text's
    // size, so the label's near edge, not its centre, sits at the end of the offset.
    if (away.x() < -0.5)
        c.rx() -= w / 2;
    else if (away.x() > 0.5)
        c.rx() += w / 2;
    if (away.y() > 0.5)
        c.ry() += h / 2;
    else if (away.y() < -0.5)
        c.ry() -= h / 2;
    p.drawText(QRectF(c.x() - w / 2, c.y() - h / 2, w + 1, h), Qt::AlignCenter, text);
}

}  // namespace

std::size_t pointChartBudget(const QRectF& plot)
{
    // Width plus height, times 8, never under 16384: 800 x 600 gives 11200, so 16384; 2000 x 1500
    // gives 28000.
    const double perimeter = std::max(0.0, plot.width()) + std::max(0.0, plot.height());
    return std::max<std::size_t>(16384, std::size_t(perimeter * 8));
}

PointChartPaintInfo paintPointChart(QPainter& p, const QRectF& rect, const PointSeries3D& series,
                                    const PointChartView& view, bool rotating, int levelHint)
{
    PointChartPaintInfo info;
    // save and restore bracket the clip, font, pens and composition mode changed below, so the
    // caller's painter state comes back as it was.
    p.save();
    p.setClipRect(rect);
    p.fillRect(rect, Qt::black);
    p.setRenderHint(QPainter::Antialiasing, false);
    const PointProjector pr(view, rect, series.bounds());

    std::array<std::vector<double>, 3> labels;
    for (int a = 0; a < 3; ++a)
        labels[std::size_t(a)] = axisLabelValues(pr.range(a), kLabelTarget);

    // Grids at every second label.
    QPen grid(kGrid, 1, Qt::DashLine);
    p.setPen(grid);
    auto line = [&](double x0, double y0, double z0, double x1, double y1, double z1) {
        p.drawLine(pr.projectBox(x0, y0, z0), pr.projectBox(x1, y1, z1));
    };
    for (int a = 0; a < 3; ++a) {
        if (!view.gridVisible[std::size_t(a)])
            continue;
        const auto& values = labels[std::size_t(a)];
        // Only even-indexed label values get grid lines, and each draws two lines across two faces
        // of the box.
        for (std::size_t i = 0; i < values.size(); i += 2) {
            const double t = toBox(values[i], pr.range(a));
            if (a == LeftAxis) {
                line(-0.5, t, 0.5, 0.5, t, 0.5);
                line(-0.5, t, -0.5, -0.5, t, 0.5);
            } else if (a == BottomAxis) {
                line(t, -0.5, 0.5, t, 0.5, 0.5);
                line(t, -0.5, -0.5, t, -0.5, 0.5);
            } else {
                line(-0.5, -0.5, t, 0.5, -0.5, t);
                line(-0.5, -0.5, t, -0.5, 0.5, t);
            }
        }
    }

    // Axis lines: bottom along the front floor edge, left up the front left edge, depth along the
    // right floor edge.
    p.setPen(QPen(kAxis, 1));
    line(-0.5, -0.5, -0.5, 0.5, -0.5, -0.5);
    line(-0.5, -0.5, -0.5, -0.5, 0.5, -0.5);
    line(0.5, -0.5, -0.5, 0.5, -0.5, 0.5);

    QFont font = p.font();
    font.setPixelSize(21);
    p.setFont(font);
    p.setPen(Qt::white);
    for (int a = 0; a < 3; ++a) {
        if (!view.labelsVisible[std::size_t(a)])
            continue;
        for (double v : labels[std::size_t(a)]) {
            const double t = toBox(v, pr.range(a));
            QPointF at, out;
            if (a == BottomAxis) {
                // out is the screen vector from the tick to a point 0.06 further outside the box;
                // drawLabel pushes the text that way.
                at = pr.projectBox(t, -0.5, -0.5);
                out = pr.projectBox(t, -0.56, -0.5) - at;
            } else if (a == LeftAxis) {
                at = pr.projectBox(-0.5, t, -0.5);
                out = pr.projectBox(-0.56, t, -0.5) - at;
            } else {
                at = pr.projectBox(0.5, -0.5, t);
                out = pr.projectBox(0.56, -0.5, t) - at;
            }
            drawLabel(p, at, out, formatAxisLabel(v, a));
        }
    }

    // The series: a line through the drawn points, broken where a point cannot be placed. Past
    // what the pixels can show (more line than a few times the plot's area), a coarser level of
    // the series draws the same shape for less.
    const std::size_t budget = pointChartBudget(rect);
    // Four times the plot area in pixels, at least 4: a 400 x 300 plot allows 480000 pixels of
    // line.
    const double inkLimit = 4 * std::max(1.0, rect.width() * rect.height());
    std::vector<QPolygonF> runs;
    QPolygonF markers;
    // The search starts at levelHint, clamped between the finest level the budget allows and the
    // coarsest level; info.level reports the level used, so a caller can hand it back to start
    // near the last answer.
    const int finest = series.drawLevel(budget);
    bool coarsened = false;
    for (int level = std::clamp(levelHint, finest, std::max(finest, series.levelCount() - 1));;) {
        runs.clear();
        markers.clear();
        info.drawn = 0;
        info.level = level;
        QPolygonF poly;
        double ink = 0;
        series.forEachAtLevel(level, [&](std::size_t, const Point3& pt) {
            QPointF s;
            // A point the projector cannot place ends the current run, so the line breaks there
            // instead of joining across the gap.
            if (!pr.project(pt.x, pt.y, pt.z, s)) {
                if (poly.size() > 0)
                    runs.push_back(std::exchange(poly, QPolygonF()));
                return;
            }
            ++info.drawn;
            if (poly.size() > 0) {
                const QPointF d = s - poly.last();
                // Ink is measured as the Manhattan length of each segment.
                ink += std::fabs(d.x()) + std::fabs(d.y());
            }
            poly << s;
            if (view.pointsVisible)
                markers << s;
        });
        if (poly.size() > 0)
            runs.push_back(std::move(poly));
        // With the line hidden, ink does not matter and the first level tried is kept.
        if (!view.lineVisible)
            break;
        // Too much line moves one level coarser; coarsened then blocks any step back to a finer
        // level, so the loop cannot swing between two levels.
        if (ink > inkLimit && level + 1 < series.levelCount()) {
            ++level;
            coarsened = true;
            continue;
        }
        // A finer level has up to kFan times the points, and about that much more line.
        if (!coarsened && level > finest && ink * double(PointSeries3D::kFan) <= inkLimit) {
            --level;
            continue;
        }
        break;
    }
    if (view.lineVisible) {
        p.setPen(QPen(kLine, 1));
        // A run of one point has no segment, so it is drawn as a single point.
        for (const QPolygonF& r : runs)
            if (r.size() > 1)
                p.drawPolyline(r);
            else
                p.drawPoint(r.first());
    }
    if (view.pointsVisible) {
        p.setPen(Qt::NoPen);
        p.setBrush(kMarker);
        for (const QPointF& m : markers)
            p.drawEllipse(m, 1.5, 1.5);
    }

    if (rotating) {
        // The box outline while the view turns; XOR keeps it visible on any colour.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::NoBrush);
        // For each pair of fixed coordinates one edge is drawn along each axis: the box's twelve
        // edges.
        for (double a : {-0.5, 0.5})
            for (double b : {-0.5, 0.5}) {
                line(-0.5, a, b, 0.5, a, b);
                line(a, -0.5, b, a, 0.5, b);
                line(a, b, -0.5, a, b, 0.5);
            }
    }
    p.restore();
    return info;
}

}  // namespace wmx
