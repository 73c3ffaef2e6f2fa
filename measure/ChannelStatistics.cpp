#include "ChannelStatistics.h"

#include "display/Trace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

namespace wmx {

namespace {

constexpr std::size_t kBlock = 4096; // plain double sums inside a block, compensated across blocks
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Neumaier's compensated sum of the block sums. An infinite total stays as it is: compensating it
// would turn INF into NAN.
struct Total {
    double sum = 0;
    double carry = 0;
    void add(double x) {
        const double t = sum + x;
        if (std::isfinite(t))
            carry += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
        sum = t;
    }
    double value() const { return std::isfinite(sum) ? sum + carry : sum; }
};

bool stopped(const std::atomic<bool> *stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

// Unsigned keys that sort like the floats they come from (NaN excluded beforehand).
std::uint32_t floatKey(float f) {
    const auto u = std::bit_cast<std::uint32_t>(f);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

float keyFloat(std::uint32_t k) {
    return std::bit_cast<float>((k & 0x80000000u) ? (k & 0x7fffffffu) : ~k);
}

// Digit counts of the keys, taken while the keys are written.
struct KeyCounts {
    std::array<std::array<std::size_t, 2048>, 3> count{};
    void add(std::uint32_t k) {
        ++count[0][k & 0x7ff];
        ++count[1][(k >> 11) & 0x7ff];
        ++count[2][k >> 22];
    }
};

// Least significant digit first: 11, 11 and 10 bits. A digit every key shares is skipped.
// The keys live in float storage (bit patterns), so the caller's buffer is one of the two buffers;
// `data` ends pointing at the sorted keys, which may be in `spare`.
bool radixSortKeys(float *&data, std::size_t n, KeyCounts &counts, SeriesValues &spare,
                   const std::atomic<bool> *stop) {
    constexpr int kShift[3] = {0, 11, 22};
    constexpr std::uint32_t kMask[3] = {0x7ff, 0x7ff, 0x3ff};
    float *other = nullptr;
    for (int p = 0; p < 3; ++p) {
        auto &c = counts.count[std::size_t(p)];
        const auto first = std::bit_cast<std::uint32_t>(data[0]);
        if (c[(first >> kShift[p]) & kMask[p]] == n)
            continue;
        if (stopped(stop))
            return false;
        if (!other) {
            spare.resize(n);
            other = spare.data();
        }
        std::size_t at = 0;
        for (auto &x : c) {
            const std::size_t k = x;
            x = at;
            at += k;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const auto k = std::bit_cast<std::uint32_t>(data[i]);
            other[c[(k >> kShift[p]) & kMask[p]]++] = data[i];
        }
        std::swap(data, other);
    }
    return true;
}

} // namespace

std::optional<ChannelStatistics> computeStatistics(SeriesValues values, const std::atomic<bool> *stop) {
    ChannelStatistics s;
    const std::size_t total = values.size();
    const float *v = values.data();

    // Pass 1: count, extremes with their first positions, sums of values, squares and positions.
    std::size_t maxAt = kNone, minAt = kNone;
    float maxV = 0, minV = 0;
    Total sumV, sumV2, sumX;
    for (std::size_t b = 0; b < total; b += kBlock) {
        const std::size_t e = std::min(total, b + kBlock);
        double sv = 0, sv2 = 0, sx = 0;
        for (std::size_t i = b; i < e; ++i) {
            const float x = v[i];
            if (x != x) {
                ++s.nanCount;
                continue;
            }
            const double d = x;
            sv += d;
            sv2 += d * d;
            sx += double(i);
            if (maxAt == kNone || x > maxV) {
                maxV = x;
                maxAt = i;
            }
            if (minAt == kNone || x < minV) {
                minV = x;
                minAt = i;
            }
        }
        sumV.add(sv);
        sumV2.add(sv2);
        sumX.add(sx);
    }
    const std::size_t n = total - s.nanCount;
    s.count = n;
    if (n == 0)
        return s;
    if (stopped(stop))
        return std::nullopt;

    const double N = double(n);
    s.maximum = maxV;
    s.minimum = minV;
    s.maximumAt = maxAt;
    s.minimumAt = minAt;
    s.range = double(maxV) - double(minV);
    // Equal values give exactly that value, so a constant series has no spread at all.
    const double mean = maxV == minV ? double(maxV) : sumV.value() / N;
    const double meanX = sumX.value() / N;
    s.average = mean;

    // Pass 2: sums of the deviations from the means.
    Total sd1, sd2, sd3, sd4, sxd, sxx;
    for (std::size_t b = 0; b < total; b += kBlock) {
        const std::size_t e = std::min(total, b + kBlock);
        double d1 = 0, d2 = 0, d3 = 0, d4 = 0, xd = 0, xx = 0;
        for (std::size_t i = b; i < e; ++i) {
            const float x = v[i];
            if (x != x)
                continue;
            const double d = double(x) - mean;
            const double dx = double(i) - meanX;
            const double q = d * d;
            d1 += d;
            d2 += q;
            d3 += q * d;
            d4 += q * q;
            xd += dx * d;
            xx += dx * dx;
        }
        sd1.add(d1);
        sd2.add(d2);
        sd3.add(d3);
        sd4.add(d4);
        sxd.add(xd);
        sxx.add(xx);
    }
    if (stopped(stop))
        return std::nullopt;

    // N·Σv² − (Σv)² = N·Σ(v − mean)², with the mean's own rounding taken back out.
    double spread = sd2.value() - sd1.value() * sd1.value() / N;
    if (spread < 0)
        spread = 0;
    s.variance = spread / N;
    s.stdDeviation = n > 1 ? std::sqrt(spread / (N - 1)) : 0.0;
    s.rootMeanSquare = n > 1 ? std::sqrt(sumV2.value() / (N - 1)) : 0.0;
    const double corrDen = std::sqrt(sxx.value() * spread);
    s.correlation = (n > 1 && corrDen != 0) ? sxd.value() / corrDen : 1.0;
    const double sd = s.stdDeviation;
    const double skewDen = (N - 1) * sd * sd * sd;
    s.skewness = skewDen != 0 ? sd3.value() / skewDen : 0.0;
    const double kurtDen = (N - 1) * sd * sd * sd * sd;
    s.kurtosis = kurtDen != 0 ? sd4.value() / kurtDen : 0.0;

    // Order: keys written over the values, NaN dropped and -0 taken as 0, so that equal values
    // have equal keys.
    float *keys = values.data();
    auto counts = std::make_unique<KeyCounts>();
    std::size_t w = 0;
    for (std::size_t i = 0; i < total; ++i) {
        const float x = keys[i];
        if (x != x)
            continue;
        const std::uint32_t k = floatKey(x == 0 ? 0.0f : x);
        counts->add(k);
        keys[w++] = std::bit_cast<float>(k);
    }
    SeriesValues spare;
    if (!radixSortKeys(keys, n, *counts, spare, stop))
        return std::nullopt;
    auto key = [keys](std::size_t i) { return std::bit_cast<std::uint32_t>(keys[i]); };

    s.median = n % 2 ? double(keyFloat(key(n / 2)))
                     : (double(keyFloat(key(n / 2 - 1))) + double(keyFloat(key(n / 2)))) / 2;

    // Runs of equal keys; a later run must be strictly longer to win, so ties go to the smallest.
    std::uint32_t best = key(0);
    std::size_t bestCount = 0, runStart = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        if (i < n && key(i) == key(i - 1))
            continue;
        if (i - runStart > bestCount) {
            bestCount = i - runStart;
            best = key(runStart);
        }
        runStart = i;
    }
    s.mode = keyFloat(best);
    return s;
}

SeriesValues snapshotValues(const Trace &trace) {
    const std::size_t n = trace.size();
    SeriesValues out(n);
    float *o = out.data();
    for (std::size_t i = 0; i < n; ++i)
        o[i] = trace.at(i);
    return out;
}

ChannelStatistics statisticsOf(const Trace &trace) {
    return *computeStatistics(snapshotValues(trace));
}

QString formatStatistic(double v, const QLocale &locale) {
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // A half at the third decimal is exactly an odd number of sixteenths: move it off the tie
    // so that it rounds away from zero.
    const double sixteenths = v * 16;
    if (std::fabs(v) < 0x1p49 && sixteenths == std::trunc(sixteenths) && std::fmod(sixteenths, 2.0) != 0)
        v = std::nextafter(v, v > 0 ? HUGE_VAL : -HUGE_VAL);

    char buf[400]; // every digit of the largest double and three decimals
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    std::string_view text(buf, std::size_t(res.ptr - buf));
    bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    if (whole == "0" && fraction.empty())
        negative = false;

    const QString group = locale.groupSeparator();
    QString out;
    out.reserve(int(whole.size() + whole.size() / 3 + fraction.size() + 3));
    if (negative)
        out += QLatin1Char('-');
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out += group;
        out += QLatin1Char(whole[i]);
    }
    if (!fraction.empty()) {
        out += locale.decimalPoint();
        out += QLatin1String(fraction.data(), qsizetype(fraction.size()));
    }
    return out;
}

QStringList statisticsReport(const ChannelStatistics &s, const QLocale &locale) {
    auto f = [&locale](double v) { return formatStatistic(v, locale); };
    auto extreme = [&f](const char *caption, double v, const std::optional<std::size_t> &at) {
        QString line = QLatin1String(caption) + f(v);
        if (at)
            line += QStringLiteral(" at position ") + QString::number(*at);
        return line;
    };
    QString count = QStringLiteral("Number of values: ") + QString::number(s.count);
    if (s.nanCount)
        count += QStringLiteral(" (%1 NaN)").arg(s.nanCount);
    return {
        count,
        extreme("Maximum value: ", s.maximum, s.maximumAt),
        extreme("Minimum value: ", s.minimum, s.minimumAt),
        QString(),
        QStringLiteral("Range: ") + f(s.range),
        QString(),
        QStringLiteral("Average: ") + f(s.average),
        QStringLiteral("Median: ") + f(s.median),
        QStringLiteral("Mode: ") + f(s.mode),
        QStringLiteral("Std. Deviation: ") + f(s.stdDeviation),
        QStringLiteral("Variance: ") + f(s.variance),
        QStringLiteral("Root Mean Square: ") + f(s.rootMeanSquare),
        QStringLiteral("Correlation: ") + f(s.correlation),
        QStringLiteral("Skewness: ") + f(s.skewness),
        QStringLiteral("Kurtosis: ") + f(s.kurtosis),
    };
}

} // namespace wmx
