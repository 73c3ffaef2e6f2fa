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
        for (std::size_t j = a_ / size; j * size < b_; ++j)
            node(top, j);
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

    void node(int level, std::size_t j)
    {
        const std::size_t size = Trace::blockSize(level);
        const std::size_t s = j * size, e = s + size;
        const std::size_t from = std::max(s, a_), to = std::min(e, b_);
        if (from >= to)
            return;
        if (from == s && to == e) {
            const ValueRange r = t_.blockRange(level, j, j + 1);
            if (r.empty())
                return;  // nothing finite in the block
            if (r.lo >= mean_ && (!havePrev_ || prev_ >= mean_)) {
                if (r.hi >= upper_)
                    goHigh();
                lastFiniteOf(s, e);
                return;
            }
            if (r.hi < mean_ && (!havePrev_ || prev_ < mean_)) {
                if (r.lo <= lower_)
                    goLow();
                lastFiniteOf(s, e);
                return;
            }
        }
        if (level == 0) {
            for (std::size_t i = from; i < to; ++i)
                point(i, t_.at(i));
            return;
        }
        for (std::size_t c = j << Trace::kFanBits, end = c + (std::size_t(1) << Trace::kFanBits); c < end; ++c)
            node(level - 1, c);
    }

    void point(std::size_t i, float value)
    {
        if (!std::isfinite(value))
            return;
        const double v = value;
        if (havePrev_) {
            const double gap = double(i - prevAt_);
            if (prev_ < mean_ && v >= mean_)
                lastUp_ = double(prevAt_) + (mean_ - prev_) / (v - prev_) * gap;
            else if (prev_ >= mean_ && v < mean_)
                lastDown_ = double(prevAt_) + (prev_ - mean_) / (prev_ - v) * gap;
        }
        if (v >= upper_)
            goHigh();
        else if (v <= lower_)
            goLow();
        prev_ = v;
        prevAt_ = i;
        havePrev_ = true;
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

    // The point a skipped block ends on, for the crossing into the next one.
    void lastFiniteOf(std::size_t s, std::size_t e)
    {
        for (std::size_t i = e; i > s; --i) {
            const float v = t_.at(i - 1);
            if (std::isfinite(v)) {
                prev_ = v;
                prevAt_ = i - 1;
                havePrev_ = true;
                return;
            }
        }
    }

    const Trace& t_;
    std::size_t a_, b_;
    double mean_, lower_, upper_;
    int state_ = 0;  // -1 low, 1 high, 0 not yet past either threshold
    bool havePrev_ = false;
    double prev_ = 0;
    std::size_t prevAt_ = 0;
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
