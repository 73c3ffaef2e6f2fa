#pragma once
// The attitude indicator without its window: the three values and when they count as changed,
// the read-out and scale-label formats, the wrap of the roll and course scales, the tick marks
// of each scale and where the parts of the instrument sit. The window only paints what this says.
#include <QRectF>
#include <QString>

#include <vector>

namespace wmx {

// "##0.00": two decimals, no grouping; NaN and infinities spelled out.
QString formatIndicatorReadout(double v);
// "##0.#": at most one decimal, none when it is zero.
QString formatPitchLabel(double v);

double wrapRoll(double deg);    // into (-180, 180]
double wrapCourse(double deg);  // into [0, 360)

// Pitch, roll and course as received. A setter reports whether the value actually changed
// (NaN after NaN is no change). The drawn position keeps the last finite value of each, so a
// NaN or an infinity leaves the picture where it was while the read-out shows what came.
class AttitudeValues {
public:
    bool setPitch(float v) { return set(pitch_, drawnPitch_, v); }
    bool setRoll(float v) { return set(roll_, drawnRoll_, v); }
    bool setCourse(float v) { return set(course_, drawnCourse_, v); }
    float pitch() const { return pitch_; }
    float roll() const { return roll_; }
    float course() const { return course_; }
    double drawnPitch() const { return drawnPitch_; }
    double drawnRoll() const { return drawnRoll_; }
    double drawnCourse() const { return drawnCourse_; }

private:
    static bool set(float& value, double& drawn, float v);
    float pitch_ = 0, roll_ = 0, course_ = 0;
    double drawnPitch_ = 0, drawnRoll_ = 0, drawnCourse_ = 0;
};

struct ScaleTick {
    double offset;  // pixels from the scale's centre, towards larger values
    double value;   // scale value (before any wrap)
    bool major;     // a step line with a label; otherwise a sub-step line
};

// Ticks at every multiple of `subStep` within `halfSpanPx` of `centre`; every `subPerStep`-th is
// a step. The count is bounded by the span, whatever the centre value.
std::vector<ScaleTick> scaleTicks(double centre, double halfSpanPx, double pxPerUnit, double subStep,
                                  int subPerStep);

// What a scale shows: its lines and the labels of its steps. Course labels wrap at 360, roll
// labels at +-180; pitch labels run on.
struct ScaleMark {
    double offset;  // as in ScaleTick
    bool major;
    QString label;  // empty on sub-step lines
};
std::vector<ScaleMark> courseMarks(double course, double halfSpanPx);
std::vector<ScaleMark> rollMarks(double roll, double halfSpanPx);
std::vector<ScaleMark> pitchMarks(double pitch, double halfSpanPx, double pxPerDegree);

// Where the parts of the instrument sit in a square of `side` pixels: course band on top, the
// attitude dial in the middle, the roll band at the bottom.
struct AttitudeLayout {
    static constexpr double kScaleHeight = 50;
    static constexpr double kOuterSpacing = 5;
    static constexpr double kInnerSpacing = 5;
    static constexpr double kPitchStep = 5;     // step multiple of the pitch scale
    static constexpr double kPitchSubStep = 2.5;
    static constexpr int kPitchSubStepsVisible = 25;
    static constexpr double kBandSubStep = 5;   // course and roll scales
    static constexpr int kBandSubPerStep = 2;
    static constexpr double kBandPxPerDegree = 7;

    explicit AttitudeLayout(double side);
    QRectF courseBand, dial, rollBand;
    double pitchPxPerDegree;
    // Horizon offset below the dial centre for a pitch, bounded to what can be seen.
    double horizonOffset(double pitch) const;
};

// At most one repaint per screen refresh: a change asks when to repaint; further changes before
// that repaint ask nothing more.
class RefreshPacer {
public:
    explicit RefreshPacer(double periodMs = 1000.0 / 60) : period_(periodMs) {}
    void setPeriod(double ms) { period_ = ms > 0 ? ms : 0; }
    // Delay in ms until the repaint, or -1 when one is already scheduled.
    int request(double nowMs);
    void fired(double nowMs);
    bool pending() const { return pending_; }

private:
    double period_;
    double lastFire_ = -1e300;
    bool pending_ = false;
};

}  // namespace wmx
