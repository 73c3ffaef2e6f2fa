#pragma once
// State of one chart axis. The chart draws from it; the per-frame rules, the range dialog and the
// zoom commands write it. Setting one bound alone obeys the chart rule: a maximum below the current
// minimum, or a minimum above the current maximum, is refused and the old value stays.

#include <cmath>
#include <vector>

namespace wmx {

// A step of 1, 2 or 5 times a power of ten that cuts `span` into at most `maxTicks` parts (1 for
// an empty or endless span).
inline double niceStep(double span, int maxTicks)
{
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    const double raw = span / (maxTicks > 1 ? maxTicks : 1);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * mag)
            return m * mag;
    return 10 * mag;
}

// The multiples of `step` from `lo` to `hi` (a hair past `hi`, for rounding), at most 1000.
// Counted, not summed: a step below the resolution of values that large (a deep zoom, a flat
// trace near 1e15) would leave a running sum where it is for ever.
inline std::vector<double> tickValues(double lo, double hi, double step)
{
    std::vector<double> out;
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(lo) || !std::isfinite(hi))
        return out;
    const double first = std::ceil(lo / step);
    for (int i = 0; i < 1000; ++i) {
        const double v = (first + i) * step;
        if (v > hi + step * 1e-9 || (!out.empty() && !(v > out.back())))
            break;
        out.push_back(v);
    }
    return out;
}

class Axis {
public:
    bool automatic = true;
    bool inverted = false;
    bool gridVisible = true;

    double minimum() const { return min_; }
    double maximum() const { return max_; }

    bool setMaximum(double v)
    {
        if (v < min_)
            return false;
        max_ = v;
        return true;
    }
    bool setMinimum(double v)
    {
        if (v > max_)
            return false;
        min_ = v;
        return true;
    }
    // Both at once: applied whatever the previous bounds were.
    void setMinMax(double lo, double hi)
    {
        min_ = lo;
        max_ = hi;
    }

private:
    double min_ = 0;
    double max_ = 0;
};

}  // namespace wmx
