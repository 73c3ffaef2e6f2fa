#pragma once
// State of one chart axis. The chart draws from it; the per-frame rules, the range dialog and the
// zoom commands write it. Setting one bound alone obeys the chart rule: a maximum below the current
// minimum, or a minimum above the current maximum, is refused and the old value stays.

namespace wmx {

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
