#pragma once
// Descriptive statistics of one trace and the fifteen-line report of the "Data Info" window.
//
// Value i of a series sits at X position i. NaN has no value: it is left out of every statistic
// (its point keeps its X position, so positions and the correlation still refer to the chart) and
// line 1 counts it. Infinities are values: maximum, minimum, positions, median and mode treat them
// as such, and the sums give what IEEE arithmetic gives ("INF", "-INF" or "NAN" in the report).
//
// Sums are taken in double precision in blocks with compensated totals; spreads come from a second
// pass over the deviations from the mean, so values like 1e6 plus small noise keep their digits.
// Median and mode read a radix-sorted copy of the float32 values: linear in the number of points.
#include "measure/LargeBlock.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <optional>

namespace wmx {

class Trace;

struct ChannelStatistics {
    std::size_t count = 0;    // N: the values taken in (NaN left out)
    std::size_t nanCount = 0; // points holding NaN
    double maximum = 0;
    double minimum = 0;
    std::optional<std::size_t> maximumAt; // index of the first point holding the maximum
    std::optional<std::size_t> minimumAt;
    double range = 0;
    double average = 0;
    double median = 0;
    double mode = 0;
    double stdDeviation = 0;   // sample form, N - 1
    double variance = 0;       // population form, N
    double rootMeanSquare = 0; // over N - 1
    double correlation = 1;    // Pearson, X positions against values
    double skewness = 0;
    double kurtosis = 0; // no subtraction of 3
};

// Statistics of the values in series order. Takes the values to sort them in place. Returns
// nothing when `stop` becomes true before the end (a newer request made this one useless).
std::optional<ChannelStatistics> computeStatistics(SeriesValues values,
                                                   const std::atomic<bool> *stop = nullptr);

// A copy of every value of the trace, for computing on another thread.
SeriesValues snapshotValues(const Trace &trace);

ChannelStatistics statisticsOf(const Trace &trace);

// The "#,##0.###" pattern: every integer digit, groups of three, at most three decimals (halves
// away from zero), no trailing zeros, no sign on a zero; the separators of `locale`.
QString formatStatistic(double v, const QLocale &locale);

// The fifteen lines, lines 4 and 6 empty.
QStringList statisticsReport(const ChannelStatistics &s, const QLocale &locale);

} // namespace wmx
