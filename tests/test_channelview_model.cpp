// The channel-independent view's data: per-frame feed, pauses, clear, visible windows, the
// min/max reduction used for drawing, and the plot panel layout rule.
#include "display/LiveModel.h"
#include "views/SubChartModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace wmx;

namespace {

// Channel k gets base + k/10, so base 60 gives 60.0, 60.1 and so on up to 60.9.
std::array<float, 10> valuesOf(float base)
{
    std::array<float, 10> v{};
    for (int k = 0; k < 10; ++k)
        v[std::size_t(k)] = base + float(k) / 10;
    return v;
}

// Feeds frames from..to inclusive, giving frame f the values valuesOf(f); with the default Pauses
// nothing is paused.
void feed(SubChartModel& m, int from, int to, SubChartModel::Pauses p = {})
{
    for (int f = from; f <= to; ++f)
        m.update(f, valuesOf(float(f)), p);
}

}  // namespace

TEST(SubChartModel, FiftyFrameWindowMovesWithTheFrameCount)
{
    SubChartModel m;
    struct Check {
        int frame;
        double xMin;
    };
    // The window's low edge is 0 up to frame 50 and frame-50 after that, for example 70 at frame
    // 120.
    const Check checks[] = {{1, 0}, {50, 0}, {51, 1}, {52, 2}, {120, 70}};
    int fed = 0;
    for (const Check& c : checks) {
        // Only the frames since the previous check are fed, so the trace grows without repeating a
        // frame.
        feed(m, fed + 1, c.frame);
        fed = c.frame;
        for (int n = 1; n <= 10; ++n) {
            EXPECT_EQ(m.plot(n).xMin, c.xMin) << "frame " << c.frame << " plot " << n;
            EXPECT_EQ(m.plot(n).xSpan, 50);
            // The trace keeps every frame, not just the 50 in the window.
            ASSERT_EQ(m.plot(n).trace.size(), std::size_t(c.frame));
            EXPECT_EQ(m.plot(n).trace.at(std::size_t(c.frame - 1)), valuesOf(float(c.frame))[std::size_t(n - 1)]);
        }
    }
    // every point stays: the first one is still there at frame 120
    EXPECT_EQ(m.plot(3).trace.at(0), valuesOf(1)[2]);
}

TEST(SubChartModel, PauseItems)
{
    struct Case {
        const char* name;
        SubChartModel::Pauses pauses;
        bool barsMove, plotsMove;
    };
    // Judging by the cases, the first Pauses field stops everything whatever the other two say,
    // the second stops the plots, and the third stops the bars.
    const Case cases[] = {
        {"none", {false, false, false}, true, true},
        {"bars paused", {false, false, true}, false, true},
        {"plots paused", {false, true, false}, true, false},
        {"all paused", {true, false, false}, false, false},
        {"all paused whatever the others say", {true, true, true}, false, false},
        {"bars and plots paused", {false, true, true}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubChartModel m;
        feed(m, 1, 60);
        // After 60 frames xMin is 10, the value a paused plot must keep.
        const auto before = m.plot(1).xMin;
        m.update(61, valuesOf(500), c.pauses);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(m.bars()[std::size_t(i)].value, double(valuesOf(c.barsMove ? 500 : 60)[std::size_t(i)]));
        for (int n = 1; n <= 10; ++n) {
            EXPECT_EQ(m.plot(n).trace.size(), c.plotsMove ? 61u : 60u);
            // Plots that move put frame 61 in the window, so xMin = 61-50 = 11.
            EXPECT_EQ(m.plot(n).xMin, c.plotsMove ? 11 : before);
        }
    }
}

TEST(SubChartModel, ClearLeavesTenZeroBarsAndEmptyPlots)
{
    SubChartModel m;
    // A colour set for plot 2 belongs to bar index 1 and survives the clear; the other bars keep
    // their kChannelColours.
    m.setColour(2, 0x123456);
    feed(m, 1, 500);
    m.clear();
    ASSERT_EQ(m.bars().size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const auto& b = m.bars()[std::size_t(i)];
        EXPECT_EQ(b.value, 0);
        EXPECT_EQ(b.label, QStringLiteral("CH%1").arg(i + 1));
        EXPECT_EQ(b.colour, i == 1 ? 0x123456u : kChannelColours[std::size_t(i)]);
    }
    for (int n = 1; n <= 10; ++n) {
        const auto& p = m.plot(n);
        EXPECT_EQ(p.trace.size(), 0u);
        EXPECT_EQ(p.xMin, 0);
        EXPECT_EQ(p.xSpan, 50);
        EXPECT_EQ(p.yMin, 0);
        EXPECT_EQ(p.ySpan, 0);
        // With no points left, the value range over any window is empty.
        EXPECT_TRUE(m.valueRange(n, 0, 1e9).empty());
    }
    // the frame numbering goes on from the main chart's count
    m.update(501, valuesOf(7), {});
    // The first frame after the clear is 501, so xMin = 501-50 = 451 and not 0.
    EXPECT_EQ(m.plot(1).xMin, 451);
    const auto s = m.visible(451, 501);
    ASSERT_EQ(s.size(), 1u);
    // A stretch covers point indices [first, last) and starts at frame x, so this one holds point
    // 0 at frame 501.
    EXPECT_EQ(s[0].first, 0u);
    EXPECT_EQ(s[0].last, 1u);
    EXPECT_EQ(s[0].x, 501);
}

// Frames skipped (view closed or plots paused) and a restarted frame count leave the points in
// stretches; what a window shows must match a plain scan of (x, value) pairs.
TEST(SubChartModel, VisibleWindowsMatchAPlainScan)
{
    SubChartModel m;
    // Points are kept in the order they are fed, so points[i] is the model's point i.
    std::vector<std::pair<int, float>> points;  // (x, value of CH2)
    auto add = [&](int from, int to) {
        for (int f = from; f <= to; ++f) {
            const auto v = valuesOf(float(std::sin(f * 0.37) * 100));
            m.update(f, v, {});
            points.push_back({f, v[1]});
        }
    };
    add(1, 30);
    add(41, 100);  // closed for ten frames
    // Frames 3 to 20 followed by frame 21 form one run, 3..21, which sits after the run 41..100.
    add(3, 20);    // frame counter restarted without a clear
    add(21, 21);

    struct Window {
        double x0, x1;
        std::size_t stretches;
    };
    // [20, 60] meets 20..30, 41..60 and 20..21 of the restarted run, giving three stretches. [15,
    // 15] hits frame 15 twice, once in the first run and once in the restarted one. [-10, 2] meets
    // only frames 1 and 2, because the restarted run begins at 3.
    const Window windows[] = {{45, 95, 1}, {20, 60, 3}, {0, 50, 3}, {31, 40, 0}, {101, 151, 0},
                              {30.5, 41.5, 1}, {15, 15, 2}, {25, 25, 1}, {-10, 2, 1}};
    for (const Window& w : windows) {
        SCOPED_TRACE(testing::Message() << "[" << w.x0 << ", " << w.x1 << "]");
        // The range starts empty, as (INF, -INF), and grows with each point found inside the
        // window.
        ValueRange expect{INFINITY, -INFINITY};
        std::size_t count = 0;
        for (const auto& [x, v] : points)
            if (x >= w.x0 && x <= w.x1) {
                expect.merge({v, v});
                ++count;
            }
        const auto stretches = m.visible(w.x0, w.x1);
        EXPECT_EQ(stretches.size(), w.stretches);
        std::size_t seen = 0;
        for (const auto& s : stretches) {
            for (std::size_t i = s.first; i < s.last; ++i) {
                // Inside a stretch the frames run on one by one from s.x, and each of them lies in
                // the window.
                EXPECT_EQ(points[i].first, s.x + std::int64_t(i - s.first));
                EXPECT_GE(points[i].first, w.x0);
                EXPECT_LE(points[i].first, w.x1);
            }
            seen += s.last - s.first;
        }
        // The stretches together hold exactly as many points as the plain scan finds, so none is
        // missed or repeated.
        EXPECT_EQ(seen, count);
        // Channel 2's range is checked because points records v[1], CH2's value.
        const ValueRange r = m.valueRange(2, w.x0, w.x1);
        EXPECT_EQ(r.empty(), count == 0);
        if (count) {
            EXPECT_EQ(r.lo, expect.lo);
            EXPECT_EQ(r.hi, expect.hi);
        }
    }
}

TEST(SubChartModel, LinesAreThePointsWhenFewAndColumnExtremesWhenMany)
{
    SubChartModel m;
    const int frames = 100000;
    std::vector<float> ch5;
    for (int f = 1; f <= frames; ++f) {
        auto v = valuesOf(0);
        // CH5 gets a slow sine plus a term that varies from frame to frame, so each column's
        // extremes differ.
        v[4] = float(std::sin(f * 0.001) * 50 + ((f * 7919) % 97) - 48);
        ch5.push_back(v[4]);
        m.update(f, v, {});
    }
    // the usual case: 50 frames over hundreds of pixels, the points themselves
    {
        // 51 frames spread over 390 columns is fewer than one frame per column, so one line comes
        // back with one vertex per point.
        const auto lines = m.lines(5, frames - 50, frames, 390);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0].size(), 51u);
        for (std::size_t i = 0; i < 51; ++i) {
            EXPECT_EQ(lines[0][i].x, frames - 50 + int(i));
            // Frame frames-50+i sits at index frames-51+i, because frame 1 is stored at index 0.
            EXPECT_EQ(lines[0][i].lo, ch5[std::size_t(frames - 51) + i]);
            EXPECT_EQ(lines[0][i].hi, lines[0][i].lo);
        }
    }
    // many frames per column: each vertex is the min/max of the points its column covers
    const int columns = 300;
    const double x0 = 1, x1 = frames;
    const auto lines = m.lines(5, x0, x1, columns);
    ASSERT_EQ(lines.size(), 1u);
    // 300 columns over 1..100000 make each column about 333.3 frames wide. The last frame lands
    // exactly on column 300, so there can be columns+1 vertices.
    EXPECT_LE(lines[0].size(), std::size_t(columns) + 1);
    const double w = (x1 - x0) / columns;
    std::size_t covered = 0;
    for (const auto& v : lines[0]) {
        // Each vertex's column is recomputed from its x, and a plain scan of that column's frames
        // must give its lo and hi.
        const int column = int(std::floor((v.x - x0) / w));
        float lo = INFINITY, hi = -INFINITY;
        for (int f = 1; f <= frames; ++f)
            if (int(std::floor((f - x0) / w)) == column) {
                lo = std::min(lo, ch5[std::size_t(f - 1)]);
                hi = std::max(hi, ch5[std::size_t(f - 1)]);
                ++covered;
            }
        EXPECT_EQ(v.lo, lo) << "column " << column;
        EXPECT_EQ(v.hi, hi) << "column " << column;
    }
    EXPECT_EQ(covered, std::size_t(frames));  // no point left out, none counted twice
}

TEST(SubChartModel, NonFiniteValuesBreakTheLine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    SubChartModel m;
    // The NaN at frame 3 and the infinity at frame 6 split the points into the lines [1, 2], [4,
    // 5] and [7].
    const float ch1[] = {1, 2, nan, 4, 5, inf, 7};
    for (int f = 1; f <= 7; ++f) {
        auto v = valuesOf(0);
        v[0] = ch1[f - 1];
        m.update(f, v, {});
    }
    const auto lines = m.lines(1, 0, 50, 400);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[1].size(), 2u);
    EXPECT_EQ(lines[2].size(), 1u);
    EXPECT_EQ(lines[2][0].x, 7);
    const ValueRange r = m.valueRange(1, 0, 50);
    // Non-finite values are left out of the value range, so it spans 1 to 7.
    EXPECT_EQ(r.lo, 1);
    EXPECT_EQ(r.hi, 7);
}

TEST(SubPlotLayout, HalvesRoundToEven)
{
    struct Case {
        int width, height;
        SubPlotLayout expect;
    };
    // Row height is height/5 and the right width is width/2, with halves rounded to even. In these
    // cases the left width is width/2 with the fraction dropped, so 785 gives 392 and 392, one
    // pixel short of the width.
    const Case cases[] = {
        {787, 403, {81, 393, 394}},  // 80.6 -> 81; 393.5 -> 394
        {785, 405, {81, 392, 392}},  // 392.5 -> 392
        {786, 402, {80, 393, 393}},  // 80.4 -> 80
        {784, 346, {69, 392, 392}},  // the window as it opens
        {789, 404, {81, 394, 394}},  // 394.5 -> 394; 80.8 -> 81
        {3, 7, {1, 1, 2}},           // 1.5 -> 2
        {1, 8, {2, 0, 0}},           // 0.5 -> 0; 1.6 -> 2
        {0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const SubPlotLayout l = subPlotLayout(c.width, c.height);
        EXPECT_EQ(l.rowHeight, c.expect.rowHeight) << c.width << "x" << c.height;
        EXPECT_EQ(l.leftWidth, c.expect.leftWidth) << c.width << "x" << c.height;
        EXPECT_EQ(l.rightWidth, c.expect.rightWidth) << c.width << "x" << c.height;
    }
}
