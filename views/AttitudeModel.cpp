/*
 * Holds the arithmetic behind the attitude indicator, with no painting. scaleTicks turns a centre
 * value and a pixel span into tick positions, and the course, roll and pitch mark functions label
 * them with values wrapped for their scale. AttitudeLayout supplies the rectangles and the pitch
 * scale that pitchMarks and horizonOffset use. RefreshPacer works in pairs: request hands out a
 * delay once, and fired must follow the repaint before another request schedules anything.
 */
#include "AttitudeModel.h"

#include <algorithm>
#include <cmath>

namespace wmx {

namespace {

QString nonFinite(double v)
{
    return std::isnan(v) ? QStringLiteral("NaN") : v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}

}  // namespace

QString formatIndicatorReadout(double v)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    QString s = QString::number(v, 'f', 2);
    if (s == QLatin1String("-0.00"))
        s = QStringLiteral("0.00");
    return s;
}

QString formatPitchLabel(double v)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    // A value of 5.0 becomes "5" and 2.5 stays as it is; -0.04 goes through "-0.0" and "-0" to
    // "0".
    QString s = QString::number(v, 'f', 1);
    if (s.endsWith(QLatin1String(".0")))
        s.chop(2);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

double wrapRoll(double deg)
{
    if (!std::isfinite(deg))
        return deg;
    // fmod keeps the sign of deg, so r lies in (-360, 360) and one correction is enough: 190 gives
    // -170, while -180 and 540 both give 180.
    double r = std::fmod(deg, 360.0);
    if (r > 180)
        r -= 360;
    else if (r <= -180)
        r += 360;
    return r;
}

double wrapCourse(double deg)
{
    if (!std::isfinite(deg))
        return deg;
    double r = std::fmod(deg, 360.0);
    if (r < 0)
        r += 360;
    // A tiny negative such as -1e-14, plus 360, rounds to exactly 360, which is folded to 0.
    return r >= 360 ? 0 : r;
}

bool AttitudeValues::set(float& value, double& drawn, float v)
{
    const bool same = v == value || (std::isnan(v) && std::isnan(value));
    value = v;
    if (std::isfinite(v))
        drawn = v;
    return !same;
}

std::vector<ScaleTick> scaleTicks(double centre, double halfSpanPx, double pxPerUnit, double subStep,
                                  int subPerStep)
{
    std::vector<ScaleTick> ticks;
    if (!std::isfinite(centre) || !(pxPerUnit > 0) || !(subStep > 0) || subPerStep < 1)
        return ticks;
    const double halfSpan = halfSpanPx / pxPerUnit;
    const double first = std::ceil((centre - halfSpan) / subStep);
    // On the 369 course band, a half span of 179.5 px at 7 px per degree is 25.6 degrees. Centre 0
    // gives first index -5 and 12 candidates with values -25 to 30, and 30 (210 px) stops the
    // loop. The +2 absorbs the rounding of ceil.
    const int count = int(std::floor(2 * halfSpan / subStep)) + 2;
    for (int i = 0; i < count; ++i) {
        const double index = first + i;
        const double value = index * subStep;
        const double offset = (value - centre) * pxPerUnit;
        if (offset > halfSpanPx)
            break;
        if (offset < -halfSpanPx)
            continue;
        // The index is integral, so the fmod test is exact; fabs lets negative indices count, so
        // index -4 with 2 per step is major.
        const bool major = std::fmod(std::fabs(index), double(subPerStep)) == 0;
        ticks.push_back({offset, value, major});
    }
    return ticks;
}

namespace {

template <typename Wrap>
std::vector<ScaleMark> marks(const std::vector<ScaleTick>& ticks, Wrap wrap)
{
    std::vector<ScaleMark> out;
    out.reserve(ticks.size());
    for (const ScaleTick& t : ticks)
        out.push_back({t.offset, t.major, t.major ? formatPitchLabel(wrap(t.value)) : QString()});
    return out;
}

}  // namespace

std::vector<ScaleMark> courseMarks(double course, double halfSpanPx)
{
    return marks(scaleTicks(course, halfSpanPx, AttitudeLayout::kBandPxPerDegree, AttitudeLayout::kBandSubStep,
                            AttitudeLayout::kBandSubPerStep),
                 wrapCourse);
}

std::vector<ScaleMark> rollMarks(double roll, double halfSpanPx)
{
    return marks(scaleTicks(roll, halfSpanPx, AttitudeLayout::kBandPxPerDegree, AttitudeLayout::kBandSubStep,
                            AttitudeLayout::kBandSubPerStep),
                 wrapRoll);
}

std::vector<ScaleMark> pitchMarks(double pitch, double halfSpanPx, double pxPerDegree)
{
    const int perStep = int(AttitudeLayout::kPitchStep / AttitudeLayout::kPitchSubStep);
    return marks(scaleTicks(pitch, halfSpanPx, pxPerDegree, AttitudeLayout::kPitchSubStep, perStep),
                 [](double v) { return v; });
}

AttitudeLayout::AttitudeLayout(double side)
{
    const double inner = side - 2 * kOuterSpacing;
    courseBand = QRectF(kOuterSpacing, kOuterSpacing, inner, kScaleHeight);
    const double dialTop = courseBand.bottom() + kInnerSpacing;
    const double dialHeight = std::max(1.0, inner - 2 * kScaleHeight - 2 * kInnerSpacing);
    dial = QRectF(kOuterSpacing, dialTop, inner, dialHeight);
    rollBand = QRectF(kOuterSpacing, dial.bottom() + kInnerSpacing, inner, kScaleHeight);
    // The dial shows 25 sub-steps of 2.5, which is 62.5 degrees of pitch, so a dial 249 high gives
    // about 3.98 px per degree; the max keeps the scale positive on tiny sides.
    pitchPxPerDegree = dialHeight / (kPitchSubStepsVisible * kPitchSubStep);
}

double AttitudeLayout::horizonOffset(double pitch) const
{
    const double limit = dial.width() + dial.height();
    return std::clamp(pitch * pitchPxPerDegree, -limit, limit);
}

int RefreshPacer::request(double nowMs)
{
    if (pending_)
        return -1;
    pending_ = true;
    // Because the first last-fire time lies far in the past, the first request gets 0. With a 16.7
    // ms period and a fire at 100, a request at 105 waits 12 ms.
    const double wait = lastFire_ + period_ - nowMs;
    return wait > 0 ? int(std::ceil(wait)) : 0;
}

void RefreshPacer::fired(double nowMs)
{
    pending_ = false;
    lastFire_ = nowMs;
}

}  // namespace wmx
