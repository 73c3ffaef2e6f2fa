#include "measure/Trigger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace wmx;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Trigger points found in a series, on one-point pages with the trigger at the page's end: every
// trigger completes its page at once and the trigger re-arms for the next sample.
std::vector<std::int64_t> triggerPoints(TriggerType type, double level, double hysteresis, const std::vector<float>& v)
{
    Trigger t;
    TriggerSettings s;
    s.mode = TriggerMode::Normal;
    s.type = type;
    s.level = level;
    s.hysteresis = hysteresis;
    s.positionPercent = 100;
    t.setSettings(s);
    std::vector<std::int64_t> at;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (t.take(v[i], std::int64_t(i), 1) == Trigger::Event::PageReady)
            at.push_back(t.page()->trigger);
    return at;
}

// A slow triangle between -1 and 1 (period 200) with a +-0.05 zigzag on it: noise that crosses the
// level several times at each slow crossing.
std::vector<float> noisyTriangle(int periods)
{
    std::vector<float> v;
    for (int i = 0; i < periods * 200; ++i) {
        const int p = i % 200;
        const double tri = p < 100 ? -1 + p / 50.0 : 3 - p / 50.0;
        v.push_back(float(tri + ((i % 2) ? 0.05 : -0.05)));
    }
    return v;
}

struct Frames {
    LiveModel model;
    TriggerFeed feed{model};
    std::vector<float> signal;
    std::size_t next = 0;
    int changes = 0;
    Frames() { feed.changed = [this] { ++changes; }; }
    void settings(TriggerMode mode, int position = 20, TriggerType type = TriggerType::Rising, double level = 0.5)
    {
        TriggerSettings s;
        s.mode = mode;
        s.type = type;
        s.level = level;
        s.positionPercent = position;
        feed.setSettings(s);
    }
    // Runs frames up to and including index `last` of the signal (channel 1; channel 2 is a ramp).
    void runTo(std::size_t last)
    {
        for (; next <= last; ++next) {
            const float v[2] = {signal[next], float(next)};
            model.perFrameUpdate(v, 2);
        }
    }
    std::pair<double, double> axis() const { return {model.bottomAxis().minimum(), model.bottomAxis().maximum()}; }
    bool held() const { return model.horizontalHeld(); }
};

// 1 from `at` for `length` points at each start, else 0
std::vector<float> pulses(std::size_t n, std::vector<std::size_t> starts, std::size_t length = 10)
{
    std::vector<float> v(n, 0.0f);
    for (std::size_t s : starts)
        for (std::size_t i = s; i < std::min(n, s + length); ++i)
            v[i] = 1.0f;
    return v;
}

}  // namespace

TEST(Trigger, DecisionsOnSyntheticSeries)
{
    struct Case {
        const char* name;
        TriggerType type;
        double level, hysteresis;
        std::vector<float> series;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"rising edge exactly on the level", TriggerType::Rising, 1, 0, {0, 1, 2, 1, 0, 1}, {1, 5}},
        {"rising: resting on the level is no edge", TriggerType::Rising, 1, 0, {1, 1, 1, 2, 1, 1}, {}},
        {"rising: starting above needs a dip first", TriggerType::Rising, 1, 0, {2, 3, 0, 2}, {3}},
        {"falling edge exactly on the level", TriggerType::Falling, 1, 0, {2, 1, 0, 1, 2, 1}, {1, 5}},
        {"falling ignores rising edges", TriggerType::Falling, 0, 0, {-1, 1, -1, 1}, {2}},
        {"NaN around the level: compared with the last number", TriggerType::Rising, 1, 0,
         {0, kNaN, 2, kNaN, 0, kNaN, kNaN, 1, kNaN}, {2, 7}},
        {"NaN only: nothing", TriggerType::Rising, 0, 0, {kNaN, kNaN, kNaN}, {}},
        {"NaN first, then above: no edge seen", TriggerType::Rising, 0, 0, {kNaN, 2, 3}, {}},
        {"infinities are numbers", TriggerType::Rising, 0, 0, {-kInf, kInf, -kInf, kInf}, {1, 3}},
        {"falling through NaN", TriggerType::Falling, 0, 0, {5, kNaN, kNaN, -5}, {3}},
        {"level: every sample at or above it", TriggerType::Level, 1, 0, {0, 1, 2, 0, 5, kNaN}, {1, 2, 4}},
        {"hysteresis: a dip within it does not prime", TriggerType::Rising, 1, 0.5, {0.8, 1.2, 0.6, 1.1, 0.4, 1.0},
         {5}},
        {"hysteresis: falling needs a rise past it", TriggerType::Falling, 0, 0.5, {0.3, -1, 0.6, 0, 0.2, -0.1}, {3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(triggerPoints(c.type, c.level, c.hysteresis, c.series), c.expected) << c.name;
}

TEST(Trigger, NoiseAroundTheLevelNeedsHysteresis)
{
    const std::vector<float> v = noisyTriangle(10);
    // rising through 0 near p = 50 of each period: once per period with hysteresis
    const auto clean = triggerPoints(TriggerType::Rising, 0, 0.2, v);
    ASSERT_EQ(clean.size(), 10u);
    for (std::size_t k = 0; k < clean.size(); ++k)
        EXPECT_NEAR(double(clean[k] % 200), 50, 3) << k;
    const auto falling = triggerPoints(TriggerType::Falling, 0, 0.2, v);
    EXPECT_EQ(falling.size(), 10u);
    // without it the zigzag triggers several times at each crossing
    EXPECT_GT(triggerPoints(TriggerType::Rising, 0, 0, v).size(), 20u);
}

TEST(Trigger, NormalModeHoldsEachTriggeredPage)
{
    Frames f;
    f.signal = pulses(1000, {40, 75, 200, 600});
    ASSERT_TRUE(f.model.setPointsPerPage(50));
    f.model.setHorizontalMode(HorizontalMode::Panning);
    f.settings(TriggerMode::Normal, 20);  // 10 points before the trigger point, 40 after
    f.runTo(79);
    EXPECT_FALSE(f.held());  // the page after the trigger at 40 is not full yet
    EXPECT_EQ(f.feed.trigger().state(), Trigger::State::Waiting);
    f.runTo(80);
    ASSERT_TRUE(f.held());
    EXPECT_EQ(f.axis(), std::make_pair(30.0, 80.0));
    EXPECT_EQ(f.feed.trigger().page()->trigger, 40);
    EXPECT_EQ(f.feed.trigger().state(), Trigger::State::Triggered);
    // the edge at 75 came while the page was filling; the next one is at 200
    f.runTo(239);
    EXPECT_EQ(f.axis(), std::make_pair(30.0, 80.0));
    EXPECT_EQ(f.model.trace(0).size(), 240u);  // nothing is lost while the page is held
    EXPECT_EQ(f.model.trace(1).size(), 240u);
    f.runTo(240);
    EXPECT_EQ(f.axis(), std::make_pair(190.0, 240.0));
    f.runTo(599);
    EXPECT_EQ(f.axis(), std::make_pair(190.0, 240.0));  // normal mode waits as long as it takes
    f.runTo(999);
    EXPECT_EQ(f.axis(), std::make_pair(590.0, 640.0));
    EXPECT_EQ(f.model.frameCount(), 1000);

    f.settings(TriggerMode::Off);
    EXPECT_FALSE(f.held());
    f.runTo(999);
    f.signal.push_back(0);
    f.runTo(1000);
    EXPECT_EQ(f.axis(), std::make_pair(951.0, 1001.0));  // the panning axis follows again
}

TEST(Trigger, AutoModeRunsFreeWithoutTriggers)
{
    Frames f;
    f.signal = pulses(600, {120, 160});
    ASSERT_TRUE(f.model.setPointsPerPage(50));
    f.settings(TriggerMode::Auto, 50);
    f.runTo(48);
    EXPECT_EQ(f.feed.trigger().state(), Trigger::State::Waiting);
    f.runTo(49);  // a page went by without a trigger
    EXPECT_EQ(f.feed.trigger().state(), Trigger::State::FreeRunning);
    EXPECT_FALSE(f.held());
    EXPECT_TRUE(f.model.bottomAxis().automatic);  // the automatic axis shows everything again
    f.runTo(144);
    EXPECT_FALSE(f.held());
    f.runTo(145);  // trigger at 120, 25 points on each side
    ASSERT_TRUE(f.held());
    EXPECT_EQ(f.axis(), std::make_pair(95.0, 145.0));
    EXPECT_EQ(f.feed.trigger().state(), Trigger::State::Triggered);
    // re-armed at 146: the edge at 160 comes within the page
    f.runTo(185);
    EXPECT_EQ(f.axis(), std::make_pair(135.0, 185.0));
    // nothing for a page after re-arming at 186: free again
    f.runTo(234);
    EXPECT_TRUE(f.held());
    f.runTo(235);
    EXPECT_FALSE(f.held());
    EXPECT_EQ(f.feed.trigger().state(), Trigger::State::FreeRunning);
}

TEST(Trigger, SingleModeHoldsOnePageUntilRearmed)
{
    Frames f;
    f.signal = pulses(800, {100, 200, 300, 500});
    ASSERT_TRUE(f.model.setPointsPerPage(100));
    f.settings(TriggerMode::Single, 10);
    f.runTo(189);
    ASSERT_FALSE(f.held());
    f.runTo(190);
    ASSERT_TRUE(f.held());
    EXPECT_EQ(f.axis(), std::make_pair(90.0, 190.0));
    EXPECT_EQ(f.feed.trigger().state(), Trigger::State::Stopped);
    f.runTo(450);  // later edges change nothing
    EXPECT_EQ(f.axis(), std::make_pair(90.0, 190.0));
    EXPECT_EQ(f.model.trace(0).size(), 451u);
    const int before = f.changes;
    f.feed.rearm();
    EXPECT_GT(f.changes, before);
    EXPECT_EQ(f.feed.trigger().state(), Trigger::State::Triggered);  // armed, the old page still shown
    EXPECT_EQ(f.axis(), std::make_pair(90.0, 190.0));
    f.runTo(589);
    EXPECT_EQ(f.axis(), std::make_pair(90.0, 190.0));
    f.runTo(590);
    EXPECT_EQ(f.axis(), std::make_pair(490.0, 590.0));
    EXPECT_EQ(f.feed.trigger().state(), Trigger::State::Stopped);
}

TEST(Trigger, ClearingTheChartDropsThePage)
{
    for (TriggerMode mode : {TriggerMode::Normal, TriggerMode::Single}) {
        Frames f;
        f.signal = pulses(400, {60, 360});
        f.model.setPointsPerPage(50);
        f.settings(mode, 50);
        f.runTo(100);
        ASSERT_TRUE(f.held());
        f.model.clearChart();
        EXPECT_FALSE(f.held());
        EXPECT_TRUE(f.model.bottomAxis().automatic);
        EXPECT_FALSE(f.feed.trigger().page().has_value());
        f.runTo(399);  // the traces start again from index 0: the edge at 360 is at 259
        if (mode == TriggerMode::Normal) {
            ASSERT_TRUE(f.held());
            EXPECT_EQ(f.axis(), std::make_pair(234.0, 284.0));
        } else {
            EXPECT_FALSE(f.held());  // a finished single shot waits to be re-armed
            EXPECT_EQ(f.feed.trigger().state(), Trigger::State::Stopped);
        }
    }
}

TEST(Trigger, EdgeCasesOfThePage)
{
    // trigger near the start: the page reaches before the first point
    Frames f;
    f.signal = pulses(200, {3});
    f.model.setPointsPerPage(50);
    f.settings(TriggerMode::Normal, 90);
    f.runTo(8);
    ASSERT_TRUE(f.held());
    EXPECT_EQ(f.axis(), std::make_pair(-42.0, 8.0));

    // a channel the frames do not carry never triggers
    Frames g;
    g.signal = pulses(200, {10, 50, 90});
    TriggerSettings s;
    s.mode = TriggerMode::Normal;
    s.channel = 4;
    s.level = 0.5;
    g.feed.setSettings(s);
    g.runTo(199);
    EXPECT_FALSE(g.held());
    EXPECT_EQ(g.feed.trigger().state(), Trigger::State::Waiting);

    // paused frames are not seen
    Frames p;
    p.signal = pulses(200, {10});
    p.model.setPointsPerPage(50);
    p.settings(TriggerMode::Normal, 0);
    p.model.setPaused(true);
    p.runTo(100);
    EXPECT_FALSE(p.held());
    EXPECT_EQ(p.model.trace(0).size(), 0u);
}

TEST(Trigger, HeldAxisOutlastsAxisModeChanges)
{
    LiveModel m;
    m.setHorizontalMode(HorizontalMode::PageRefresh);
    m.holdHorizontal(10, 60);
    const float v[1] = {1};
    for (int i = 0; i < 200; ++i)
        m.perFrameUpdate(v, 1);
    EXPECT_EQ(m.bottomAxis().minimum(), 10.0);
    m.setHorizontalMode(HorizontalMode::Automatic);  // remembered, applied on release
    EXPECT_FALSE(m.bottomAxis().automatic);
    EXPECT_EQ(m.bottomAxis().maximum(), 60.0);
    m.releaseHorizontal();
    EXPECT_TRUE(m.bottomAxis().automatic);

    m.setHorizontalMode(HorizontalMode::PageRefresh);
    m.holdHorizontal(0, 5);
    m.releaseHorizontal();  // the next page starts at the newest frame
    m.perFrameUpdate(v, 1);
    EXPECT_EQ(m.bottomAxis().minimum(), 201.0);
    EXPECT_EQ(m.bottomAxis().maximum(), 301.0);
}
