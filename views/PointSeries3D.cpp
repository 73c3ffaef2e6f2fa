/*
 * Stores every point and builds a pyramid of block extremes on top. add() folds each point into
 * the open block of level 0. closeBlock files a full block as complete and merges it into the open
 * block one level up, cascading when that one fills too. Drawing a level visits its complete
 * blocks and then the open blocks of that level and every level below, so each point falls under
 * exactly one visited block. drawLevel picks the finest level whose count fits a budget.
 */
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
    // The bounds cover finite points only; the first finite point sets both lo and hi.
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
    // clear() empties the levels, so level 0 is created again by the next add.
    if (levels_.empty())
        levels_.emplace_back();
    Level& base = levels_[0];
    base.open.take(i, p);
    if (++base.openCount == kBaseBlock)
        closeBlock(0);
}

// The blocks cascade: the 64th point closes a level-0 block. The 8th such block (point 512) also
// closes level 1, and point 4096 closes level 2. A new level is appended whenever a block needs a
// parent that does not exist yet.
void PointSeries3D::closeBlock(std::size_t level)
{
    for (;;) {
        Level& l = levels_[level];
        // The block is copied because emplace_back below can reallocate levels_, which leaves `l`
        // dangling; `l` is not used after that point.
        const Extremes done = l.open;
        l.complete.push_back(done);
        l.open = Extremes{};
        l.openCount = 0;
        if (levels_.size() == level + 1)
            levels_.emplace_back();
        Level& up = levels_[level + 1];
        up.open.merge(done);
        if (++up.openCount < kFan)
            return;
        ++level;
    }
}

void PointSeries3D::clear()
{
    points_.clear();
    levels_.clear();
    // shrink_to_fit returns the pyramid's memory instead of keeping its capacity.
    levels_.shrink_to_fit();
    bounds_ = Bounds3{};
}

// Slot 2k holds the minimum and 2k + 1 the maximum of axis k. Comparisons are strict, so on a tie
// the earlier index stays. A point with a NaN or an infinity is ignored, so a block of only such
// points has no valid slot and draws nothing.
void PointSeries3D::Extremes::take(std::uint64_t i, const Point3& p)
{
    if (!p.finite())
        return;
    const float v[3] = {p.x, p.y, p.z};
    for (std::size_t k = 0; k < 3; ++k) {
        auto value = [&](std::size_t slot) {
            const Point3& q = pt[slot];
            return k == 0 ? q.x : k == 1 ? q.y : q.z;
        };
        const std::size_t lo = 2 * k, hi = 2 * k + 1;
        if (idx[lo] == kNone || v[k] < value(lo)) {
            idx[lo] = i;
            pt[lo] = p;
        }
        if (idx[hi] == kNone || v[k] > value(hi)) {
            idx[hi] = i;
            pt[hi] = p;
        }
    }
}

// Goes through take with the child's stored indices and copies, so a merged block refers to the
// original points.
void PointSeries3D::Extremes::merge(const Extremes& o)
{
    for (std::size_t s = 0; s < 6; ++s)
        if (o.idx[s] != kNone)
            take(o.idx[s], o.pt[s]);
}

// After sorting by point index, equal indices are adjacent and only the first is kept. A point
// holding all six extremes yields one slot, so the result is 0 to 6.
int PointSeries3D::Extremes::sorted(std::array<int, 6>& order) const
{
    int n = 0;
    for (int s = 0; s < 6; ++s)
        if (idx[std::size_t(s)] != kNone)
            order[std::size_t(n++)] = s;
    std::sort(order.begin(), order.begin() + n,
              [&](int a, int b) { return idx[std::size_t(a)] < idx[std::size_t(b)]; });
    // The same point can hold several extremes: keep it once.
    int u = 0;
    for (int k = 0; k < n; ++k)
        if (u == 0 || idx[std::size_t(order[std::size_t(k)])] != idx[std::size_t(order[std::size_t(u - 1)])])
            order[std::size_t(u++)] = order[std::size_t(k)];
    return u;
}

std::size_t PointSeries3D::drawnAtLevel(std::size_t level) const
{
    // Six extremes per block: the complete ones and every open block from this level down.
    return 6 * (levels_[level].complete.size() + level + 1);
}

// Returns -1 when the raw points fit. Otherwise it returns the lowest level that fits, and the
// counts shrink about eightfold per level. If none fits, the top level is used anyway, and the
// count may then exceed the budget.
int PointSeries3D::drawLevel(std::size_t budget) const
{
    if (points_.size() <= budget)
        return -1;
    for (std::size_t l = 0; l < levels_.size(); ++l)
        if (drawnAtLevel(l) <= budget)
            return int(l);
    return int(levels_.size()) - 1;
}

// Counts the point store plus the reserved capacity of every level's complete list.
std::size_t PointSeries3D::memoryBytes() const
{
    std::size_t b = points_.memoryBytes();
    for (const Level& l : levels_)
        b += l.complete.capacity() * sizeof(Extremes);
    return b;
}

}  // namespace wmx
