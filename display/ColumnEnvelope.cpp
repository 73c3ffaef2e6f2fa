#include "ColumnEnvelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define WMX_ENVELOPE_SSE2 1
#endif

namespace wmx {

namespace {
constexpr ValueRange kNone = ValueRange::none();
constexpr int kMaxShift = 62;

// The first and one-past-last unit of column c: the points whose centre lies in the column.
struct ColumnEdges {
    double lo, perPx, unit, units;
    void operator()(int c, std::size_t& a, std::size_t& b) const
    {
        const double x0 = (lo + (c - 0.5) * perPx) / unit;
        a = std::size_t(std::max(0.0, std::min(units, std::ceil(x0))));
        b = std::size_t(std::max(0.0, std::min(units, std::ceil(x0 + perPx / unit))));
    }
};

// The kept blocks of one column merged. Two blocks at a time in one register, the lows and the
// highs in chains of their own: merged one after the other, each block waited for the one before
// (a column's few blocks were a chain of dependent minimums and maximums).
ValueRange mergeBlocks(const ValueRange* p, std::size_t n)
{
#ifdef WMX_ENVELOPE_SSE2
    static_assert(sizeof(ValueRange) == 2 * sizeof(float));
    constexpr float inf = std::numeric_limits<float>::infinity();
    __m128 lows = _mm_set1_ps(inf), highs = _mm_set1_ps(-inf);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128 v = _mm_loadu_ps(&p[i].lo);  // lo, hi of block i, then of block i + 1
        lows = _mm_min_ps(lows, v);
        highs = _mm_max_ps(highs, v);
    }
    if (i < n) {
        const __m128 v = _mm_setr_ps(p[i].lo, p[i].hi, inf, -inf);
        lows = _mm_min_ps(lows, v);
        highs = _mm_max_ps(highs, v);
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lows);
    _mm_store_ps(h, highs);
    return {std::min(l[0], l[2]), std::max(h[1], h[3])};
#else
    ValueRange r = kNone;
    for (std::size_t i = 0; i < n; ++i)
        r.merge(p[i]);
    return r;
#endif
}

// The bars of columns 0..width: `rangeOf(a, b)` gives the values of units [a, b); `joinBefore(a,
// bar)` joins a bar to the point just before unit a when that point is at hand (false: it is
// not, and the bar is joined to the bar before instead, whose ends are).
template <typename RangeOf, typename JoinBefore>
void eachColumn(const ColumnEdges& edges, int width, RangeOf rangeOf, JoinBefore joinBefore,
                std::vector<ColumnBar>& out)
{
    ValueRange prevBar = kNone;
    for (int c = 0; c <= width; ++c) {
        std::size_t a, b;
        edges(c, a, b);
        if (b <= a)
            continue;
        ValueRange vr = rangeOf(a, b);
        if (!vr.empty() && !joinBefore(a, vr) && !prevBar.empty()) {
            vr.lo = std::min(vr.lo, prevBar.hi);
            vr.hi = std::max(vr.hi, prevBar.lo);
        }
        prevBar = vr;
        if (!vr.empty())
            out.push_back({c, vr});
    }
}
}  // namespace

void ColumnEnvelope::bars(const Trace& t, double lo, double hi, int width, std::vector<ColumnBar>& out)
{
    out.clear();
    const double xspan = hi - lo;
    if (!(xspan > 0) || !std::isfinite(xspan) || width <= 0 || !std::isfinite(lo))
        return;
    out.reserve(std::size_t(width) + 1);
    const double perPx = xspan / width;
    if (!(perPx >= kMinPointsPerColumn)) {
        exactBars(t, lo, perPx, width, out);
        return;
    }
    int shift = kMinShift;  // blocks of at most a quarter column, at least an eighth
    while (shift < kMaxShift && std::ldexp(4.0, shift + 1) <= perPx)
        ++shift;
    const double unit = std::ldexp(1.0, shift);
    const ColumnEdges edges{lo, perPx, unit, std::ceil(double(t.size()) / unit)};
    std::size_t first, unused, last;
    edges(0, first, unused);
    edges(width, unused, last);
    if (last <= first)
        return;
    const ValueRange* kept = blocks(t, shift, first, last);
    eachColumn(
        edges, width,
        [&](std::size_t a, std::size_t b) { return mergeBlocks(kept + (a - first), b - a); },
        [](std::size_t, ValueRange&) { return false; }, out);
}

// Few points per column: each column's own points, joined to the last point of the column before.
void ColumnEnvelope::exactBars(const Trace& t, double lo, double perPx, int width, std::vector<ColumnBar>& out) const
{
    eachColumn(
        ColumnEdges{lo, perPx, 1.0, double(t.size())}, width,
        [&](std::size_t a, std::size_t b) { return t.range(a, b); },
        [&](std::size_t a, ValueRange& vr) {
            if (a == 0)
                return false;
            const float prev = t.at(a - 1);
            if (std::isfinite(prev))  // a gap before the column stays a gap
                vr.merge({prev, prev});
            return true;
        },
        out);
}

const ValueRange* ColumnEnvelope::blocks(const Trace& t, int shift, std::size_t first, std::size_t last)
{
    const std::size_t whole = t.size() >> shift;  // blocks the trace has filled
    const bool same = &t == trace_ && t.epoch() == epoch_ && shift == shift_;
    if (!same || first < first_ || first > first_ + kept_.size()) {
        trace_ = &t;
        epoch_ = t.epoch();
        shift_ = shift;
        first_ = first;
        whole_ = 0;
        kept_.clear();
    } else if (first - first_ > kept_.size() / 2) {
        // the view moved on: drop what it left behind (at least half, so dropping stays cheap)
        const std::size_t gone = first - first_;
        kept_.erase(kept_.begin(), kept_.begin() + std::ptrdiff_t(gone));
        whole_ = gone < whole_ ? whole_ - gone : 0;
        first_ = first;
    }
    if (last > first_ + kept_.size())
        kept_.resize(last - first_);
    for (std::size_t j = first_ + whole_; j < first_ + kept_.size(); ++j)
        kept_[j - first_] = blockOf(t, shift, j);
    whole_ = whole > first_ ? std::min(whole - first_, kept_.size()) : 0;
    return kept_.data() + (first - first_);
}

ValueRange ColumnEnvelope::blockOf(const Trace& t, int shift, std::size_t j)
{
    const std::size_t n = t.size();
    const std::size_t size = std::size_t(1) << shift;
    if (j >= (n + size - 1) >> shift)
        return kNone;
    const std::size_t a = j << shift;
    const std::size_t b = n - a > size ? a + size : n;
    if (shift < Trace::kFanBits)
        return t.range(a, b);
    const int level = std::min(shift / Trace::kFanBits - 1, Trace::kLevels - 1);
    const int bits = Trace::kFanBits * (level + 1);
    return t.blockRange(level, a >> bits, (b + (std::size_t(1) << bits) - 1) >> bits);
}

}  // namespace wmx
