#include "PointSeries3D.h"

#include <algorithm>
#include <cmath>

namespace wmx {

bool Point3::finite() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

void PointSeries3D::add(float x, float y, float z)
{
    const Point3 p{x, y, z};
    points_.push_back(p);
    const std::uint64_t i = points_.size() - 1;
    if (p.finite()) {
        const std::array<float, 3> v{x, y, z};
        for (std::size_t k = 0; k < 3; ++k) {
            if (bounds_.empty || v[k] < bounds_.lo[k])
                bounds_.lo[k] = v[k];
            if (bounds_.empty || v[k] > bounds_.hi[k])
                bounds_.hi[k] = v[k];
        }
        bounds_.empty = false;
    }
    if (levels_.empty())
        levels_.emplace_back();
    Level& base = levels_[0];
    base.open.take(*this, i);
    if (++base.openCount == kBaseBlock)
        closeBlock(0);
}

void PointSeries3D::closeBlock(std::size_t level)
{
    for (;;) {
        Level& l = levels_[level];
        const Extremes done = l.open;
        l.complete.push_back(done);
        l.open = Extremes{};
        l.openCount = 0;
        if (levels_.size() == level + 1)
            levels_.emplace_back();
        Level& up = levels_[level + 1];
        up.open.merge(*this, done);
        if (++up.openCount < kFan)
            return;
        ++level;
    }
}

void PointSeries3D::clear()
{
    points_.clear();
    levels_.clear();
    levels_.shrink_to_fit();
    bounds_ = Bounds3{};
}

void PointSeries3D::Extremes::take(const PointSeries3D& s, std::uint64_t i)
{
    const Point3& p = s.points_[std::size_t(i)];
    if (!p.finite())
        return;
    const float v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
        auto value = [&](std::uint64_t j) {
            const Point3& q = s.points_[std::size_t(j)];
            return k == 0 ? q.x : k == 1 ? q.y : q.z;
        };
        std::uint64_t& lo = idx[std::size_t(2 * k)];
        std::uint64_t& hi = idx[std::size_t(2 * k + 1)];
        if (lo == kNone || v[k] < value(lo))
            lo = i;
        if (hi == kNone || v[k] > value(hi))
            hi = i;
    }
}

void PointSeries3D::Extremes::merge(const PointSeries3D& s, const Extremes& o)
{
    for (std::uint64_t i : o.idx)
        if (i != kNone)
            take(s, i);
}

int PointSeries3D::Extremes::sorted(std::array<std::uint64_t, 6>& out) const
{
    int n = 0;
    for (std::uint64_t i : idx)
        if (i != kNone)
            out[std::size_t(n++)] = i;
    std::sort(out.begin(), out.begin() + n);
    return int(std::unique(out.begin(), out.begin() + n) - out.begin());
}

std::size_t PointSeries3D::drawnAtLevel(std::size_t level) const
{
    // Six extremes per block: the complete ones and every open block from this level down.
    return 6 * (levels_[level].complete.size() + level + 1);
}

int PointSeries3D::drawLevel(std::size_t budget) const
{
    if (points_.size() <= budget)
        return -1;
    for (std::size_t l = 0; l < levels_.size(); ++l)
        if (drawnAtLevel(l) <= budget)
            return int(l);
    return int(levels_.size()) - 1;
}

std::size_t PointSeries3D::memoryBytes() const
{
    std::size_t b = points_.memoryBytes();
    for (const Level& l : levels_)
        b += l.complete.capacity() * sizeof(Extremes);
    return b;
}

}  // namespace wmx
