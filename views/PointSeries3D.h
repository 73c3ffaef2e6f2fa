#pragma once
// The 3D point chart's series: every point kept in arrival order (32-bit floats, which is what
// the channel values are), plus a pyramid of per-block extremes so that a repaint can draw a
// reduced set whose size does not grow with the series. A reduced block keeps the points that
// hold its smallest and largest X, Y and Z, in their original order, so spikes survive.
#include "display/Trace.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wmx {

struct Point3 {
    float x, y, z;
    bool finite() const;
};

struct Bounds3 {
    std::array<float, 3> lo{}, hi{};
    bool empty = true;  // no finite point yet
};

class PointSeries3D {
public:
    static constexpr std::size_t kBaseBlock = 64;  // points per block on the first level
    static constexpr std::size_t kFan = 8;         // blocks per block on each level above

    void add(float x, float y, float z);
    void clear();

    std::size_t size() const { return points_.size(); }
    const Point3& at(std::size_t i) const { return points_[i]; }
    const Bounds3& bounds() const { return bounds_; }  // of the finite points

    // Calls f(index, point) in index order for at most about `budget` points: every point when
    // the series fits, otherwise the extremes of equal blocks on the finest level that fits.
    // Points with a NaN or an infinity come through only when every point does.
    template <typename F>
    void forEachDrawn(std::size_t budget, F&& f) const;
    // The level forEachDrawn would use: -1 for every point, otherwise the pyramid level.
    int drawLevel(std::size_t budget) const;
    // Calls f(index, point) for every point (level -1) or for the extremes of a pyramid level.
    template <typename F>
    void forEachAtLevel(int level, F&& f) const;
    int levelCount() const { return int(levels_.size()); }

    std::size_t memoryBytes() const;

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    // The points themselves are copied in, so drawing never reaches back into the (large,
    // cold) point store at random places.
    struct Extremes {
        std::array<std::uint64_t, 6> idx{kNone, kNone, kNone, kNone, kNone, kNone};  // min x, max x, min y ...
        std::array<Point3, 6> pt{};
        void take(std::uint64_t i, const Point3& p);
        void merge(const Extremes& o);
        int sorted(std::array<int, 6>& order) const;  // slots of unique valid indices, ascending
    };
    struct Level {
        std::vector<Extremes> complete;
        Extremes open;
        std::size_t openCount = 0;  // children folded into `open`
    };
    void closeBlock(std::size_t level);
    std::size_t drawnAtLevel(std::size_t level) const;

    ChunkedArray<Point3, 16> points_;
    std::vector<Level> levels_;
    Bounds3 bounds_;
};

template <typename F>
void PointSeries3D::forEachDrawn(std::size_t budget, F&& f) const
{
    forEachAtLevel(drawLevel(budget), f);
}

template <typename F>
void PointSeries3D::forEachAtLevel(int level, F&& f) const
{
    if (level < 0 || levels_.empty()) {
        for (std::size_t i = 0; i < points_.size(); ++i)
            f(i, points_[i]);
        return;
    }
    std::array<int, 6> order;
    auto visit = [&](const Extremes& e) {
        const int n = e.sorted(order);
        for (int k = 0; k < n; ++k) {
            const std::size_t slot = std::size_t(order[std::size_t(k)]);
            f(std::size_t(e.idx[slot]), e.pt[slot]);
        }
    };
    level = std::min(level, int(levels_.size()) - 1);
    const Level& top = levels_[std::size_t(level)];
    for (const Extremes& e : top.complete)
        visit(e);
    // The unfinished tail: the open block of this level, then the open blocks below it.
    for (int l = level; l >= 0; --l)
        visit(levels_[std::size_t(l)].open);
}

}  // namespace wmx
