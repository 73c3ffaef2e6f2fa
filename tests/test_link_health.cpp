// Link health figures against streams of known content and known timing.
#include "FrameBytes.h"
#include "acquisition/LinkHealth.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace wmx;
using namespace wmx::test;

namespace {

// Feeds `chunks` through a pipeline with the health figures attached, each chunk at its own time.
struct Rig {
    // pipeline is declared before health so it is built first; health is constructed from it and
    // then attached, so each feed reaches it.
    Pipeline pipeline;
    LinkHealth health{pipeline};
    Rig() { pipeline.attach(&health); }
    // atUs is the arrival time in microseconds, passed along with the bytes.
    void feedAt(const Bytes& b, std::int64_t atUs) { pipeline.feed(b.data(), b.size(), atUs); }
};

}  // namespace

TEST(LinkHealth, CountsFromTheDecoderOnKnownStreams)
{
    Rig r;
    // Inserted before frames 50, 150 and 250, these 4 bytes make 3 × 4 = 12 discarded bytes and 3
    // resynchronisations.
    const Bytes noise{'x', 'y', 0x00, 0x13};
    std::int64_t t = 1000000;
    for (int i = 0; i < 300; ++i) {
        Bytes b = frame({float(i), 2.0f});
        if (i % 100 == 50)
            b.insert(b.begin(), noise.begin(), noise.end());  // 4 bytes of noise, one resynchronisation
        r.feedAt(b, t += 1000);
    }
    // finish ends the stream so that a frame still waiting for following bytes is counted before
    // the snapshot.
    r.pipeline.finish();
    const HealthSnapshot s = r.health.snapshot(t);
    EXPECT_EQ(s.frames, 300u);
    EXPECT_EQ(s.bytesDiscarded, 12u);
    EXPECT_EQ(s.resyncs, 3u);

    // a new stream counts from zero although the decoder's own totals go on
    r.pipeline.reset();
    // Both are reset: the pipeline for the new stream and the health figures so that their counts
    // start at zero.
    r.health.reset();
    Bytes again = noise;
    again += frame({1.0f});
    r.feedAt(again, t + 5000);
    r.pipeline.finish();
    const HealthSnapshot z = r.health.snapshot(t + 5000);
    EXPECT_EQ(z.frames, 1u);
    EXPECT_EQ(z.bytesDiscarded, 4u);
    EXPECT_EQ(z.resyncs, 1u);
}

TEST(LinkHealth, RateAndGapsOverTheLastSecond)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> gaps;  // repeated over the stream
        double rate;
        std::int64_t min, median, max;
    };
    // Expected rates follow from each pattern's period: "two kinds" repeats every 5000 µs per 3
    // frames, 600 per second; the stall case repeats every 9 × 2000 + 40000 = 58000 µs per 10
    // frames, about 172 per second.
    const Case cases[] = {
        {"steady 1 kHz", {1000}, 1000, 1000, 1000, 1000},
        {"steady 7 µs", {7}, 1e6 / 7, 7, 7, 7},
        {"two kinds", {1000, 1000, 3000}, 600, 1000, 1000, 3000},
        {"mostly 2 ms, a 40 ms stall", {2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 40000}, 1e6 / 5800, 2000,
         2000, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline p;
        LinkHealth health(p);
        std::int64_t t = 50000000;
        // The first frame has nothing before it, so it adds no gap; the loop then runs until t
        // reaches 53,000,000.
        health.recordFrame(t);
        // three seconds, so only the last second counts
        for (std::size_t i = 0; t < 53000000; ++i)
            health.recordFrame(t += c.gaps[i % c.gaps.size()]);
        const HealthSnapshot s = health.snapshot(t);
        // The 7 % slack is there because the one-second window can cut a repeating pattern part
        // way, for example holding 17 or 18 of the 40 ms stalls.
        EXPECT_NEAR(s.frameRate, c.rate, c.rate * 0.07);
        EXPECT_EQ(s.gapMinUs, c.min);
        EXPECT_EQ(s.gapMedianUs, c.median);
        EXPECT_EQ(s.gapMaxUs, c.max);
        // Gaps in the window are bounded by one second over the smallest gap, plus slack for the
        // window's edges; for steady 1 kHz that means fewer than 1002.
        EXPECT_LT(s.gaps, 1000000u / std::uint64_t(c.min) + 2);
    }
}

TEST(LinkHealth, SilenceEmptiesTheLastSecondAndAStallShowsUntilItLeaves)
{
    Pipeline p;
    LinkHealth h(p);
    std::int64_t t = 0;
    // 500 frames 2 ms apart fill one second before the stall.
    for (int i = 0; i < 500; ++i)
        h.recordFrame(t += 2000);
    h.recordFrame(t += 300000);  // a 300 ms stall
    HealthSnapshot s = h.snapshot(t);
    EXPECT_EQ(s.gapMaxUs, 300000);
    EXPECT_EQ(s.gapMinUs, 2000);
    EXPECT_EQ(s.gapMedianUs, 2000);
    // 800 frames at 2 ms add 1.6 s, so the stall's end is more than a second before t.
    for (int i = 0; i < 800; ++i)
        h.recordFrame(t += 2000);
    s = h.snapshot(t);
    EXPECT_EQ(s.gapMaxUs, 2000) << "the stall is more than a second old";
    EXPECT_NEAR(s.frameRate, 500, 1);
    // Two seconds of silence empty the window, but frames is a running total: 500 + 1 + 800 =
    // 1301.
    s = h.snapshot(t + 2000000);
    EXPECT_EQ(s.gaps, 0u);
    EXPECT_EQ(s.frameRate, 0);
    EXPECT_EQ(s.frames, 1301u);
}

TEST(LinkHealth, MedianWithinItsBucketOnSpreadGaps)
{
    // gaps spread over four octaves: the median is within 1/16 of the true one
    Pipeline p;
    LinkHealth h(p);
    std::vector<std::int64_t> gaps;
    std::int64_t t = 0;
    // A fixed-seed linear congruential generator makes the gaps repeatable; x >> 22 keeps the top
    // 10 bits, 0 … 1023.
    std::uint32_t x = 12345;
    for (int i = 0; i < 1500; ++i) {
        x = x * 1664525u + 1013904223u;
        gaps.push_back(100 + std::int64_t(x >> 22) * 3 / 2);  // 100 … 1634 µs
    }
    std::vector<std::int64_t> last;
    for (std::int64_t g : gaps) {
        h.recordFrame(t += g);
    }
    const HealthSnapshot s = h.snapshot(t);
    // the gaps counted are those ending in the window; recompute them the same way
    const std::int64_t first = (t / LinkHealth::kSlotUs - LinkHealth::kSlots + 1) * LinkHealth::kSlotUs;
    std::int64_t at = 0;
    for (std::int64_t g : gaps) {
        at += g;
        if (at >= first)
            last.push_back(g);
    }
    ASSERT_EQ(s.gaps, last.size());
    std::sort(last.begin(), last.end());
    // This takes the lower middle element: index 3 for both 7 and 8 gaps.
    const std::int64_t median = last[(last.size() + 1) / 2 - 1];
    EXPECT_NEAR(double(s.gapMedianUs), double(median), double(median) / 16);
    EXPECT_EQ(s.gapMinUs, last.front());
    EXPECT_EQ(s.gapMaxUs, last.back());
}

TEST(LinkHealth, BucketsAreMonotonicAndBounded)
{
    int prev = -1;
    // The values run in rising order from 0 to INT64_MAX, so each bucket must be at least the
    // previous one and below kBuckets.
    for (std::int64_t v : std::initializer_list<std::int64_t>{0, 1, 31, 32, 33, 47, 63, 64, 1000, 1LL << 20, 1LL << 40, INT64_MAX}) {
        const int b = LinkHealth::bucketOf(v);
        EXPECT_GE(b, prev);
        EXPECT_LT(b, LinkHealth::kBuckets);
        prev = b;
    }
    // A negative gap falls in bucket 0.
    EXPECT_EQ(LinkHealth::bucketOf(-5), 0);
}
