/*
 * Checks the per-channel point store: range queries are compared with a brute-force scan that
 * keeps only finite values, labels must reproduce the appended frame numbers through resets, jumps
 * and the 32-bit wrap, and the storage must stay near one float per point.
 */
#include "display/Trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace wmx;

TEST(Trace, RangeMatchesScanWithNanAndInfinity)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1000, 1000);
    Trace t;
    std::vector<float> ref;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 70000; ++i) {
        float v = u(rng);
        // At i = 0 all three of these conditions hold and the last assignment wins, so point 0 is
        // -inf.
        if (i % 997 == 0) v = nan;
        if (i % 1499 == 0) v = inf;
        if (i % 2003 == 0) v = -inf;
        t.append(v, i + 1);
        ref.push_back(v);
    }
    for (int q = 0; q < 400; ++q) {
        // b is drawn from size + 1 values so that a range may end exactly at the last point; the
        // two branches below replace it on two of every three queries with short or block-sized
        // spans.
        std::size_t a = rng() % ref.size(), b = rng() % (ref.size() + 1);
        if (q % 3 == 0) b = std::min(ref.size(), a + rng() % 40);
        if (q % 3 == 1) b = std::min(ref.size(), a + 32 + rng() % 64);  // a block or two and raw ends
        // After the swap a <= b, and a == b asks for an empty range.
        if (a > b) std::swap(a, b);
        float lo = inf, hi = -inf;
        for (std::size_t i = a; i < b; ++i)
            if (std::isfinite(ref[i])) {
                lo = std::min(lo, ref[i]);
                hi = std::max(hi, ref[i]);
            }
        const ValueRange r = t.range(a, b);
        // lo > hi only when no finite value was met, since lo starts at +inf and hi at -inf.
        if (lo > hi) {
            EXPECT_TRUE(r.empty());
        } else {
            EXPECT_EQ(r.lo, lo) << a << ".." << b;
            EXPECT_EQ(r.hi, hi) << a << ".." << b;
        }
    }
    // short ranges over dense specials, every length and offset: the last four points of a
    // range are read overlapping the ones before
    Trace d;
    std::vector<float> dv;
    for (int i = 0; i < 64; ++i) {
        // NaN takes precedence, then +inf, then -inf: i = 1 is NaN, i = 3 is +inf, i = 4 is -inf,
        // and i = 0 gives (0 % 23) - 11 = -11.
        const float v = i % 5 == 1 ? nan : i % 7 == 3 ? inf : i % 11 == 4 ? -inf : float((i * 37) % 23) - 11.0f;
        d.append(v, i + 1);
        dv.push_back(v);
    }
    // a + len is at most 39 + 13 = 52, inside the 64 points.
    for (std::size_t a = 0; a < 40; ++a)
        for (std::size_t len = 0; len <= 13; ++len) {
            float lo = inf, hi = -inf;
            for (std::size_t i = a; i < a + len; ++i)
                if (std::isfinite(dv[i])) {
                    lo = std::min(lo, dv[i]);
                    hi = std::max(hi, dv[i]);
                }
            const ValueRange r = d.range(a, a + len);
            if (lo > hi) {
                EXPECT_TRUE(r.empty()) << a << "+" << len;
            } else {
                EXPECT_EQ(r.lo, lo) << a << "+" << len;
                EXPECT_EQ(r.hi, hi) << a << "+" << len;
            }
        }
    // only NaN in range
    Trace n;
    n.append(nan, 1);
    n.append(inf, 2);
    // Infinity counts no more than NaN, so a range holding only these two is empty.
    EXPECT_TRUE(n.range(0, 2).empty());
}

TEST(Trace, LabelsFollowFrameNumbersAcrossResets)
{
    Trace t;
    for (int i = 1; i <= 10; ++i) t.append(0, i);      // 1..10
    for (int i = 1; i <= 5; ++i) t.append(0, i);       // counter reset: 1..5
    for (int i = 20; i <= 22; ++i) t.append(0, i);     // frames skipped for this channel
    EXPECT_EQ(t.labelAt(0), 1);
    EXPECT_EQ(t.labelAt(9), 10);
    EXPECT_EQ(t.labelAt(10), 1);
    EXPECT_EQ(t.labelAt(14), 5);
    EXPECT_EQ(t.labelAt(15), 20);
    EXPECT_EQ(t.labelAt(17), 22);
    // One run per unbroken +1 sequence: the drop from 10 to 1 and the jump from 5 to 20 each start
    // a new run, giving 3.
    EXPECT_EQ(t.labelRuns(), 3u);
    // After clear the store starts again from index 0 with no runs left.
    t.clear();
    EXPECT_EQ(t.size(), 0u);
    t.append(1.5f, 1);
    EXPECT_EQ(t.at(0), 1.5f);
}

TEST(Trace, CompactStorage)
{
    Trace t;
    const int n = 1 << 20;
    for (int i = 0; i < n; ++i)
        t.append(float(i % 1000), i + 1);
    // With 2^20 = 1048576 points, 4.6 bytes per point leaves at most 0.6 bytes each beyond the
    // four of the float.
    EXPECT_LE(double(t.memoryBytes()) / n, 4.6);
}

TEST(Trace, LabelsStayConsistentAcrossTheCounterWrap)
{
    // The frame count is a 32-bit signed count: after 2^31 - 1 comes -2^31.
    Trace t;
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    const std::int32_t labels[] = {top - 1, top, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::min() + 1};
    for (std::int32_t l : labels)
        t.append(1.0f, l);
    // Going from the maximum to the minimum counts as the next frame, so all four labels form one
    // run.
    EXPECT_EQ(t.labelRuns(), 1u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(t.labelAt(i), labels[i]) << i;
}
