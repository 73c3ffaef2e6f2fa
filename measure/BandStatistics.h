#pragma once
// Statistics of one trace between the edges of the horizontal measuring band: count, extremes,
// mean, RMS, standard deviation, and a frequency from crossings of the mean level. Extremes come
// from the min/max pyramid, the moments from the trace's block sums, and the crossing scan skips
// every pyramid block that lies wholly on one side of the mean, so the cost follows the number of
// crossings and the depth of the pyramid, not the number of points in the band.
#include "display/Trace.h"

#include <cstddef>

namespace wmx {

// Index range [first, last) of the points whose positions lie between two band edges (either
// order), clipped to a trace of `size` points.
struct IndexRange {
    std::size_t first = 0, last = 0;
    std::size_t size() const { return last > first ? last - first : 0; }
};
IndexRange bandIndexRange(double edgeA, double edgeB, std::size_t size);

struct BandStats {
    IndexRange span;
    std::size_t points = 0;   // finite values in the band
    std::size_t invalid = 0;  // NaN and infinities in the band, left out of everything below
    // NaN when the band holds no finite value
    double min, max, peakToPeak, mean, rms, stdDev;  // population standard deviation

    // Crossings of the mean level, each confirmed once the signal has gone past the mean by the
    // hysteresis; placed where the signal crossed the mean (interpolated between points).
    int rising = 0, falling = 0;
    int crossings() const { return rising + falling; }
    double period = 0;     // points per cycle between crossings of one direction; 0 when unknown
    double frequency = 0;  // cycles per point; 0 when unknown
    // The scan stopped after kMaxCrossings of each direction: the period is the average over the
    // part of the band before that point.
    bool crossingsCapped = false;
};

constexpr int kMaxCrossings = 1 << 16;

// Hysteresis half-width as a share of the band's peak-to-peak value.
constexpr double kCrossingHysteresis = 0.1;

BandStats bandStatistics(const Trace& t, double edgeA, double edgeB, double hysteresis = kCrossingHysteresis);

}  // namespace wmx
