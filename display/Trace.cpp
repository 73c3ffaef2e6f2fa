#include "Trace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

namespace wmx {

namespace {
constexpr ValueRange kEmpty = ValueRange::none();

// Finite values of n points merged into lo/hi: four at a time where SSE2 is there (every x86-64),
// since a live picture with a few dozen points per pixel column reads every point it shows.
inline void scanPoints(const float* p, std::size_t n, float& lo, float& hi)
{
    std::size_t k = 0;
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    if (n >= 8) {
        const __m128 zero = _mm_setzero_ps();
        const __m128 posInf = _mm_set1_ps(std::numeric_limits<float>::infinity());
        const __m128 negInf = _mm_set1_ps(-std::numeric_limits<float>::infinity());
        __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
        for (; k + 4 <= n; k += 4) {
            const __m128 v = _mm_loadu_ps(p + k);
            const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(v, v), zero);  // infinities and NaN give NaN
            const __m128 kept = _mm_and_ps(finite, v);
            vlo = _mm_min_ps(vlo, _mm_or_ps(kept, _mm_andnot_ps(finite, posInf)));
            vhi = _mm_max_ps(vhi, _mm_or_ps(kept, _mm_andnot_ps(finite, negInf)));
        }
        alignas(16) float l[4], h[4];
        _mm_store_ps(l, vlo);
        _mm_store_ps(h, vhi);
        for (int j = 0; j < 4; ++j) {
            lo = l[j] < lo ? l[j] : lo;
            hi = h[j] > hi ? h[j] : hi;
        }
    }
#endif
    for (; k < n; ++k) {
        const float v = p[k];
        if (v - v == 0.0f) {  // finite: infinities and NaN give NaN
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    }
}

// Finite values of [a, b) merged into r, a chunk at a time: the reads of a paint's pixel columns
// and of the automatic scale run through here.
template <typename Values>
void scanRaw(const Values& values, std::size_t a, std::size_t b, ValueRange& r)
{
    float lo = r.lo, hi = r.hi;
    while (a < b) {
        std::size_t n;
        const float* p = values.piece(a, n);
        n = std::min(n, b - a);
        scanPoints(p, n, lo, hi);
        a += n;
    }
    r.lo = lo;
    r.hi = hi;
}
}  // namespace

void Trace::append(float v, std::int32_t label)
{
    const std::size_t i = values_.size();
    // Labels are a 32-bit count that wraps; compare in unsigned arithmetic so the wrap is one run.
    if (runs_.empty() || std::uint32_t(label) != std::uint32_t(lastLabel_) + 1u)
        runs_.push_back({i, label});
    lastLabel_ = label;
    values_.push_back(v);

    if ((i & ((std::size_t(1) << kFanBits) - 1)) == 0) {  // blocks start only every 32 points
        for (int l = 0; l < kLevels; ++l)
            if (levels_[l].size() == (i >> (kFanBits * (l + 1))))
                levels_[l].push_back(kEmpty);
        if ((i & (kSumBlock - 1)) == 0)
            sums_.push_back({0.0f, 0u, 0.0, 0.0});
    }
    if (!std::isfinite(v))
        return;
    SumBlock& s = sums_.back();
    if (s.count++ == 0)
        s.ref = v;
    const double d = double(v) - double(s.ref);
    s.sum += d;
    s.sumSq += d * d;
    for (auto& level : levels_) {
        ValueRange& r = level.back();
        if (v >= r.lo && v <= r.hi)
            break;  // the blocks above already hold this block's range
        r.lo = std::min(r.lo, v);
        r.hi = std::max(r.hi, v);
    }
}

std::uint64_t Trace::newEpoch()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void Trace::clear()
{
    epoch_ = newEpoch();
    values_.clear();
    for (auto& l : levels_)
        l.clear();
    sums_.clear();
    runs_.clear();
    runs_.shrink_to_fit();
    lastLabel_ = 0;
}

std::int32_t Trace::labelAt(std::size_t i) const
{
    auto it = std::upper_bound(runs_.begin(), runs_.end(), i,
                               [](std::size_t idx, const Run& r) { return idx < r.index; });
    if (it == runs_.begin())
        return 0;
    --it;
    return std::int32_t(std::uint32_t(it->label) + std::uint32_t(i - it->index));
}

ValueRange Trace::range(std::size_t a, std::size_t b) const
{
    ValueRange r = kEmpty;
    b = std::min(b, values_.size());
    if (a >= b)
        return r;
    auto take = [&r](const ValueRange& x) { r.merge(x); };
    constexpr std::size_t mask = (std::size_t(1) << kFanBits) - 1;
    // Raw points up to the first and from the last block boundary, then whole blocks level by level
    // (a block's entry holds the same extremes its points would give).
    const std::size_t a1 = (a + mask) & ~mask, b1 = b & ~mask;
    if (a1 >= b1) {
        scanRaw(values_, a, b, r);
        return r;
    }
    scanRaw(values_, a, a1, r);
    scanRaw(values_, b1, b, r);
    a = a1;
    b = b1;
    a >>= kFanBits;
    b >>= kFanBits;
    for (int l = 0; l < kLevels && a < b; ++l) {
        const auto& level = levels_[l];
        if (l == kLevels - 1 || b - a <= 2 * mask) {
            for (; a < b; ++a)
                take(level[a]);
            break;
        }
        for (; a < b && (a & mask); ++a)
            take(level[a]);
        for (; b > a && (b & mask); --b)
            take(level[b - 1]);
        a >>= kFanBits;
        b >>= kFanBits;
    }
    return r;
}

ValueRange Trace::blockRange(int level, std::size_t first, std::size_t last) const
{
    // four running ranges: one would make every block wait for the one before
    ValueRange r[4] = {kEmpty, kEmpty, kEmpty, kEmpty};
    const auto& l = levels_[level];
    last = std::min(last, l.size());
    while (first < last) {
        std::size_t n;
        const ValueRange* p = l.piece(first, n);
        n = std::min(n, last - first);
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (int j = 0; j < 4; ++j)
                r[j].merge(p[i + std::size_t(j)]);
        for (; i < n; ++i)
            r[0].merge(p[i]);
        first += n;
    }
    r[0].merge(r[1]);
    r[2].merge(r[3]);
    r[0].merge(r[2]);
    return r[0];
}

Moments Trace::moments(std::size_t a, std::size_t b) const
{
    Moments m;
    b = std::min(b, values_.size());
    if (a >= b)
        return m;
    auto takeRaw = [&m](float v) {
        if (std::isfinite(v))
            m.add(double(v));
    };
    constexpr std::size_t mask = kSumBlock - 1;
    if (b - a < 2 * kSumBlock) {
        for (; a < b; ++a)
            takeRaw(values_[a]);
        return m;
    }
    for (; a & mask; ++a)
        takeRaw(values_[a]);
    Moments tail;
    for (; b & mask; --b)
        if (std::isfinite(values_[b - 1]))
            tail.add(double(values_[b - 1]));
    for (std::size_t k = a >> kSumBits; k < (b >> kSumBits); ++k) {
        const SumBlock& s = sums_[k];
        if (s.count == 0)
            continue;
        Moments blk;
        blk.count = s.count;
        const double shift = s.sum / s.count;
        blk.mean = double(s.ref) + shift;
        blk.m2 = std::max(0.0, s.sumSq - s.sum * shift);
        m.merge(blk);
    }
    m.merge(tail);
    return m;
}

std::size_t Trace::memoryBytes() const
{
    std::size_t n = values_.memoryBytes() + sums_.memoryBytes() + runs_.capacity() * sizeof(Run);
    for (const auto& l : levels_)
        n += l.memoryBytes();
    return n;
}

}  // namespace wmx
