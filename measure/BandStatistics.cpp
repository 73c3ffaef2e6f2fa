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

// Walks the band top-down through the pyramid. A point is on the high side when it is at or above
// the mean; a crossing is where the side changes. A block wholly on the side of the point before
// it holds no crossing and only its extremes matter (for the hysteresis), so it is passed over.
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
                sum += observedSpan(d->first, d->last) / (d->count - 1);
                ++estimates;
            }
        if (estimates && sum > 0) {
            s.period = sum / estimates;
            s.frequency = 1.0 / s.period;
        }
    }

private:
    struct Direction {
        int count = 0;
        double first = 0, last = 0;
        void add(double at)
        {
            if (count++ == 0)
                first = at;
            last = at;
        }
    };

    // Enough crossings of both directions for the average period: a noisy band could otherwise
    // cost a visit to every point.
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
            if (r.lo >= mean_ && (!havePrev_ || prevHigh_)) {
                if (r.hi >= upper_)
                    goHigh();
                skipped(s, e, true);
                return;
            }
            if (r.hi < mean_ && (!havePrev_ || !prevHigh_)) {
                if (r.lo <= lower_)
                    goLow();
                skipped(s, e, false);
                return;
            }
        }
        if (level == 0) {
            const float* v = t_.pointsFrom(from);
            for (std::size_t i = from; i < to; ++i)
                point(i, v[i - from]);
            return;
        }
        if (level == kPrefetchLevel)
            prefetchStraddling(from, to);
        for (std::size_t c = j << Trace::kFanBits, end = c + (std::size_t(1) << Trace::kFanBits); c < end; ++c)
            node(level - 1, c);
    }

    // The raw points read are those of the few blocks around each crossing, far apart in memory:
    // asking for all of a region's blocks at once overlaps their cache misses instead of paying
    // them one after the other.
    static constexpr int kPrefetchLevel = 2;
    void prefetchStraddling(std::size_t from, std::size_t to) const
    {
#if defined(__GNUC__)
        constexpr std::size_t size = Trace::blockSize(0);
        for (std::size_t k = from / size, end = (to + size - 1) / size; k < end; ++k) {
            const ValueRange& r = t_.block(0, k);
            if (r.lo < mean_ && r.hi >= mean_) {
                const char* p = reinterpret_cast<const char*>(t_.pointsFrom(k * size));
                __builtin_prefetch(p);
                __builtin_prefetch(p + 64);
            }
        }
#else
        (void)from;
        (void)to;
#endif
    }

    void point(std::size_t i, float value)
    {
        if (!std::isfinite(value))
            return;
        const double v = value;
        const bool high = v >= mean_;
        if (havePrev_ && high != prevHigh_) {
            resolvePrev();
            const double gap = double(i - prevAt_);
            if (high)
                lastUp_ = double(prevAt_) + (mean_ - prev_) / (v - prev_) * gap;
            else
                lastDown_ = double(prevAt_) + (prev_ - mean_) / (prev_ - v) * gap;
        }
        if (v >= upper_)
            goHigh();
        else if (v <= lower_)
            goLow();
        prev_ = v;
        prevAt_ = i;
        prevHigh_ = high;
        havePrev_ = true;
        prevKnown_ = true;
    }

    void goHigh()
    {
        if (state_ == -1)
            rising_.add(lastUp_);
        state_ = 1;
    }
    void goLow()
    {
        if (state_ == 1)
            falling_.add(lastDown_);
        state_ = -1;
    }

    // Points without a value hide the crossings they may hold: their time is left out with them.
    double observedSpan(double from, double to) const
    {
        const std::size_t a = std::size_t(std::ceil(from)), b = std::size_t(std::ceil(to));
        const double missing = double(b - a) - t_.moments(a, b).count;
        return (to - from) - missing;
    }

    // A skipped block leaves only its side of the mean; its last point is read when a crossing
    // into the next block needs it, not for every block passed over.
    void skipped(std::size_t s, std::size_t e, bool high)
    {
        havePrev_ = true;
        prevHigh_ = high;
        prevKnown_ = false;
        skippedFrom_ = s;
        skippedTo_ = e;
    }
    void resolvePrev()
    {
        if (prevKnown_)
            return;
        for (std::size_t i = skippedTo_; i > skippedFrom_; --i) {
            const float v = t_.at(i - 1);
            if (std::isfinite(v)) {
                prev_ = v;
                prevAt_ = i - 1;
                break;
            }
        }
        prevKnown_ = true;
    }

    const Trace& t_;
    std::size_t a_, b_;
    double mean_, lower_, upper_;
    int state_ = 0;  // -1 low, 1 high, 0 not yet past either threshold
    bool havePrev_ = false;
    bool prevHigh_ = false;   // the side of the mean of the last finite point
    bool prevKnown_ = false;  // its value and index are in prev_, prevAt_
    double prev_ = 0;
    std::size_t prevAt_ = 0;
    std::size_t skippedFrom_ = 0, skippedTo_ = 0;
    double lastUp_ = 0, lastDown_ = 0;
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
