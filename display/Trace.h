#pragma once
// One channel's points: float32 values in fixed-size chunks (no reallocation copies, ~4 B a point),
// frame-number labels kept as runs, and a min/max pyramid so that any index range reduces to a
// value range in O(log n). Drawing cost therefore depends on the pixel width, not on the point count.
// Count, sum and sum of squares per 256 points (~0.1 B a point) give the mean and spread of any
// index range from whole blocks plus the raw points at its two ends.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace wmx {

struct ValueRange {
    float lo;
    float hi;
    bool empty() const { return !(lo <= hi); }
    // Holds nothing: merging it into a range leaves the range as it was.
    static constexpr ValueRange none()
    {
        return {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    }
    void merge(const ValueRange& o)
    {
        lo = o.lo < lo ? o.lo : lo;
        hi = o.hi > hi ? o.hi : hi;
    }
};

// Count, mean and sum of squared deviations of finite values. Merged the pairwise way, so a small
// signal riding on a large offset keeps its variance (no sum-of-squares cancellation).
struct Moments {
    double count = 0;
    double mean = 0;
    double m2 = 0;
    void add(double v)
    {
        count += 1;
        const double d = v - mean;
        mean += d / count;
        m2 += d * (v - mean);
    }
    void merge(const Moments& o)
    {
        if (o.count == 0)
            return;
        if (count == 0) {
            *this = o;
            return;
        }
        const double n = count + o.count;
        const double d = o.mean - mean;
        mean += d * (o.count / n);
        m2 += o.m2 + d * d * (count * o.count / n);
        count = n;
    }
};

template <typename T, int Bits>
class ChunkedArray {
public:
    static constexpr std::size_t kChunk = std::size_t(1) << Bits;
    void push_back(const T& v)
    {
        if ((size_ & (kChunk - 1)) == 0)
            chunks_.emplace_back(new T[kChunk]);
        chunks_.back()[size_ & (kChunk - 1)] = v;
        ++size_;
    }
    T& operator[](std::size_t i) { return chunks_[i >> Bits][i & (kChunk - 1)]; }
    // Element i and how many elements follow it in the same chunk (itself included).
    const T* piece(std::size_t i, std::size_t& count) const
    {
        count = kChunk - (i & (kChunk - 1));
        return &chunks_[i >> Bits][i & (kChunk - 1)];
    }
    const T& operator[](std::size_t i) const { return chunks_[i >> Bits][i & (kChunk - 1)]; }
    T& back() { return (*this)[size_ - 1]; }
    std::size_t size() const { return size_; }
    void clear()
    {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }
    std::size_t memoryBytes() const
    {
        return chunks_.size() * kChunk * sizeof(T) + chunks_.capacity() * sizeof(void*);
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

class Trace {
public:
    static constexpr int kFanBits = 5;  // 32 entries per pyramid block
    static constexpr int kLevels = 5;   // blocks of 32 ... 32^5 points

    void append(float v, std::int32_t label);
    void clear();

    std::size_t size() const { return values_.size(); }
    float at(std::size_t i) const { return values_[i]; }
    std::int32_t labelAt(std::size_t i) const;

    // Finite values only (NaN and infinities are left out) of the points in [a, b).
    ValueRange range(std::size_t a, std::size_t b) const;

    // Pyramid entries [first, last) of one level; block l spans 32^(l+1) points.
    static constexpr std::size_t blockSize(int level) { return std::size_t(1) << (kFanBits * (level + 1)); }
    ValueRange blockRange(int level, std::size_t first, std::size_t last) const;
    // One pyramid entry, which exists as soon as the block's first point does.
    const ValueRange& block(int level, std::size_t j) const { return levels_[level][j]; }
    // Point i and those after it up to the end of its chunk (kRunPoints) lie contiguous, so any
    // aligned run of 32 points can be read through one pointer.
    static constexpr std::size_t kRunPoints = std::size_t(1) << 14;
    const float* pointsFrom(std::size_t i) const { return &values_[i]; }

    // Finite values only of the points in [a, b): whole blocks of kSumBlock points from their sums.
    Moments moments(std::size_t a, std::size_t b) const;
    static constexpr int kSumBits = 8;
    static constexpr std::size_t kSumBlock = std::size_t(1) << kSumBits;

    std::size_t memoryBytes() const;
    std::size_t labelRuns() const { return runs_.size(); }

    // Changes when the points are dropped (clear), never on append: what was worked out from
    // the points kept under the same epoch still holds for them.
    std::uint64_t epoch() const { return epoch_; }

private:
    static std::uint64_t newEpoch();
    struct Run {
        std::uint64_t index;
        std::int32_t label;
    };
    ChunkedArray<float, 14> values_;
    static_assert(decltype(values_)::kChunk == kRunPoints);
    ChunkedArray<ValueRange, 10> levels_[kLevels];  // level l block = 32^(l+1) points
    // Sums relative to the block's first finite value: exact enough for a block of float32 values
    // and free of cancellation when the signal sits on an offset.
    struct SumBlock {
        float ref;
        std::uint32_t count;
        double sum;
        double sumSq;
    };
    ChunkedArray<SumBlock, 10> sums_;
    std::vector<Run> runs_;
    std::int32_t lastLabel_ = 0;
    std::uint64_t epoch_ = newEpoch();
};

}  // namespace wmx
