#pragma once
// One trace drawn as one vertical bar per pixel column when a column holds several points: each
// bar spans the finite values of its column's points, joined to the bar before so that steps stay
// connected.
//
// With many points per column the column edges snap to blocks of at most a quarter column
// (invisible). The ranges of those blocks are kept between paints: a live view over a growing
// trace moves its column edges on every refresh, but the blocks stay where they are, so a refresh
// reads a handful of kept blocks per column and works out only the blocks that grew. Reading the
// trace's pyramid per column instead costs up to 128 reads per column and grows with the point
// count until the next pyramid level is reached.
#include "display/Trace.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wmx {

struct ColumnBar {
    int column;  // from the plot's left edge
    ValueRange values;
};

class ColumnEnvelope {
public:
    // Bars of columns 0..width, column c centred on point index lo + c * (hi - lo) / width; a
    // column without a finite value has no bar. `out` is cleared first.
    void bars(const Trace& t, double lo, double hi, int width, std::vector<ColumnBar>& out);

    // Blocks of 2^shift points (shift >= kMinShift) used when a column holds at least this many.
    static constexpr int kMinShift = 3;
    static constexpr double kMinPointsPerColumn = double(std::size_t(4) << kMinShift);

    // What is kept (for tests: it follows the view, not the whole trace).
    std::size_t keptBlocks() const { return kept_.size(); }
    int keptShift() const { return shift_; }

private:
    // Ranges of blocks [first, last) of 2^shift points, brought up to date.
    const ValueRange* blocks(const Trace& t, int shift, std::size_t first, std::size_t last);
    static ValueRange blockOf(const Trace& t, int shift, std::size_t j);
    void exactBars(const Trace& t, double lo, double perPx, int width, std::vector<ColumnBar>& out) const;

    const Trace* trace_ = nullptr;
    std::uint64_t epoch_ = 0;
    int shift_ = -1;
    std::size_t first_ = 0;  // block index of kept_[0]
    std::size_t whole_ = 0;  // kept_[0, whole_) are whole blocks: final
    std::vector<ValueRange> kept_;
};

}  // namespace wmx
