#include "measure/BandStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wmx {

IndexRange bandIndexRange(double edgeA, double edgeB, std::size_t size)
{
    IndexRange r;
    const double lo = std::min(edgeA, edgeB), hi = std::max(edgeA, edgeB);
    if (!(lo <= hi) || size == 0)
        return r;
    const double n = double(size);
    const double first = std::clamp(std::ceil(lo), 0.0, n);
    const double last = std::clamp(std::floor(hi) + 1, 0.0, n);
    r.first = std::size_t(first);
    r.last = std::max(r.first, std::size_t(last));
    return r;
}

namespace {

// Counts crossings of the mean with hysteresis: the signal is low once at or below mean - h, high
// once at or above mean + h, and each change from one to the other is a crossing, placed where the
// signal last crossed the mean before it reached the threshold. A pyramid block that reaches at
// most one of the two thresholds changes the state at most once, so it is taken whole; only blocks
// that reach both are looked into, down to the points. The positions of the first and last
// crossing of each direction (all the period needs) are found afterwards from the points.
class CrossingScan {
public:
    CrossingScan(const Trace& t, IndexRange span, double mean, double halfWidth)
        : t_(t), a_(span.first), b_(span.last), mean_(mean), lower_(mean - halfWidth), upper_(mean + halfWidth)
    {
    }

    void run(BandStats& s)
    {
        constexpr int top = Trace::kLevels - 1;
        const std::size_t size = Trace::blockSize(top);
        for (std::size_t j = a_ / size; j * size < b_ && !done(); ++j)
            node(top, j);
        s.crossingsCapped = done();
        s.rising = rising_.count;
        s.falling = falling_.count;
        double sum = 0;
        int estimates = 0;
        for (const Direction* d : {&rising_, &falling_})
            if (d->count >= 2) {
                const double first = crossingAt(d->first, d == &rising_);
                const double last = crossingAt(d->last, d == &rising_);
                sum += observedSpan(first, last) / (d->count - 1);
                ++estimates;
            }
        if (estimates && sum > 0) {
            s.period = sum / estimates;
            s.frequency = 1.0 / s.period;
        }
    }

private:
    // Where a threshold was reached: a whole pyramid block, or one point (level -1).
    struct Unit {
        int level = -1;
        std::size_t index = 0;
    };
    struct Direction {
        int count = 0;
        Unit first, last;
        void add(Unit u)
        {
            if (count++ == 0)
                first = u;
            last = u;
        }
    };

    // Enough crossings of both directions for the average period: noise could otherwise cost a
    // visit to every point.
    bool done() const { return rising_.count >= kMaxCrossings && falling_.count >= kMaxCrossings; }

    void node(int level, std::size_t j)
    {
        if (done())
            return;
        const std::size_t size = Trace::blockSize(level);
        const std::size_t s = j * size, e = s + size;
        const std::size_t from = std::max(s, a_), to = std::min(e, b_);
        if (from >= to)
            return;
        if (from == s && to == e) {
            const ValueRange& r = t_.block(level, j);
            if (r.empty())
                return;  // nothing finite in the block
            const bool high = r.hi >= upper_, low = r.lo <= lower_;
            if (!(high && low)) {
                if (high)
                    reachHigh({level, j});
                else if (low)
                    reachLow({level, j});
                return;
            }
        }
        if (level == 0) {
            points(from, to);
            return;
        }
        if (level == 1 && from == s && to == e) {
            // the most common step: 32 entries of level 0, contiguous, in one loop
            const ValueRange* r = &t_.block(0, j << Trace::kFanBits);
            for (std::size_t c = 0; c < (std::size_t(1) << Trace::kFanBits); ++c) {
                if (r[c].empty())
                    continue;
                const bool high = r[c].hi >= upper_, low = r[c].lo <= lower_;
                const std::size_t k = (j << Trace::kFanBits) + c;
                if (high && low)
                    points(k * Trace::blockSize(0), (k + 1) * Trace::blockSize(0));
                else if (high)
                    reachHigh({0, k});
                else if (low)
                    reachLow({0, k});
            }
            return;
        }
        for (std::size_t c = j << Trace::kFanBits, end = c + (std::size_t(1) << Trace::kFanBits); c < end; ++c)
            node(level - 1, c);
    }

    void points(std::size_t from, std::size_t to)
    {
        const float* v = t_.pointsFrom(from);
        for (std::size_t i = from; i < to; ++i) {
            const float x = v[i - from];
            if (!std::isfinite(x))
                continue;
            if (x >= upper_)
                reachHigh({-1, i});
            else if (x <= lower_)
                reachLow({-1, i});
        }
    }

    void reachHigh(Unit u)
    {
        if (state_ == -1)
            rising_.add(u);
        state_ = 1;
    }
    void reachLow(Unit u)
    {
        if (state_ == 1)
            falling_.add(u);
        state_ = -1;
    }

    // The first point of a unit at or beyond the threshold it reached (NaN never is).
    std::size_t firstBeyond(Unit u, bool rising) const
    {
        auto beyond = [&](double v) { return std::isfinite(v) && (rising ? v >= upper_ : v <= lower_); };
        while (u.level >= 0) {
            const std::size_t first = u.index << Trace::kFanBits;
            if (u.level == 0) {
                const std::size_t s = u.index * Trace::blockSize(0);
                for (std::size_t i = s;; ++i)
                    if (beyond(t_.at(i)))
                        return i;
            }
            std::size_t c = first;
            while (!beyond(rising ? t_.block(u.level - 1, c).hi : t_.block(u.level - 1, c).lo))
                ++c;
            u = {u.level - 1, c};
        }
        return u.index;
    }

    // Where the signal last crossed the mean before point c, between two finite points.
    double crossingAt(Unit u, bool rising) const
    {
        const std::size_t c = firstBeyond(u, rising);
        auto otherSide = [&](float v) { return std::isfinite(v) && (rising ? v < mean_ : v >= mean_); };
        constexpr std::size_t size = Trace::blockSize(0);
        std::size_t q = c;
        bool found = false;
        while (q > a_ && !found) {
            const std::size_t k = (q - 1) / size;
            const std::size_t blockStart = std::max(k * size, a_);
            const ValueRange& r = t_.block(0, k);
            // a block wholly on the threshold's side is passed over
            const bool mayHold = !r.empty() && (rising ? r.lo < mean_ : r.hi >= mean_);
            if (!mayHold) {
                q = blockStart;
                continue;
            }
            for (; q > blockStart; --q)
                if (otherSide(t_.at(q - 1))) {
                    found = true;
                    break;
                }
        }
        if (!found)
            return double(c);
        const std::size_t from = q - 1;
        std::size_t to = q;
        while (!std::isfinite(t_.at(to)))
            ++to;
        const double v0 = t_.at(from), v1 = t_.at(to);
        return double(from) + (mean_ - v0) / (v1 - v0) * double(to - from);
    }

    // Points without a value hide the crossings they may hold: their time is left out with them.
    double observedSpan(double from, double to) const
    {
        const std::size_t a = std::size_t(std::ceil(from)), b = std::size_t(std::ceil(to));
        const double missing = double(b - a) - t_.moments(a, b).count;
        return (to - from) - missing;
    }

    const Trace& t_;
    std::size_t a_, b_;
    double mean_, lower_, upper_;
    int state_ = 0;  // -1 low, 1 high, 0 not yet past either threshold
    Direction rising_, falling_;
};

}  // namespace

BandStats bandStatistics(const Trace& t, double edgeA, double edgeB, double hysteresis)
{
    BandStats s;
    s.min = s.max = s.peakToPeak = s.mean = s.rms = s.stdDev = std::numeric_limits<double>::quiet_NaN();
    s.span = bandIndexRange(edgeA, edgeB, t.size());
    if (!s.span.size())
        return s;
    const Moments m = t.moments(s.span.first, s.span.last);
    s.points = std::size_t(m.count);
    s.invalid = s.span.size() - s.points;
    if (!s.points)
        return s;
    const ValueRange r = t.range(s.span.first, s.span.last);
    s.min = r.lo;
    s.max = r.hi;
    s.peakToPeak = s.max - s.min;
    s.mean = m.mean;
    const double variance = m.m2 / m.count;
    s.stdDev = std::sqrt(variance);
    s.rms = std::sqrt(m.mean * m.mean + variance);
    if (s.peakToPeak > 0 && std::isfinite(s.peakToPeak))
        CrossingScan(t, s.span, s.mean, hysteresis * s.peakToPeak).run(s);
    return s;
}

}  // namespace wmx
