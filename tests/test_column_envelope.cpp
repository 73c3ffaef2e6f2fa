#include "display/ColumnEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace wmx;

namespace {

// A signal with steps, spikes, NaN gaps and infinities, so that wrong block edges show.
float sample(std::mt19937& rng, std::size_t i)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    if (i % 4099 < 70)
        return nan;  // a gap longer than a block
    if (i % 7919 == 0)
        return inf;
    if (i % 6007 == 0)
        return -inf;
    const float step = (i / 5000) % 2 ? 400.0f : -400.0f;  // steps larger than the noise
    return step + float(rng() % 1000) / 10.0f + (i % 3001 == 0 ? 500.0f : 0.0f);
}

void grow(Trace& t, std::mt19937& rng, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        t.append(sample(rng, t.size()), std::int32_t(t.size()));
}

std::vector<ColumnBar> freshBars(const Trace& t, double lo, double hi, int width)
{
    ColumnEnvelope e;
    std::vector<ColumnBar> out;
    e.bars(t, lo, hi, width, out);
    return out;
}

void expectSameBars(const std::vector<ColumnBar>& a, const std::vector<ColumnBar>& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].column, b[i].column) << what << " bar " << i;
        ASSERT_EQ(a[i].values.lo, b[i].values.lo) << what << " column " << a[i].column;
        ASSERT_EQ(a[i].values.hi, b[i].values.hi) << what << " column " << a[i].column;
    }
}

}  // namespace

// The kept blocks must give exactly what working every block out anew gives, however the view and
// the trace moved between two paints: the trace growing under an automatic axis (the live case),
// a panning view, jumps left and right, a zoom that changes the block size, and the trace
// cleared and filled again (longer than before, so only the clear tells the old blocks are gone).
TEST(ColumnEnvelope, KeptBlocksGiveWhatAFreshReadGives)
{
    std::mt19937 rng(11);
    Trace t;
    ColumnEnvelope kept;
    std::vector<ColumnBar> bars;
    const int width = 700;
    grow(t, rng, 50000);
    auto check = [&](double lo, double hi, const char* what) {
        kept.bars(t, lo, hi, width, bars);
        expectSameBars(bars, freshBars(t, lo, hi, width), what);
    };
    for (int refresh = 0; refresh < 60; ++refresh) {  // live: a few frames, some refreshes none
        grow(t, rng, std::size_t(refresh % 4 == 0 ? 0 : 1 + rng() % 700));
        check(0, double(t.size()), "automatic axis");
    }
    for (int refresh = 0; refresh < 40; ++refresh) {  // the last 30 000 points, sliding
        grow(t, rng, 1 + rng() % 3000);
        check(double(t.size()) - 30000, double(t.size()), "panning");
    }
    check(1000, 40000, "jump left");
    check(1000, 40000, "same view again");
    check(80000, 150000, "jump right, past the end");
    check(5000, 9000, "zoomed in (few points a column)");
    check(0, 4.0e6, "zoomed out far");
    check(0, 150000, "before the clear");
    t.clear();
    grow(t, rng, 160000);
    check(0, 150000, "cleared and filled again, same view");
    for (int refresh = 0; refresh < 20; ++refresh) {
        grow(t, rng, 1 + rng() % 400);
        check(0, double(t.size()), "growing after the clear");
    }
}

// Nothing lost, nothing made up, steps joined: every finite point lies in the bar of a column at
// most a quarter column from its own, every bar end is a value of some point of its column or of
// the column before, and neighbouring bars touch, for a table of point counts per column across
// the block sizes.
TEST(ColumnEnvelope, BarsHoldEveryPointAndOnlyTheirPoints)
{
    std::mt19937 rng(5);
    Trace t;
    grow(t, rng, 300000);
    const int width = 500;
    for (const double perPx : {3.0, 31.0, 32.0, 100.0, 600.0, 599.5}) {
        SCOPED_TRACE(perPx);
        const double lo = 1234.5, hi = lo + perPx * width;
        const std::vector<ColumnBar> bars = freshBars(t, lo, hi, width);
        std::vector<const ColumnBar*> at(std::size_t(width) + 1, nullptr);
        for (const ColumnBar& b : bars)
            at[std::size_t(b.column)] = &b;
        const double slack = perPx >= ColumnEnvelope::kMinPointsPerColumn ? perPx / 4 : 0.0;
        auto columnOf = [&](double i) { return (i - lo) / perPx; };
        const std::size_t from = std::size_t(std::max(0.0, lo - perPx / 2 + slack + 1));
        const std::size_t to = std::min<std::size_t>(t.size(), std::size_t(hi + perPx / 2 - slack - 1));
        for (std::size_t i = from; i < to; i += 7) {
            const float v = t.at(i);
            if (!std::isfinite(v))
                continue;
            bool inSomeBar = false;
            const double c = columnOf(double(i));
            for (int k = int(std::floor(c - 0.5 - 0.25)); k <= int(std::ceil(c + 0.5 + 0.25)); ++k)
                if (k >= 0 && k <= width && at[std::size_t(k)] && at[std::size_t(k)]->values.lo <= v &&
                    v <= at[std::size_t(k)]->values.hi)
                    inSomeBar = true;
            ASSERT_TRUE(inSomeBar) << "point " << i << " value " << v;
        }
        for (std::size_t i = 1; i < bars.size(); ++i)
            if (bars[i].column == bars[i - 1].column + 1) {
                ASSERT_TRUE(bars[i].values.lo <= bars[i - 1].values.hi && bars[i].values.hi >= bars[i - 1].values.lo)
                    << "columns " << bars[i - 1].column << " and " << bars[i].column << " do not touch";
            }
        for (const ColumnBar& b : bars) {
            ASSERT_TRUE(std::isfinite(b.values.lo) && std::isfinite(b.values.hi)) << "column " << b.column;
            // the points of this column and the one before, widened by the block snapping
            const double a = lo + (b.column - 1.5) * perPx - slack - 1, z = lo + (b.column + 0.5) * perPx + slack + 1;
            bool lo = false, hi = false;
            for (std::size_t i = std::size_t(std::max(0.0, a)); i < std::min<std::size_t>(t.size(), std::size_t(z)); ++i) {
                lo = lo || t.at(i) == b.values.lo;
                hi = hi || t.at(i) == b.values.hi;
            }
            ASSERT_TRUE(lo && hi) << "column " << b.column << " bar " << b.values.lo << ".." << b.values.hi;
        }
    }
}

// What is kept follows the view: a view panning along a long trace keeps about as many blocks
// as the view spans, not the whole trace's.
TEST(ColumnEnvelope, KeptBlocksFollowTheView)
{
    std::mt19937 rng(2);
    Trace t;
    ColumnEnvelope e;
    std::vector<ColumnBar> bars;
    const int width = 400;
    const double span = 200000;
    grow(t, rng, std::size_t(span));
    std::size_t most = 0;
    while (t.size() < 3000000) {
        grow(t, rng, 20000);
        e.bars(t, double(t.size()) - span, double(t.size()), width, bars);
        most = std::max(most, e.keptBlocks());
    }
    const double block = std::ldexp(1.0, e.keptShift());
    EXPECT_GE(block * 4, span / width / 2);  // blocks of about a quarter column
    EXPECT_LE(block * 4, span / width);
    EXPECT_LE(double(most), 2.5 * span / block);
}
