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
    if (runs_.empty() || label != lastLabel_ + 1)
        runs_.push_back({i, label});
    lastLabel_ = label;
    values_.push_back(v);

    for (int l = 0; l < kLevels; ++l)
        if (levels_[l].size() == (i >> (kFanBits * (l + 1))))
            levels_[l].push_back(kEmpty);
    if (!std::isfinite(v))
        return;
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
    return it->label + std::int32_t(i - it->index);
}

ValueRange Trace::range(std::size_t a, std::size_t b) const
{
    ValueRange r = kEmpty;
    b = std::min(b, values_.size());
    while (a < b) {
        // largest aligned block starting at a that fits in [a, b)
        int level = -1;
        for (int l = 0; l < kLevels; ++l) {
            const std::size_t bs = std::size_t(1) << (kFanBits * (l + 1));
            if ((a & (bs - 1)) != 0 || a + bs > b)
                break;
            level = l;
        }
        if (level < 0) {
            const float v = values_[a];
            if (std::isfinite(v)) {
                r.lo = std::min(r.lo, v);
                r.hi = std::max(r.hi, v);
            }
            ++a;
        } else {
            const std::size_t shift = std::size_t(kFanBits * (level + 1));
            const ValueRange& blk = levels_[level][a >> shift];
            r.lo = std::min(r.lo, blk.lo);
            r.hi = std::max(r.hi, blk.hi);
            a += std::size_t(1) << shift;
        }
    }
    return r;
}

std::size_t Trace::memoryBytes() const
{
    std::size_t n = values_.memoryBytes() + runs_.capacity() * sizeof(Run);
    for (const auto& l : levels_)
        n += l.memoryBytes();
    return n;
}

}  // namespace wmx
