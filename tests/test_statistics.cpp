// Expected reports and figures were computed apart from this code, in exact rational arithmetic
// (60-digit square roots) and rounded with halves away from zero.
#include "display/Trace.h"
#include "measure/ChannelStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace wmx;

namespace {

// Quiet NaN points are left out of every figure and counted apart; the infinity is kept as a
// value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Dereferences the optional unchecked, because no stop flag is passed, so the computation is never
// asked to stop.
ChannelStatistics statsOf(const std::vector<float> &values) {
    return *computeStatistics(SeriesValues(values.begin(), values.end()));
}

// English locale gives comma thousands and point decimals, so the expected strings below are fixed
// whatever the machine's locale.
QStringList reportOf(const std::vector<float> &values) {
    return statisticsReport(statsOf(values), QLocale(QLocale::English));
}

// One table row: a name printed on failure, the input series, and the full report expected line by
// line, blank separator lines included.
struct ReportCase {
    const char *name;
    std::vector<float> values;
    QStringList report;
};

} // namespace

TEST(Statistics, ReportsOfKnownSeries) {
    // In these reports the standard deviation and RMS divide by n−1 while the variance divides by
    // n. For {1,2,2,3}: variance 2/4 = 0.5, deviation √(2/3) = 0.816, RMS √(18/3) = 2.449.
    // Correlation is against the point positions: x 0..3 gives r = 3/√10 = 0.949. Mode ties go to
    // the smallest value ({3,1,3,1} gives 1), and max/min report their first position.
    const ReportCase cases[] = {
        {"small series",
         {1, 2, 2, 3},
         {"Number of values: 4", "Maximum value: 3 at position 3", "Minimum value: 1 at position 0", "",
          "Range: 2", "", "Average: 2", "Median: 2", "Mode: 2", "Std. Deviation: 0.816", "Variance: 0.5",
          "Root Mean Square: 2.449", "Correlation: 0.949", "Skewness: 0", "Kurtosis: 1.5"}},
        {"mixed signs and fractions",
         {2.5f, -1.25f, 7, 0.5f, 3.75f, -4, 10.125f, 0.1f},
         {"Number of values: 8", "Maximum value: 10.125 at position 6", "Minimum value: -4 at position 5", "",
          "Range: 14.125", "", "Average: 2.341", "Median: 1.5", "Mode: -4", "Std. Deviation: 4.564",
          "Variance: 18.228", "Root Mean Square: 5.205", "Correlation: 0.066", "Skewness: 0.386",
          "Kurtosis: 1.964"}},
        {"constant series",
         {4.2f, 4.2f, 4.2f, 4.2f, 4.2f},
         {"Number of values: 5", "Maximum value: 4.2 at position 0", "Minimum value: 4.2 at position 0", "",
          "Range: 0", "", "Average: 4.2", "Median: 4.2", "Mode: 4.2", "Std. Deviation: 0", "Variance: 0",
          "Root Mean Square: 4.696", "Correlation: 1", "Skewness: 0", "Kurtosis: 0"}},
        {"two points",
         {1, 3},
         {"Number of values: 2", "Maximum value: 3 at position 1", "Minimum value: 1 at position 0", "",
          "Range: 2", "", "Average: 2", "Median: 2", "Mode: 1", "Std. Deviation: 1.414", "Variance: 1",
          "Root Mean Square: 3.162", "Correlation: 1", "Skewness: 0", "Kurtosis: 0.5"}},
        {"one point",
         {5},
         {"Number of values: 1", "Maximum value: 5 at position 0", "Minimum value: 5 at position 0", "",
          "Range: 0", "", "Average: 5", "Median: 5", "Mode: 5", "Std. Deviation: 0", "Variance: 0",
          "Root Mean Square: 0", "Correlation: 1", "Skewness: 0", "Kurtosis: 0"}},
        {"odd count, all distinct",
         {4, 1, 3},
         {"Number of values: 3", "Maximum value: 4 at position 0", "Minimum value: 1 at position 1", "",
          "Range: 3", "", "Average: 2.667", "Median: 3", "Mode: 1", "Std. Deviation: 1.528",
          "Variance: 1.556", "Root Mean Square: 3.606", "Correlation: -0.327", "Skewness: -0.312",
          "Kurtosis: 1"}},
        {"even count",
         {1, 2, 3, 10},
         {"Number of values: 4", "Maximum value: 10 at position 3", "Minimum value: 1 at position 0", "",
          "Range: 9", "", "Average: 4", "Median: 2.5", "Mode: 1", "Std. Deviation: 4.082", "Variance: 12.5",
          "Root Mean Square: 6.164", "Correlation: 0.885", "Skewness: 0.882", "Kurtosis: 1.673"}},
        {"mode tie, first positions",
         {3, 1, 3, 1},
         {"Number of values: 4", "Maximum value: 3 at position 0", "Minimum value: 1 at position 1", "",
          "Range: 2", "", "Average: 2", "Median: 2", "Mode: 1", "Std. Deviation: 1.155", "Variance: 1",
          "Root Mean Square: 2.582", "Correlation: -0.447", "Skewness: 0", "Kurtosis: 0.75"}},
        {"three-way mode tie",
         {5, 2, 5, 2, 7, 7},
         {"Number of values: 6", "Maximum value: 7 at position 4", "Minimum value: 2 at position 1", "",
          "Range: 5", "", "Average: 4.667", "Median: 5", "Mode: 2", "Std. Deviation: 2.251",
          "Variance: 4.222", "Root Mean Square: 5.586", "Correlation: 0.522", "Skewness: -0.218",
          "Kurtosis: 1.25"}},
        {"negative and positive zero are one value",
         {-0.0f, 0.0f, 2, 2},
         {"Number of values: 4", "Maximum value: 2 at position 2", "Minimum value: 0 at position 0", "",
          "Range: 2", "", "Average: 1", "Median: 1", "Mode: 0", "Std. Deviation: 1.155", "Variance: 1",
          "Root Mean Square: 1.633", "Correlation: 0.894", "Skewness: 0", "Kurtosis: 0.75"}},
        // NaN is left out; the remaining points keep their X positions (0, 2, 4 here).
        {"NaN between values",
         {1, kNaN, 2, kNaN, 3},
         {"Number of values: 3 (2 NaN)", "Maximum value: 3 at position 4", "Minimum value: 1 at position 0",
          "", "Range: 2", "", "Average: 2", "Median: 2", "Mode: 1", "Std. Deviation: 1", "Variance: 0.667",
          "Root Mean Square: 2.646", "Correlation: 1", "Skewness: 0", "Kurtosis: 1"}},
        {"NaN first",
         {kNaN, 4, 1, kNaN, 1, 9.5f},
         {"Number of values: 4 (2 NaN)", "Maximum value: 9.5 at position 5", "Minimum value: 1 at position 2",
          "", "Range: 8.5", "", "Average: 3.875", "Median: 2.5", "Mode: 1", "Std. Deviation: 4.008",
          "Variance: 12.047", "Root Mean Square: 6.007", "Correlation: 0.501", "Skewness: 0.675",
          "Kurtosis: 1.47"}},
        // Infinities are values; the sums give what IEEE arithmetic gives.
        {"an infinity among values",
         {1, kInf, -2, kNaN},
         {"Number of values: 3 (1 NaN)", "Maximum value: INF at position 1",
          "Minimum value: -2 at position 2", "", "Range: INF", "", "Average: INF", "Median: 1", "Mode: -2",
          "Std. Deviation: NAN", "Variance: NAN", "Root Mean Square: INF", "Correlation: NAN",
          "Skewness: NAN", "Kurtosis: NAN"}},
        {"both infinities",
         {kInf, -kInf},
         {"Number of values: 2", "Maximum value: INF at position 0", "Minimum value: -INF at position 1", "",
          "Range: INF", "", "Average: NAN", "Median: NAN", "Mode: -INF", "Std. Deviation: NAN",
          "Variance: NAN", "Root Mean Square: INF", "Correlation: NAN", "Skewness: NAN", "Kurtosis: NAN"}},
        {"no points",
         {},
         {"Number of values: 0", "Maximum value: 0", "Minimum value: 0", "", "Range: 0", "", "Average: 0",
          "Median: 0", "Mode: 0", "Std. Deviation: 0", "Variance: 0", "Root Mean Square: 0", "Correlation: 1",
          "Skewness: 0", "Kurtosis: 0"}},
        {"only NaN",
         {kNaN, kNaN},
         {"Number of values: 0 (2 NaN)", "Maximum value: 0", "Minimum value: 0", "", "Range: 0", "",
          "Average: 0", "Median: 0", "Mode: 0", "Std. Deviation: 0", "Variance: 0", "Root Mean Square: 0",
          "Correlation: 1", "Skewness: 0", "Kurtosis: 0"}},
    };
    // Every case runs even after one fails, and the case name is attached to the failure.
    for (const auto &c : cases)
        EXPECT_EQ(reportOf(c.values), c.report) << c.name;
}

// Around 1e6 with noise of a few sixteenths the one-pass formula N·Σv² − (Σv)² loses every digit.
TEST(Statistics, LargeOffsetKeepsItsDigits) {
    // Floats between 2^19 and 2^20 are spaced 1/16 apart, so every value built here is stored
    // exactly and the expected figures are exact.
    std::vector<float> v;
    // Values span noise −3.125..+3.125 in sixteenths, a 0.5 bump on three of every thousand
    // points, and 0.125 per block of ten thousand: max 1e6+3.125+0.5+1.125, min 1e6−3.125.
    for (int i = 0; i < 100000; ++i)
        v.push_back(float(1e6 + 0.0625 * (((i * 7919) % 101) - 50) + (i % 1000 < 3 ? 0.5 : 0.0) +
                          0.125 * (i / 10000)));
    const ChannelStatistics s = statsOf(v);
    EXPECT_EQ(s.maximum, 1000004.75);
    EXPECT_EQ(s.maximumAt, 98002u);
    EXPECT_EQ(s.minimum, 999996.875);
    // Position 0 also has zero residue but carries the 0.5 bump, so the first bump-free minimum is
    // at 101.
    EXPECT_EQ(s.minimumAt, 101u);
    EXPECT_EQ(s.median, 1000000.5625);
    EXPECT_EQ(s.mode, 999999.9375);
    // Derived figures are compared with tolerances; the extreme, median and mode values above are
    // exact points and compared exactly.
    const struct {
        const char *name;
        double got, want, tolerance;
    } figures[] = {
        {"average", s.average, 1000000.563956875, 1e-9},
        {"std deviation", s.stdDeviation, 1.857434259017799, 1e-9},
        {"variance", s.variance, 3.4500275259527342, 1e-9},
        {"rms", s.rootMeanSquare, 1000005.5639989201, 1e-6},
        {"correlation", s.correlation, 0.19233363775072049, 1e-9},
        {"skewness", s.skewness, -2.6048912042207872e-05, 1e-9},
        {"kurtosis", s.kurtosis, 1.8865787260589384, 1e-9},
    };
    for (const auto &f : figures)
        EXPECT_NEAR(f.got, f.want, f.tolerance) << f.name;
    // The report rounds to three decimals, drops trailing zeros (3.45) and turns the skewness of
    // about −2.6e-5 into 0.
    EXPECT_EQ(statisticsReport(s, QLocale(QLocale::English)),
              QStringList({"Number of values: 100000", "Maximum value: 1,000,004.75 at position 98002",
                           "Minimum value: 999,996.875 at position 101", "", "Range: 7.875", "",
                           "Average: 1,000,000.564", "Median: 1,000,000.563", "Mode: 999,999.938",
                           "Std. Deviation: 1.857", "Variance: 3.45", "Root Mean Square: 1,000,005.564",
                           "Correlation: 0.192", "Skewness: 0", "Kurtosis: 1.887"}));
}

// Median and mode against a comparison sort, on data with many repeats, both zeros and infinities.
TEST(Statistics, OrderAgreesWithComparisonSort) {
    // Fixed seed so each round's data, and any failure, repeats run after run.
    std::mt19937 rng(11);
    // Includes both zeros, a subnormal and both infinities, all repeated often enough to tie for
    // the mode.
    const float levels[] = {-kInf, -1e30f, -3.5f, -0.0f, 0.0f, 1e-40f, 2.25f, 7.0f, 1e30f, kInf};
    for (int round = 0; round < 6; ++round) {
        const std::size_t n = 1 + rng() % 200000;
        std::vector<float> v(n);
        std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
        for (auto &x : v) {
            const unsigned pick = rng() % 100;
            // About 40% of points are drawn from the levels, 5% are NaN and the rest are spread
            // across ±1e6.
            x = pick < 40 ? levels[rng() % std::size(levels)] : pick < 45 ? kNaN : wide(rng);
        }
        std::vector<float> sorted;
        std::copy_if(v.begin(), v.end(), std::back_inserter(sorted), [](float x) { return !std::isnan(x); });
        std::sort(sorted.begin(), sorted.end());
        const std::size_t m = sorted.size();
        // Happens only when every drawn point is NaN, which the report's zero-value case already
        // covers.
        if (m == 0)
            continue;
        // An even count averages the two middle values in double; with −INF and INF in the middle
        // this gives NaN, which the check below allows for.
        const double median = m % 2 ? sorted[m / 2] : (double(sorted[m / 2 - 1]) + double(sorted[m / 2])) / 2;
        // Walks runs of equal values in sorted order; the strict > keeps the earliest, so the
        // smallest value wins a tie. −0 and +0 compare equal, so they form one run.
        float mode = sorted[0];
        std::size_t best = 0;
        for (std::size_t i = 0; i < m;) {
            std::size_t j = i;
            while (j < m && sorted[j] == sorted[i])
                ++j;
            if (j - i > best) {
                best = j - i;
                mode = sorted[i];
            }
            i = j;
        }
        const ChannelStatistics s = statsOf(v);
        EXPECT_EQ(s.count, m);
        // NaN never equals NaN, so a NaN median is checked with isnan instead.
        if (std::isnan(median))
            EXPECT_TRUE(std::isnan(s.median));
        else
            EXPECT_EQ(s.median, median) << "round " << round;
        EXPECT_EQ(s.mode, double(mode)) << "round " << round;
        EXPECT_EQ(s.minimum, double(sorted.front()));
        EXPECT_EQ(s.maximum, double(sorted.back()));
    }
}

// Each value is checked in both locales; only the separators swap, and NAN and INF read the same
// in both.
TEST(Statistics, ThousandsPatternFormat) {
    const QLocale english(QLocale::English), german(QLocale::German);
    const struct {
        double v;
        const char *english;
        const char *german;
    } cases[] = {
        {2500.5, "2,500.5", "2.500,5"},
        {0.12345, "0.123", "0,123"},
        {0.0625, "0.063", "0,063"}, // an exact half rounds away from zero
        {-0.0625, "-0.063", "-0,063"},
        {2.5625, "2.563", "2,563"},
        {999.9995, "1,000", "1.000"},
        {-999.9996, "-1,000", "-1.000"},
        {123.4567, "123.457", "123,457"},
        {1234567.0, "1,234,567", "1.234.567"},
        {4503599627370495.5, "4,503,599,627,370,495.5", "4.503.599.627.370.495,5"},
        {1e21, "1,000,000,000,000,000,000,000", "1.000.000.000.000.000.000.000"},
        {0.0005, "0.001", "0,001"},
        {-0.0004, "0", "0"},
        {-0.0, "0", "0"},
        {1e-300, "0", "0"},
        {std::nan(""), "NAN", "NAN"},
        {HUGE_VAL, "INF", "INF"},
        {-HUGE_VAL, "-INF", "-INF"},
    };
    // A case prints its input value on failure, so the failing row can be found.
    for (const auto &c : cases) {
        EXPECT_EQ(formatStatistic(c.v, english), c.english) << c.v;
        EXPECT_EQ(formatStatistic(c.v, german), c.german) << c.v;
    }
}

// The trace stores points in chunks; the series is long enough to cross a chunk boundary and check
// that points after it are read.
TEST(Statistics, ReadsEveryPointOfATrace) {
    Trace t;
    const float values[] = {3, kNaN, 1, 3, 2, 1};
    // The second argument is the point's x, starting at 1; the reported positions below still
    // count points from zero.
    for (int i = 0; i < 70002; ++i) // past a storage chunk
        t.append(values[i % 6], i + 1);
    const ChannelStatistics s = statisticsOf(t);
    // 70002 is 11667 periods of six, each with one NaN, leaving 58335 values.
    EXPECT_EQ(s.count, 70002u - 11667u);
    EXPECT_EQ(s.nanCount, 11667u);
    EXPECT_EQ(s.maximumAt, 0u);
    EXPECT_EQ(s.minimumAt, 2u);
    // 1 and 3 each appear twice per period. With 58335 values the middle index is 29167; ones fill
    // 0..23333 and twos fill 23334..35000, so the median is 2.
    EXPECT_EQ(s.mode, 1); // 1 and 3 tie at 23 334 each
    EXPECT_EQ(s.median, 2);
}

// The flag is read by the computation; when it is set it gives back no result at all rather than a
// partial one.
TEST(Statistics, StopsWhenAskedTo) {
    std::atomic<bool> stop{true};
    // The flag is already set before the call, so even a three-point series yields nothing.
    EXPECT_FALSE(computeStatistics({1, 2, 3}, &stop).has_value());
    stop = false;
    EXPECT_TRUE(computeStatistics({1, 2, 3}, &stop).has_value());
}
