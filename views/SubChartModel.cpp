/*
 * Keeps the latest bar values and ten traces that each grow by one point per plotted frame, with
 * one run list mapping point indices to frame numbers for all of them, since every frame appends
 * to every trace. update writes both; visible turns an x window into index stretches over the
 * runs, and valueRange and lines read the traces through those stretches. Each change bumps
 * revision.
 */
#include "SubChartModel.h"

#include "display/LiveModel.h"

#include <algorithm>
#include <cmath>

namespace wmx {

SubChartModel::SubChartModel()
{
    // Colours are set before clear, which copies them into the bars.
    for (int n = 1; n <= kPlots; ++n) {
        plots_[std::size_t(n - 1)].title = QStringLiteral("CH%1").arg(n);
        plots_[std::size_t(n - 1)].colour = kChannelColours[std::size_t(n - 1)];
    }
    clear();
}

void SubChartModel::update(std::int32_t frameCount, const std::array<float, kPlots>& values, Pauses pauses)
{
    // A full pause returns before the revision bump, so nothing changes at all.
    if (pauses.all)
        return;
    ++revision_;
    if (!pauses.bars)
        for (std::size_t i = 0; i < bars_.size() && i < values.size(); ++i)
            bars_[i].value = double(values[i]);
    if (pauses.plots)
        return;
    // After frame 50 the window trails the newest frame: frame 120 shows 70 to 120.
    if (frameCount > 50)
        for (Plot& p : plots_)
            p.xMin = double(frameCount) - 50;
    const std::size_t i = pointCount();
    // A point extends the last run only if its frame equals the run's start plus its offset.
    // Example: run {index 0, x 10} holding 5 points expects frame 15; frame 20 starts run {5, 20}.
    if (runs_.empty() || runs_.back().x + std::int64_t(i - runs_.back().index) != frameCount)
        runs_.push_back({i, frameCount});
    for (std::size_t n = 0; n < plots_.size(); ++n)
        plots_[n].trace.append(values[n], frameCount);
}

void SubChartModel::clear()
{
    bars_.clear();
    for (int n = 1; n <= kPlots; ++n)
        bars_.push_back({0.0, QStringLiteral("CH%1").arg(n), plots_[std::size_t(n - 1)].colour});
    for (Plot& p : plots_) {
        p.trace.clear();
        p.xMin = 0;
        p.yMin = 0;
        p.ySpan = 0;
    }
    runs_.clear();
    // Frees the run list's memory as well as emptying it.
    runs_.shrink_to_fit();
    ++revision_;
}

void SubChartModel::toggleMarks()
{
    marksVisible_ = !marksVisible_;
    ++revision_;
}

void SubChartModel::setTitle(int n, const QString& t)
{
    plots_[std::size_t(n - 1)].title = t;
    ++revision_;
}

// Bars keep the colour copied at the last clear.
void SubChartModel::setColour(int n, std::uint32_t rgb)
{
    plots_[std::size_t(n - 1)].colour = rgb;
    ++revision_;
}

std::vector<SubChartModel::Stretch> SubChartModel::visible(double x0, double x1) const
{
    std::vector<Stretch> out;
    if (!(x0 <= x1))
        return out;
    const std::size_t count = pointCount();
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const std::size_t first = runs_[r].index;
        const std::size_t end = r + 1 < runs_.size() ? runs_[r + 1].index : count;
        if (end <= first)
            continue;
        const double xs = double(runs_[r].x);
        const double len = double(end - first);
        // Converts the window to offsets within the run, clamped to its length: run at x 10 with 5
        // points and window 12.5 to 13 give offsets 3 to 3, the point at x 13.
        const double lo = std::max(0.0, std::ceil(x0 - xs));
        const double hi = std::min(len - 1, std::floor(x1 - xs));
        if (lo > hi)
            continue;
        out.push_back({first + std::size_t(lo), first + std::size_t(hi) + 1, runs_[r].x + std::int64_t(lo)});
    }
    return out;
}

ValueRange SubChartModel::valueRange(int n, double x0, double x1) const
{
    const Trace& t = plot(n).trace;
    ValueRange r = ValueRange::none();
    for (const Stretch& s : visible(x0, x1))
        r.merge(t.range(s.first, s.last));
    return r;
}

std::vector<std::vector<SubChartModel::Vertex>> SubChartModel::lines(int n, double x0, double x1,
                                                                     int columns) const
{
    std::vector<std::vector<Vertex>> out;
    if (columns <= 0)
        return out;
    const Trace& t = plot(n).trace;
    const double w = (x1 - x0) / columns;  // frames per column
    // A new inner vector follows only a non-empty one, so repeated breaks add no empty lines.
    auto breakLine = [&out] {
        if (!out.empty() && !out.back().empty())
            out.emplace_back();
    };
    for (const Stretch& s : visible(x0, x1)) {
        out.emplace_back();
        if (w <= 1) {
            for (std::size_t i = s.first; i < s.last; ++i) {
                const float v = t.at(i);
                if (std::isfinite(v))
                    out.back().push_back({double(s.x + std::int64_t(i - s.first)), v, v});
                else
                    breakLine();
            }
        } else {
            for (std::size_t i = s.first; i < s.last;) {
                const double x = double(s.x + std::int64_t(i - s.first));
                // Takes points up to the column's right edge, at least one. Example: x0 0, 2.5
                // frames per column, point at x 3: column 1 ends at 5, so frames 3 and 4 become
                // one vertex at x 3.5.
                const double column = std::floor((x - x0) / w);
                const double boundary = x0 + (column + 1) * w;
                std::size_t j = i + std::size_t(std::max(1.0, std::ceil(boundary - x)));
                j = std::min(j, s.last);
                const ValueRange r = t.range(i, j);
                if (r.empty())
                    breakLine();
                else
                    out.back().push_back({(x + double(s.x + std::int64_t(j - 1 - s.first))) / 2, r.lo, r.hi});
                i = j;
            }
        }
        // Each stretch starts its own line, so gaps between stretches stay unjoined; a trailing
        // empty line is dropped.
        if (out.back().empty())
            out.pop_back();
    }
    return out;
}

int roundHalfEven(int numerator, int denominator)
{
    if (numerator <= 0 || denominator <= 0)
        return 0;
    const int q = numerator / denominator;
    const int twiceRest = 2 * (numerator % denominator);
    // Exactly half rounds to the even quotient: 7/2 gives 4, 5/2 gives 2.
    if (twiceRest > denominator || (twiceRest == denominator && (q & 1)))
        return q + 1;
    return q;
}

SubPlotLayout subPlotLayout(int width, int height)
{
    // Width 303 gives left 151 and right 152; width 301 gives 150 and 150.
    return {roundHalfEven(height, 5), std::max(0, width) / 2, roundHalfEven(width, 2)};
}

}  // namespace wmx
