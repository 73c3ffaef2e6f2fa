/*
 * Checks the live model's bottom axis in panning and page-refresh modes, how each frame is taken
 * or dropped under pause, clearing and hidden readouts, the text a readout shows for a float, and
 * the tick values an axis gets. The model tests drive a LiveModel only through perFrameUpdate and
 * its setters, then read the axis, the traces and the value arrays. The last two tests call
 * formatReadout and tickValues directly on tables of inputs.
 */
#include "display/Axis.h"
#include "display/LiveModel.h"
#include "display/ReadoutFormat.h"

#include <gtest/gtest.h>

#include <limits>

using namespace wmx;

namespace {
// Feeds n identical frames holding 1 … 10; channels says how many of those values the model is
// given.
void frames(LiveModel& m, int n, int channels = 10)
{
    float v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < n; ++i)
        m.perFrameUpdate(v, channels);
}
}  // namespace

TEST(HorizontalAxis, Panning)
{
    LiveModel m;
    m.setHorizontalMode(HorizontalMode::Panning);
    frames(m, 30);
    EXPECT_EQ(m.bottomAxis().minimum(), 0);
    EXPECT_EQ(m.bottomAxis().maximum(), 30);
    frames(m, 220);
    // With the default width the axis shows the last 100 frames, so 250 frames give 150 … 250.
    EXPECT_EQ(m.bottomAxis().minimum(), 150);
    EXPECT_EQ(m.bottomAxis().maximum(), 250);
    // counter reset: the maximum is refused once, the minimum drops to 0
    m.resetFrameCount();
    frames(m, 1);
    EXPECT_EQ(m.bottomAxis().minimum(), 0);
    EXPECT_EQ(m.bottomAxis().maximum(), 250);
    frames(m, 1);
    EXPECT_EQ(m.bottomAxis().maximum(), 2);
    // This is 250 points from before the reset plus 2 after it.
    EXPECT_EQ(m.traces()[0].size(), 252u);  // points keep their positions

    LiveModel p;
    p.setHorizontalMode(HorizontalMode::Panning);
    p.setPointsPerPage(50);
    frames(p, 50);
    EXPECT_EQ(p.bottomAxis().minimum(), 0);
    EXPECT_EQ(p.bottomAxis().maximum(), 50);
    frames(p, 1);
    // With 50 per page, the 51st frame moves the window one step to 1 … 51.
    EXPECT_EQ(p.bottomAxis().minimum(), 1);
    EXPECT_EQ(p.bottomAxis().maximum(), 51);
}

TEST(HorizontalAxis, PageRefresh)
{
    LiveModel m;
    m.setHorizontalMode(HorizontalMode::PageRefresh);
    frames(m, 1);
    // The first frame opens a page 1 … 101, reaching 100 frames past it.
    EXPECT_EQ(m.bottomAxis().minimum(), 1);
    EXPECT_EQ(m.bottomAxis().maximum(), 101);
    frames(m, 100);  // frame 101 fills the page
    EXPECT_EQ(m.bottomAxis().maximum(), 101);
    EXPECT_FALSE(m.pageStarted());
    frames(m, 1);
    // Frame 102 starts the next page, 102 … 202.
    EXPECT_EQ(m.bottomAxis().minimum(), 102);
    EXPECT_EQ(m.bottomAxis().maximum(), 202);
    // points per page changes at the next page
    m.setPointsPerPage(50);
    frames(m, 1);
    EXPECT_EQ(m.bottomAxis().maximum(), 202);

    // clear mid-page: frame 1 only ends the old page, frame 2 opens 2..102
    LiveModel c;
    c.setHorizontalMode(HorizontalMode::PageRefresh);
    frames(c, 10);
    c.clearChart();
    EXPECT_EQ(c.bottomAxis().minimum(), 0);
    EXPECT_EQ(c.bottomAxis().maximum(), 0);
    EXPECT_TRUE(c.pageStarted());
    frames(c, 1);
    EXPECT_FALSE(c.pageStarted());
    frames(c, 1);
    EXPECT_EQ(c.bottomAxis().minimum(), 2);
    EXPECT_EQ(c.bottomAxis().maximum(), 102);
}

TEST(PerFrameUpdate, ChannelsPauseAndClear)
{
    LiveModel m;
    float three[3] = {0.5f, -1, 2};
    // Three values reach only traces 0 … 2, and the first point is labelled with frame number 1.
    m.perFrameUpdate(three, 3);
    EXPECT_EQ(m.traces()[2].size(), 1u);
    EXPECT_EQ(m.traces()[3].size(), 0u);
    EXPECT_EQ(m.channelValues()[1], -1.0f);
    EXPECT_EQ(m.traces()[0].labelAt(0), 1);

    m.setPaused(true);
    float one[1] = {9};
    // While the model is paused, the frame is neither counted nor stored in channelValues.
    m.perFrameUpdate(one, 1);
    EXPECT_EQ(m.frameCount(), 1);
    EXPECT_EQ(m.channelValues()[0], 0.5f);
    m.setPaused(false);

    m.setClearingChart(true);  // counted but not plotted
    m.perFrameUpdate(one, 1);
    EXPECT_EQ(m.frameCount(), 2);
    EXPECT_EQ(m.traces()[0].size(), 1u);
    m.setClearingChart(false);

    m.setReadoutsHidden(true);
    m.perFrameUpdate(one, 1);
    // With readouts hidden, readoutValues keeps the last shown value 0.5 while channelValues takes
    // 9.
    EXPECT_EQ(m.readoutValues()[0], 0.5f);
    EXPECT_EQ(m.channelValues()[0], 9.0f);

    // clear in automatic mode leaves the axis automatic and keeps ChannelValues
    m.clearChart();
    EXPECT_TRUE(m.bottomAxis().automatic);
    EXPECT_EQ(m.frameCount(), 0);
    EXPECT_EQ(m.traces()[0].size(), 0u);
    EXPECT_EQ(m.channelValues()[0], 9.0f);
    EXPECT_EQ(m.readoutValues()[0], 0.0f);

    // twelve values: only ten channels
    float twelve[12] = {};
    m.perFrameUpdate(twelve, 12);
    EXPECT_EQ(m.traces()[9].size(), 1u);
}

TEST(ReadoutFormat, Table)
{
    // NaN and the infinities get fixed mixed-case texts. The table also shows three mantissa
    // decimals with a one-digit exponent (1.235E6) and two with a two-digit exponent (3.40E38),
    // and that -2.5e-7 shows as 0.000 without a sign.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct {
        float v;
        const char* text;
    } cases[] = {
        {0, "0.000"},       {1.5f, "1.500"},     {-10, "-10.000"},  {123.456f, "123.456"},
        {12345.6f, "12345.6"}, {999999, "999999"}, {1234567, "1.235E6"}, {-2.5e-7f, "0.000"},
        {nan, "nAn"},       {inf, "InF"},        {-inf, "-InF"},    {3.4e38f, "3.40E38"},
        // a mantissa that rounds up to 10 moves to the next power, keeping the sign on the display
        {-9999999, "-1.000E7"}, {9999999, "1.000E7"}, {-999999.5f, "-1.000E6"}, {9.9999e9f, "1.00E10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatReadout(c.v), c.text) << c.v;
}

TEST(AxisTicks, EndEvenWhenTheStepIsBelowTheValuesResolution)
{
    struct {
        double lo, hi, step;
        std::size_t count;  // 0: only checked to end, rising, within the range
    } cases[] = {
        {0, 1, 0.2, 6},
        {-5, 5, 2, 5},
        {0.05, 0.95, 0.2, 4},
        {1000 - 2.85e-12, 1000 + 2.85e-12, 5e-14, 0},  // a deep zoom around 1000
        {3e15 - 1, 3e15 + 1, 0.2, 0},                  // a flat trace near 3e15, ±1
        {1e300, 1e300, 1e-300, 0},
        {0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<double> t = tickValues(c.lo, c.hi, c.step);
        if (c.count) {
            EXPECT_EQ(t.size(), c.count) << c.lo;
        }
        EXPECT_LE(t.size(), 1000u);
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Slack of a billionth of a step allows for rounding in the tick arithmetic.
            EXPECT_GE(t[i], c.lo - c.step * 1e-9);
            EXPECT_LE(t[i], c.hi + c.step * 1e-9);
            if (i) {
                EXPECT_GT(t[i], t[i - 1]);
            }
        }
    }
}
