#pragma once
// Data of the channel-independent view: ten bars of the latest values and ten small plots, one per
// channel, that keep every point since the last clear. A frame costs O(1): ten bar values, ten
// axis minimums and ten appends to min/max-indexed traces. Drawing asks for one plot's points in an
// x window reduced to pixel columns, so its cost follows the width, not the point count.
#include "display/Trace.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace wmx {

class SubChartModel {
public:
    static constexpr int kPlots = 10;
    static constexpr double kXSpan = 50;  // frames shown by each plot

    struct Bar {
        double value = 0;
        QString label;
        std::uint32_t colour = 0;  // 0xRRGGBB
    };

    struct Plot {
        QString title;
        std::uint32_t colour = 0;
        Trace trace;
        double xMin = 0, xSpan = kXSpan;
        double yMin = 0, ySpan = 0;  // as the last clear set them; the drawn range follows the data
    };

    // The pause items as the window's menu holds them.
    struct Pauses {
        bool all = false;     // nothing changes
        bool plots = false;   // bars still follow
        bool bars = false;    // plots still follow
    };

    SubChartModel();

    // One plotted frame: `frameCount` is the frame's number, `values` the latest value of every
    // channel. All ten plots get a point, whatever the frame carried.
    void update(std::int32_t frameCount, const std::array<float, kPlots>& values, Pauses pauses);
    // Ten bars at 0 labelled "CH1" ... "CH10" in the plots' colours; empty plots showing 0 ... 50.
    void clear();

    const std::vector<Bar>& bars() const { return bars_; }
    bool marksVisible() const { return marksVisible_; }
    void toggleMarks();

    const Plot& plot(int n) const { return plots_[std::size_t(n - 1)]; }  // n from 1
    QString title(int n) const { return plot(n).title; }
    void setTitle(int n, const QString& t);
    void setColour(int n, std::uint32_t rgb);
    std::size_t pointCount() const { return plots_[0].trace.size(); }

    // Index ranges [first, last) of the points whose x lies in [x0, x1], one per stretch of
    // consecutive frame numbers (frames skipped while closed or paused start a new stretch).
    struct Stretch {
        std::size_t first, last;
        std::int64_t x;  // x of point `first`
    };
    std::vector<Stretch> visible(double x0, double x1) const;

    // Finite value range of plot n's points with x in [x0, x1]; empty when there are none.
    ValueRange valueRange(int n, double x0, double x1) const;

    // Plot n's points with x in [x0, x1] for drawing `columns` pixel columns wide: the points
    // themselves while they are fewer than the columns, else one min/max pair per column.
    // Each inner vector is one unbroken line; a non-finite value breaks it.
    struct Vertex {
        double x;
        float lo, hi;
    };
    std::vector<std::vector<Vertex>> lines(int n, double x0, double x1, int columns) const;

    std::uint64_t revision() const { return revision_; }

private:
    struct Run {
        std::size_t index;
        std::int64_t x;
    };
    std::vector<Bar> bars_;
    std::array<Plot, kPlots> plots_;
    std::vector<Run> runs_;  // x of the points, as runs of consecutive frame numbers
    bool marksVisible_ = false;
    std::uint64_t revision_ = 0;
};

// Layout of the plot panel: five rows of two plots.
struct SubPlotLayout {
    int rowHeight;   // height / 5, halves to even
    int leftWidth;   // width / 2, truncated
    int rightWidth;  // width / 2, halves to even
};
SubPlotLayout subPlotLayout(int width, int height);

// Nearest integer, halves to the even neighbour (for quotients of integers by small divisors).
int roundHalfEven(int numerator, int denominator);

}  // namespace wmx
