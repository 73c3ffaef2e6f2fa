#include "Trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wmx {

namespace {
constexpr ValueRange kEmpty{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
}

void Trace::append(float v, std::int32_t label)
{
    const std::size_t i = values_.size();
    // Labels are a 32-bit count that wraps; compare in unsigned arithmetic so the wrap is one run.
    if (runs_.empty() || std::uint32_t(label) != std::uint32_t(lastLabel_) + 1u)
        runs_.push_back({i, label});
    lastLabel_ = label;
    values_.push_back(v);

    for (int l = 0; l < kLevels; ++l)
        if (levels_[l].size() == (i >> (kFanBits * (l + 1))))
            levels_[l].push_back(kEmpty);
    if ((i & (kSumBlock - 1)) == 0)
        sums_.push_back({0.0f, 0u, 0.0, 0.0});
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

void Trace::clear()
{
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
    auto takeRaw = [&r](float v) {
        if (std::isfinite(v))
            r.merge({v, v});
    };
    constexpr std::size_t mask = (std::size_t(1) << kFanBits) - 1;
    // Raw points up to the first and from the last block boundary, then whole blocks level by level.
    if ((b - a) <= 2 * mask || (a >> kFanBits) == (b >> kFanBits)) {
        for (; a < b; ++a)
            takeRaw(values_[a]);
        return r;
    }
    for (; a & mask; ++a)
        takeRaw(values_[a]);
    for (; b & mask; --b)
        takeRaw(values_[b - 1]);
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
    ValueRange r = kEmpty;
    const auto& l = levels_[level];
    last = std::min(last, l.size());
    for (std::size_t i = first; i < last; ++i)
        r.merge(l[i]);
    return r;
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
