#pragma once
// Paints the 3D point chart onto any QPainter (a widget, an image): black background, dashed
// grids on the back wall, floor and left wall, axis labels, the series as a line and markers.
// The series is reduced to what the pixels can show, so a repaint costs about the same at ten
// thousand points and at ten million.
#include "views/PointChartView.h"
#include "views/PointSeries3D.h"

class QPainter;

namespace wmx {

struct PointChartPaintInfo {
    std::size_t drawn = 0;  // series points drawn
    int level = -1;         // -1: every point, otherwise the reduction level
};

// How many series points a plot of this size draws at most.
std::size_t pointChartBudget(const QRectF& plot);

// `levelHint`: the level the previous repaint ended on, where the search for the level starts.
PointChartPaintInfo paintPointChart(QPainter& p, const QRectF& rect, const PointSeries3D& series,
                                    const PointChartView& view, bool rotating, int levelHint = -1);

}  // namespace wmx
