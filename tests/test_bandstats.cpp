/*
 * Tests band statistics over a trace, both against known answers and against a plain reference
 * scan. bandIndexRange turns two band edges into a range of sample indices; bandStatistics gives
 * point and invalid counts, mean, rms, standard deviation, extremes, and crossings of the mean
 * under hysteresis, from which it derives period and frequency. The reference scan recomputes
 * these directly over the raw values with long double sums, placing each crossing by linear
 * interpolation between consecutive finite points, so the random-band test can compare the two
 * exactly or to tight tolerances.
 */
#include "measure/BandStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace wmx;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Values are appended in order; the tests use band edges as indices into v, e.g. 0..9999 covers
// v[0] to v[9999].
Trace traceOf(const std::vector<float>& v)
{
    Trace t;
    for (std::size_t i = 0; i < v.size(); ++i)
        t.append(v[i], std::int32_t(i + 1));
    return t;
}

// A sine with a phase of 0.3 rad; the noise is uniform in ±noise and drawn from a fixed seed, so
// every run gives the same values.
std::vector<float> sine(std::size_t n, double amplitude, double period, double offset, double noise = 0,
                        unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-noise, noise);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = float(offset + amplitude * std::sin(2 * M_PI * double(i) / period + 0.3) + (noise > 0 ? u(rng) : 0));
    return v;
}

// Straightforward scans: what the block sums and the pyramid walk must reproduce.
struct Reference {
    std::size_t points = 0;
    double mean = 0, var = 0, min = 0, max = 0;
    int rising = 0, falling = 0;
    double firstRise = 0, lastRise = 0, firstFall = 0, lastFall = 0;
};

// Scans v[a, b), with b exclusive, skipping non-finite points throughout; a band with no finite
// point returns points 0, min +inf and max −inf.
Reference scan(const std::vector<float>& v, std::size_t a, std::size_t b, double hysteresis)
{
    Reference r;
    long double sum = 0;
    r.min = INFINITY;
    r.max = -INFINITY;
    for (std::size_t i = a; i < b; ++i)
        if (std::isfinite(v[i])) {
            ++r.points;
            sum += v[i];
            r.min = std::min(r.min, double(v[i]));
            r.max = std::max(r.max, double(v[i]));
        }
    if (!r.points)
        return r;
    // Two passes, the mean first and then the squared deviations about it, both accumulated in
    // long double.
    r.mean = double(sum / r.points);
    long double sq = 0;
    for (std::size_t i = a; i < b; ++i)
        if (std::isfinite(v[i]))
            sq += (v[i] - r.mean) * (v[i] - r.mean);
    r.var = double(sq / r.points);
    // The hysteresis band is a fraction of peak-to-peak around the mean: a rise counts once a
    // point reaches mean + h after an earlier one reached mean − h or below, and a fall counts the
    // other way round.
    const double h = hysteresis * (r.max - r.min), lo = r.mean - h, hi = r.mean + h;
    int state = 0;
    bool have = false;
    double prev = 0, up = 0, down = 0;
    std::size_t at = 0;
    for (std::size_t i = a; i < b; ++i) {
        if (!std::isfinite(v[i]))
            continue;
        const double x = v[i];
        // Whenever consecutive finite points straddle the mean, the crossing is interpolated
        // between them; e.g. prev 0 at index 10, x 2 at index 12 and mean 1 give 11. The latest
        // such position is credited when the hysteresis level is later reached.
        if (have && prev < r.mean && x >= r.mean)
            up = at + (r.mean - prev) / (x - prev) * double(i - at);
        if (have && prev >= r.mean && x < r.mean)
            down = at + (prev - r.mean) / (prev - x) * double(i - at);
        if (x >= hi) {
            // state starts at 0, so the first swing to either level only arms the detector and
            // counts nothing.
            if (state == -1) {
                (r.rising++ ? r.lastRise : r.firstRise) = up;
                r.lastRise = up;
            }
            state = 1;
        } else if (x <= lo) {
            if (state == 1) {
                (r.falling++ ? r.lastFall : r.firstFall) = down;
                r.lastFall = down;
            }
            state = -1;
        }
        prev = x;
        at = i;
        have = true;
    }
    return r;
}

}  // namespace

TEST(BandStats, IndexRangeOfBandEdges)
{
    struct Case {
        double a, b;
        std::size_t size, first, last;
    } cases[] = {
        {30, 70, 100, 30, 71},     // both edge points belong to the band
        {70, 30, 100, 30, 71},     // end dragged before the start
        {29.5, 30.5, 100, 30, 31},
        {29.2, 29.8, 100, 0, 0},   // no point between the edges
        {-50, 10, 100, 0, 11},
        {90, 1e12, 100, 90, 100},
        {-1e300, 1e300, 100, 0, 100},
        {200, 300, 100, 100, 100},
        {NAN, 10, 100, 0, 0},
        {0, 10, 0, 0, 0},
    };
    // Only the size and, for a non-empty range, the first index are checked; an empty range may
    // start anywhere.
    for (const Case& c : cases) {
        const IndexRange r = bandIndexRange(c.a, c.b, c.size);
        EXPECT_EQ(r.size(), c.last - c.first) << c.a << ".." << c.b;
        if (r.size()) {
            EXPECT_EQ(r.first, c.first) << c.a << ".." << c.b;
        }
    }
}

TEST(BandStats, KnownAnswersForSineAndSquareWaves)
{
    struct Case {
        const char* name;
        std::vector<float> values;
        double x0, x1;
        double mean, rms, stdDev, peakToPeak, period;
        double tolerance;  // relative, for the moments and the period
    };
    // Square waves with exact ideal values: 3/−1 at half duty has mean 1, rms √5 and standard
    // deviation 2; 5/0 at 20 % duty has mean 0.2·5 = 1, mean square 0.2·25 = 5 and variance 5 − 1
    // = 4.
    std::vector<float> square(100000), duty(100000);
    for (std::size_t i = 0; i < square.size(); ++i) {
        square[i] = (i % 250) < 125 ? 3.0f : -1.0f;  // period 250, 50 % duty
        duty[i] = (i % 400) < 80 ? 5.0f : 0.0f;       // period 400, 20 % duty
    }
    // Bands cover whole periods: 0..9999 is 10000 points, or 100 periods of 100; 800..320799 is
    // 320000 points, or 4000 periods of 80. An rms or stdDev of 0 means that value is not checked.
    const Case cases[] = {
        // whole periods in the band: mean and spread are those of the ideal wave
        {"sine", sine(20000, 1.0, 100.0, 0.0), 0, 9999, 0.0, std::sqrt(0.5), std::sqrt(0.5), 2.0, 100.0, 1e-3},
        {"sine on an offset", sine(400000, 2.5, 80.0, 1000.0), 800, 320799, 1000.0,
         std::sqrt(1000.0 * 1000.0 + 2.5 * 2.5 / 2), 2.5 / std::sqrt(2.0), 5.0, 80.0, 1e-3},
        {"noisy sine", sine(200000, 1.0, 500.0, 0.0, 0.05, 7), 1000, 100999, 0.0, 0.0, 0.0, 2.1, 500.0, 2e-2},
        {"square", square, 0, 99999, 1.0, std::sqrt(5.0), 2.0, 4.0, 250.0, 1e-6},
        {"square 20 % duty", duty, 0, 99999, 1.0, std::sqrt(5.0), 2.0, 5.0, 400.0, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Trace t = traceOf(c.values);
        const BandStats s = bandStatistics(t, c.x0, c.x1);
        EXPECT_EQ(s.points, std::size_t(c.x1 - c.x0 + 1));
        EXPECT_EQ(s.invalid, 0u);
        // The mean's tolerance becomes relative once |mean| exceeds 1; cases with an unchecked
        // stdDev, such as the noisy sine, get an extra 2e-3 absolute.
        EXPECT_NEAR(s.mean, c.mean, c.tolerance * std::max(1.0, std::fabs(c.mean)) + (c.stdDev ? 0 : 2e-3));
        if (c.rms) {
            EXPECT_NEAR(s.rms, c.rms, c.tolerance * c.rms);
        }
        if (c.stdDev) {
            EXPECT_NEAR(s.stdDev, c.stdDev, c.tolerance * c.stdDev);
        }
        // Peak-to-peak is allowed 11 %, enough for noise of ±0.05 to widen the noisy sine's swing
        // from 2 to about 2.1.
        EXPECT_NEAR(s.peakToPeak, c.peakToPeak, 0.11 * c.peakToPeak);
        EXPECT_NEAR(s.max - s.min, s.peakToPeak, 1e-9);
        EXPECT_NEAR(s.period, c.period, c.tolerance * c.period);
        EXPECT_NEAR(s.frequency, 1.0 / c.period, c.tolerance / c.period);
        // About one crossing per direction per period, e.g. 100000 / 250 = 400 for the square; ±1
        // allows for where the band starts within the cycle.
        const double cycles = (c.x1 - c.x0 + 1) / c.period;
        EXPECT_NEAR(s.rising, cycles, 1.0);
        EXPECT_NEAR(s.falling, cycles, 1.0);
    }
}

TEST(BandStats, NanInsideTheBandIsLeftOut)
{
    std::vector<float> v = sine(30000, 1.0, 100.0, 0.5);
    std::vector<float> holes = v;
    for (std::size_t i = 5000; i < 5600; ++i)  // a gap longer than a block, across block edges
        holes[i] = kNaN;
    holes[7777] = kInf;
    holes[7778] = -kInf;
    holes[20001] = kNaN;
    const Trace t = traceOf(holes);
    const BandStats s = bandStatistics(t, 1000, 25999);
    // The reference runs over [1000, 26000), matching the band's inclusive end of 25999.
    const Reference r = scan(holes, 1000, 26000, kCrossingHysteresis);
    // 600 NaN in the gap, two infinities and one more NaN make 603 invalid points, all inside
    // 1000..25999.
    EXPECT_EQ(s.invalid, 603u);
    EXPECT_EQ(s.points, 25000u - 603u);
    EXPECT_NEAR(s.mean, r.mean, 1e-9);
    EXPECT_NEAR(s.stdDev, std::sqrt(r.var), 1e-9);
    EXPECT_EQ(s.min, r.min);
    EXPECT_EQ(s.max, r.max);
    EXPECT_EQ(s.rising, r.rising);
    EXPECT_EQ(s.falling, r.falling);
    // the gap's time goes with the crossings it hides: the rate of the points that are there
    EXPECT_NEAR(s.period, 100.0, 0.05);

    // 5100..5500 lies wholly inside the gap: 401 invalid points and no finite one, so the moments
    // are NaN and no frequency is given.
    const BandStats none = bandStatistics(t, 5100, 5500);  // nothing finite
    EXPECT_EQ(none.points, 0u);
    EXPECT_EQ(none.invalid, 401u);
    EXPECT_TRUE(std::isnan(none.mean));
    EXPECT_TRUE(std::isnan(none.rms));
    EXPECT_EQ(none.crossings(), 0);
    EXPECT_EQ(none.frequency, 0);
}

TEST(BandStats, FewerThanTwoCrossingsGiveNoFrequency)
{
    const Trace t = traceOf(sine(1000, 1.0, 400.0, 0.0));
    // peaks near 81 and 481, trough near 281
    struct Case {
        double x0, x1;
        int crossings;
    } cases[] = {{0, 10, 1}, {281, 480, 1}, {81, 280, 1}, {81, 480, 2}};
    for (const Case& c : cases) {
        const BandStats s = bandStatistics(t, c.x0, c.x1);
        EXPECT_EQ(s.crossings(), c.crossings) << c.x0;
        EXPECT_EQ(s.frequency, 0) << c.x0;
        EXPECT_EQ(s.period, 0) << c.x0;
    }
    std::vector<float> spike(3000, 0.0f);
    spike[1500] = 10;  // never below the mean by the hysteresis: no crossing at all
    const BandStats lone = bandStatistics(traceOf(spike), 0, 2999);
    EXPECT_EQ(lone.crossings(), 0);
    EXPECT_EQ(lone.frequency, 0);
    // A constant has zero deviation and an rms equal to its value; with h = 0 every point lies on
    // mean + h, so the detector never leaves its first state and no crossing is counted.
    const BandStats flat = bandStatistics(traceOf(std::vector<float>(5000, 2.0f)), 0, 4999);
    EXPECT_EQ(flat.stdDev, 0);
    EXPECT_EQ(flat.rms, 2.0);
    EXPECT_EQ(flat.crossings(), 0);
}

// The block sums and the pyramid walk against plain scans, on random bands over signals that
// cross often, rarely, sit exactly on their mean, or carry NaN and infinities.
TEST(BandStats, MatchesPlainScansOnRandomBands)
{
    // A fixed seed, so the same bands are drawn on every run.
    std::mt19937 rng(2026);
    std::vector<std::vector<float>> signals;
    signals.push_back(sine(300000, 1.0, 7000.0, 3.0, 0.2, 3));
    signals.push_back(sine(300000, 1.0, 13.0, -2.0, 0.0));
    std::vector<float> steps(300000);
    for (std::size_t i = 0; i < steps.size(); ++i)
        steps[i] = float((i / 3000) % 3);  // 0, 1, 2: many points exactly on the mean
    signals.push_back(steps);
    std::vector<float> dirty = sine(300000, 50.0, 999.0, 0.0, 10.0, 5);
    // An invalid point every 1 to 300 samples: NaN at two of three positions, otherwise +inf or
    // −inf.
    for (std::size_t i = 0; i < dirty.size(); i += 1 + rng() % 300)
        dirty[i] = (i % 3) ? kNaN : ((i % 2) ? kInf : -kInf);
    signals.push_back(dirty);
    for (std::size_t k = 0; k < signals.size(); ++k) {
        const std::vector<float>& v = signals[k];
        const Trace t = traceOf(v);
        for (int q = 0; q < 60; ++q) {
            std::size_t a = rng() % v.size(), b = rng() % v.size();
            // Every fourth band is at most 700 samples long, so short bands are tried as well as
            // long ones.
            if (q % 4 == 0)
                b = std::min(v.size() - 1, a + rng() % 700);
            if (a > b)
                std::swap(a, b);
            SCOPED_TRACE(testing::Message() << "signal " << k << " band " << a << ".." << b);
            const BandStats s = bandStatistics(t, double(a), double(b));
            // b + 1, because the reference's end is exclusive while the band's end is inclusive.
            const Reference r = scan(v, a, b + 1, kCrossingHysteresis);
            ASSERT_EQ(s.points, r.points);
            // With no finite point only the counts are compared.
            if (!r.points)
                continue;
            EXPECT_NEAR(s.mean, r.mean, 1e-9 * std::max(1.0, std::fabs(r.mean)));
            EXPECT_NEAR(s.stdDev, std::sqrt(r.var), 1e-7 * std::max(1.0, std::sqrt(r.var)));
            EXPECT_EQ(s.min, r.min);
            EXPECT_EQ(s.max, r.max);
            EXPECT_EQ(s.rising, r.rising);
            EXPECT_EQ(s.falling, r.falling);
            // the crossing positions (first and last of each direction) as the plain scan finds them
            double sum = 0;
            int estimates = 0;
            // For each direction with at least two crossings, the span between its first and last
            // crossing is divided by the gaps between them, and the results are averaged; e.g.
            // rises at 10 and 310 with 4 rises give 300 / 3 = 100.
            if (r.rising >= 2) {
                sum += (r.lastRise - r.firstRise) / (r.rising - 1);
                ++estimates;
            }
            if (r.falling >= 2) {
                sum += (r.lastFall - r.firstFall) / (r.falling - 1);
                ++estimates;
            }
            if (k != 3) {  // no gaps of NaN here: the observed span is the whole span
                EXPECT_NEAR(s.period, estimates ? sum / estimates : 0.0, 1e-9 * std::max(1.0, s.period));
            }
        }
    }
}
