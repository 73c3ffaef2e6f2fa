// Geometry of the cube, the attitude indicator and the 3D point chart, without any window.
#include "views/AttitudeModel.h"
#include "views/CubeScene.h"
#include "views/PointChartView.h"
#include "views/PointSeries3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

using namespace wmx;

namespace {

// Quiet NaN and infinity are passed in to check that each model ignores or rejects non-finite
// input.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Applies only the model-view matrix. At rest it leaves points where they are, as the rest cases
// show, so each expected value is the rotated point alone.
Vec3 turned(const CubeAngles& a, const Vec3& p)
{
    return cubeModelView(a).transform(p);
}

}  // namespace

// Where the arrow tips and the front face go for each single 90 degree angle.
TEST(CubeScene, RotationOrderAndSenseOfEachAngle)
{
    struct Case {
        const char* name;
        CubeAngles a;
        Vec3 model, expect;
    };
    // In model space the blue arrow lies along +Y, green along -Z and red along -X. The cases show
    // that pitch turns about X, roll about Z and heading about Y, and that a point is rolled
    // first, then pitched, then headed.
    const Case cases[] = {
        {"rest: blue up", {}, {0, 2, 0}, {0, 2, 0}},
        {"rest: green away", {}, {0, 0, -2.8}, {0, 0, -2.8}},
        {"rest: red left", {}, {-2.8, 0, 0}, {-2.8, 0, 0}},
        {"pitch 90: green down", {90, 0, 0}, {0, 0, -2.8}, {0, -2.8, 0}},
        {"pitch 90: blue away", {90, 0, 0}, {0, 2, 0}, {0, 0, -2}},
        {"pitch 90: front face on top", {90, 0, 0}, {0, 0, 1.2}, {0, 1.2, 0}},
        {"roll 90: blue left", {0, 90, 0}, {0, 2, 0}, {-2, 0, 0}},
        {"roll 90: green stays", {0, 90, 0}, {0, 0, -2.8}, {0, 0, -2.8}},
        {"heading 90: green right", {0, 0, 90}, {0, 0, -2.8}, {2.8, 0, 0}},
        {"heading 90: red away", {0, 0, 90}, {-2.8, 0, 0}, {0, 0, -2.8}},
        // Roll first, then pitch: the rolled blue arrow (left) is not moved by the pitch.
        {"roll then pitch", {90, 90, 0}, {0, 2, 0}, {-2, 0, 0}},
        // Pitch before heading: the pitched green arrow (down) is not moved by the heading.
        {"pitch then heading", {90, 0, 90}, {0, 0, -2.8}, {0, -2.8, 0}},
        {"a turn is a turn however large", {0, 0, 90 + 360 * 1000}, {0, 0, -2.8}, {2.8, 0, 0}},
    };
    // A tolerance of 1e-6 leaves room for the float rounding of sine and cosine at exact quarter
    // turns.
    for (const Case& c : cases) {
        const Vec3 r = turned(c.a, c.model);
        EXPECT_NEAR(r.x, c.expect.x, 1e-6) << c.name;
        EXPECT_NEAR(r.y, c.expect.y, 1e-6) << c.name;
        EXPECT_NEAR(r.z, c.expect.z, 1e-6) << c.name;
    }
}

TEST(CubeScene, CameraSeesTheOriginInTheMiddleAndUpIsUp)
{
    double x = 0, y = 0;
    // With rest angles the origin lands in the middle of the 334 by 292 window, at 167 and 146.
    ASSERT_TRUE(cubeProjectToWindow({0, 0, 0}, {}, 334, 292, x, y));
    EXPECT_NEAR(x, 167, 1e-6);
    EXPECT_NEAR(y, 146, 1e-6);
    double ux = 0, uy = 0;
    ASSERT_TRUE(cubeProjectToWindow({0, 2, 0}, {}, 334, 292, ux, uy));
    EXPECT_NEAR(ux, 167, 1e-6);
    // Window y grows downwards, so a point above the middle has a smaller y.
    EXPECT_LT(uy, y);  // the blue tip is above the middle
    double lx = 0, ly = 0;
    ASSERT_TRUE(cubeProjectToWindow({-2.8, 0, 0}, {}, 334, 292, lx, ly));
    EXPECT_LT(lx, x);  // the red tip is left
    // 80 degrees vertical: a point on the look direction's upper edge reaches the top row.
    const Mat4 proj = cubeProjection(334, 292);
    double w = 0;
    const Vec3 eye{0, 3, 3.2};
    // The eye sits at (0, 3, 3.2), so d is about 4.386 and f is the unit vector from the eye to
    // the origin.
    const double d = std::sqrt(3.0 * 3.0 + 3.2 * 3.2);
    const Vec3 f{-eye.x / d, -eye.y / d, -eye.z / d};
    const Vec3 upDir{0, 3.2 / d, -3.0 / d};  // perpendicular to f, in the Y-Z plane, pointing up
    const double t = std::tan(40 * 3.14159265358979323846 / 180);
    // The point is one unit along f and tan 40 along the up direction, so it sits at the half
    // angle of an 80 degree view. It must therefore map to y/w = 1.
    const Vec3 p{eye.x + f.x + upDir.x * t, eye.y + f.y + upDir.y * t, eye.z + f.z + upDir.z * t};
    const Vec3 c = proj.transform(p, &w);
    EXPECT_NEAR(c.y / w, 1.0, 1e-9);
}

TEST(CubeScene, ZeroOrEmptyClientAreaGivesFiniteMatrices)
{
    // A zero or negative width or height would give a zero or undefined aspect ratio, yet every
    // entry of the matrix must stay finite.
    for (auto [w, h] : {std::pair{334, 0}, std::pair{0, 292}, std::pair{0, 0}, std::pair{-5, -5}}) {
        const Mat4 m = cubeProjection(w, h);
        for (double v : m.m)
            EXPECT_TRUE(std::isfinite(v)) << w << "x" << h;
    }
}

TEST(CubeScene, PoseIgnoresNonFiniteAngles)
{
    CubePose pose;
    pose.follow({10, 20, 30});
    for (CubeAngles bad : {CubeAngles{kNaN, 0, 0}, CubeAngles{0, kInf, 0}, CubeAngles{0, 0, -kInf}}) {
        // One non-finite component rejects the whole triple: all three angles keep 10, 20 and 30,
        // not just the bad one.
        pose.follow(bad);
        EXPECT_EQ(pose.pose().CubePitch, 10);
        EXPECT_EQ(pose.pose().CubeRoll, 20);
        EXPECT_EQ(pose.pose().CubeHeading, 30);
    }
    // Negative finite angles are taken as they come.
    pose.follow({-1, -2, -3});
    EXPECT_EQ(pose.pose().CubeRoll, -2);
}

TEST(CubeScene, GeometryCountsAndOrder)
{
    const auto& scene = cubeScene();
    int strips = 0, triangleVerts = 0, quads = 0, total = 0;
    for (const auto& p : scene) {
        total += int(p.vertices.size());
        if (p.kind == CubePrimitive::TriangleStrip) {
            ++strips;
            EXPECT_EQ(p.vertices.size(), 630u);  // 315 ring samples, two vertices each
        } else if (p.kind == CubePrimitive::Triangles) {
            triangleVerts += int(p.vertices.size());
        } else {
            ++quads;
        }
    }
    // 16 strips of 630 vertices give 10080; adding 36 triangle vertices and 6 quads of 4 vertices
    // gives 10140.
    EXPECT_EQ(strips, 16);
    EXPECT_EQ(triangleVerts, 36);
    EXPECT_EQ(quads, 6);
    EXPECT_EQ(total, 10140);
    // Shafts green, blue, red; heads blue, red, green; faces yellow, orange, green, red, blue, magenta.
    const auto colour = [&](std::size_t i) { return scene[i].colour; };
    EXPECT_EQ(colour(0).g, 1);
    EXPECT_EQ(colour(6).b, 1);
    EXPECT_EQ(colour(10).r, 1);
    EXPECT_EQ(colour(16).b, 1);
    EXPECT_EQ(colour(17).r, 1);
    EXPECT_EQ(colour(18).g, 1);
    const double faces[6][3] = {{1, 1, 0}, {1, 0.5, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1.5}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(colour(std::size_t(19 + k)).r, faces[k][0]);
        EXPECT_EQ(colour(std::size_t(19 + k)).g, faces[k][1]);
        EXPECT_EQ(colour(std::size_t(19 + k)).b, faces[k][2]);
    }
    // The green shaft's last ring ends at z = -2.4, the ring stops just short of closing.
    const auto& last = scene[5].vertices;
    // vertices[1] is the second vertex of the first pair and shows where this ring's z lies.
    EXPECT_NEAR(last[1][2], -2.4f, 1e-5);
    // Vertex 628 begins the 315th pair; its angle of 6.28 radians is reported by atan2 as 6.28 -
    // 2π, about -0.0032, just short of a full turn.
    EXPECT_NEAR(std::atan2(last[628][1], last[628][0]), 6.28 - 2 * 3.14159265358979323846, 1e-4);
}

// --- attitude indicator ---

TEST(AttitudeModel, ReadoutAndLabelFormats)
{
    struct Case {
        double v;
        const char* readout;
        const char* label;
    };
    // In these cases readouts carry two decimals and labels at most one, with trailing zeros
    // dropped. -0.001 rounds to 0 with no minus sign, -7.25 gives -7.3 as a label, and non-finite
    // values print as NaN, INF and -INF.
    const Case cases[] = {
        {10, "10.00", "10"},      {-20, "-20.00", "-20"},    {45, "45.00", "45"},
        {0, "0.00", "0"},         {2.5, "2.50", "2.5"},      {-0.001, "0.00", "0"},
        {123456.789, "123456.79", "123456.8"},              {-7.25, "-7.25", "-7.3"},
        {double(kNaN), "NaN", "NaN"}, {double(kInf), "INF", "INF"}, {-double(kInf), "-INF", "-INF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatIndicatorReadout(c.v), QString::fromLatin1(c.readout)) << c.v;
        EXPECT_EQ(formatPitchLabel(c.v), QString::fromLatin1(c.label)) << c.v;
    }
}

TEST(AttitudeModel, RollWrapsAtPlusMinus180AndCourseAt360)
{
    // Roll is brought into (-180, 180], with -180 shown as 180: 190 gives -170, 540 gives 180 and
    // -725 gives -5.
    const double roll[][2] = {{0, 0}, {180, 180}, {-180, 180}, {190, -170}, {-190, 170}, {540, 180}, {-725, -5}};
    for (auto [in, out] : roll)
        EXPECT_DOUBLE_EQ(wrapRoll(in), out) << in;
    // Course is brought into [0, 360): 370 gives 10, 720.5 gives 0.5 and -360 gives 0.
    const double course[][2] = {{0, 0}, {360, 0}, {370, 10}, {-10, 350}, {720.5, 0.5}, {-360, 0}};
    for (auto [in, out] : course)
        EXPECT_DOUBLE_EQ(wrapCourse(in), out) << in;
}

namespace {

// Only major marks are kept, keyed by label, so a label that appears twice keeps its last offset.
std::map<QString, double> labelsOf(const std::vector<ScaleMark>& marks)
{
    std::map<QString, double> out;
    for (const ScaleMark& m : marks)
        if (m.major)
            out[m.label] = m.offset;
    return out;
}

}  // namespace

TEST(AttitudeModel, ScalesWrapTheirLabels)
{
    // Course 355: 0 and 10 follow 350 to the right.
    auto c = labelsOf(courseMarks(355, 180));
    // At 355, 350 lies 5 degrees left of the pointer and 0 lies 5 degrees right, so their offsets
    // are -5 and +5 times the band's pixels per degree; 360 never appears as a label.
    ASSERT_TRUE(c.count("350") && c.count("0") && c.count("10"));
    EXPECT_DOUBLE_EQ(c["350"], -5 * AttitudeLayout::kBandPxPerDegree);
    EXPECT_DOUBLE_EQ(c["0"], 5 * AttitudeLayout::kBandPxPerDegree);
    EXPECT_FALSE(c.count("360"));
    // Course 45: 40 and 50 sit either side of the pointer.
    c = labelsOf(courseMarks(45, 180));
    EXPECT_DOUBLE_EQ(c["40"], -5 * AttitudeLayout::kBandPxPerDegree);
    EXPECT_DOUBLE_EQ(c["50"], 5 * AttitudeLayout::kBandPxPerDegree);
    // Roll 175: 180 then -170 to the right.
    auto r = labelsOf(rollMarks(175, 180));
    // Past 180 the roll labels carry on as -170 to the right, because the scale wraps and never
    // reaches 190.
    ASSERT_TRUE(r.count("170") && r.count("180") && r.count("-170"));
    EXPECT_LT(r["180"], r["-170"]);
    EXPECT_FALSE(r.count("190"));
    // Pitch does not wrap.
    auto p = labelsOf(pitchMarks(85, 60, 4));
    // 95 is beyond the highest real pitch, yet it is labelled because the pitch scale does not
    // wrap.
    EXPECT_TRUE(p.count("95"));
}

TEST(AttitudeModel, ScaleTickCountIsBoundedWhateverTheValue)
{
    // Huge, NaN and infinite centres must neither produce a flood of ticks nor place any tick
    // outside the span.
    for (double centre : {0.0, 1e6, -1e12, 1e30, double(kNaN), double(kInf)}) {
        const auto ticks = scaleTicks(centre, 180, 7, 5, 2);
        EXPECT_LE(ticks.size(), 12u) << centre;
        for (const ScaleTick& t : ticks)
            EXPECT_LE(std::fabs(t.offset), 180) << centre;
    }
    // Steps every 5 degrees on the pitch scale, sub-steps between.
    const auto pitch = scaleTicks(0, 20, 4, 2.5, 2);
    std::set<double> majors;
    for (const ScaleTick& t : pitch)
        if (t.major)
            majors.insert(t.value);
    EXPECT_EQ(majors, (std::set<double>{-5, 0, 5}));
    EXPECT_EQ(pitch.size(), 5u);
}

TEST(AttitudeModel, ChangeDetectionAndLastFiniteDrawnValue)
{
    AttitudeValues v;
    // The starting pitch is 0, so setting 0 is not reported as a change.
    EXPECT_FALSE(v.setPitch(0));  // the start value is no change
    EXPECT_TRUE(v.setPitch(10));
    EXPECT_FALSE(v.setPitch(10));
    // NaN after 10 counts as a change, but a second NaN does not, even though NaN never compares
    // equal to itself.
    EXPECT_TRUE(v.setPitch(kNaN));
    EXPECT_FALSE(v.setPitch(kNaN));
    EXPECT_TRUE(std::isnan(v.pitch()));
    // Drawing keeps the last finite value, so it stays at 10 while pitch() reports NaN.
    EXPECT_EQ(v.drawnPitch(), 10);
    EXPECT_TRUE(v.setRoll(kInf));
    // Roll never had a finite value other than its start, so its drawn value stays 0.
    EXPECT_EQ(v.drawnRoll(), 0);
    EXPECT_TRUE(v.setCourse(-30));
    // drawnCourse does not wrap, so -30 stays -30.
    EXPECT_EQ(v.drawnCourse(), -30);
}

TEST(AttitudeModel, LayoutAndPitchScaleSpan)
{
    const AttitudeLayout l(369);
    EXPECT_EQ(l.courseBand.height(), 50);
    EXPECT_EQ(l.rollBand.height(), 50);
    EXPECT_EQ(l.dial.top() - l.courseBand.bottom(), 5);
    EXPECT_EQ(l.courseBand.top(), 5);
    // 25 sub-steps of 2.5 degrees fill the dial's height.
    EXPECT_NEAR(l.pitchPxPerDegree * 62.5, l.dial.height(), 1e-9);
    EXPECT_NEAR(l.horizonOffset(10), 10 * l.pitchPxPerDegree, 1e-9);
    // A huge pitch is held back so the horizon offset never exceeds the dial's width plus its
    // height.
    EXPECT_LE(l.horizonOffset(1e30), l.dial.width() + l.dial.height());
}

TEST(AttitudeModel, PacerAllowsOneRepaintPerPeriod)
{
    RefreshPacer p(16);
    // request returns the delay in milliseconds before the repaint, or -1 when a repaint is
    // already pending.
    EXPECT_EQ(p.request(100), 0);  // first change: now
    EXPECT_EQ(p.request(101), -1);  // already scheduled
    p.fired(101);
    // The last repaint fired at 101 and the period is 16, so 101 + 16 - 105 = 12 ms remain.
    EXPECT_EQ(p.request(105), 12);  // next one waits for the period
    EXPECT_EQ(p.request(106), -1);
    p.fired(117);
    // 200 is later than 117 + 16, so the repaint can happen at once.
    EXPECT_EQ(p.request(200), 0);
}

// --- 3D point chart ---

TEST(PointSeries3D, KeepsEveryPointAndDrawsAllWhileTheyFit)
{
    PointSeries3D s;
    for (int i = 0; i < 1000; ++i)
        s.add(float(i), float(-i), float(i % 7));
    EXPECT_EQ(s.size(), 1000u);
    EXPECT_EQ(s.at(999).x, 999);
    // A level of -1 means no reduction: the 1000 points fit a budget of 1000.
    EXPECT_EQ(s.drawLevel(1000), -1);
    std::size_t n = 0, last = 0;
    s.forEachDrawn(1000, [&](std::size_t i, const Point3&) {
        EXPECT_TRUE(n == 0 || i > last);
        last = i;
        ++n;
    });
    EXPECT_EQ(n, 1000u);
    // i % 7 puts Z between 0 and 6, and Y runs from -999 to 0.
    EXPECT_EQ(s.bounds().lo[0], 0);
    EXPECT_EQ(s.bounds().hi[0], 999);
    EXPECT_EQ(s.bounds().lo[1], -999);
    EXPECT_EQ(s.bounds().hi[2], 6);
}

TEST(PointSeries3D, ReducedSetIsBoundedOrderedAndKeepsSpikes)
{
    PointSeries3D s;
    // 300123 points, so the extra 123 leave an unfilled group at the end of each reduction level.
    const std::size_t n = 300000 + 123;  // with an unfinished tail on every level
    // The spikes cover both signs, both Y and Z, the start, the middle and the very last point.
    const std::size_t spikes[] = {5, 77777, 250001, n - 1};
    for (std::size_t i = 0; i < n; ++i) {
        float y = float(std::sin(double(i) * 0.001));
        float z = 0;
        if (i == spikes[0]) y = 100;
        if (i == spikes[1]) y = -100;
        if (i == spikes[2]) z = 50;
        if (i == spikes[3]) z = -50;
        s.add(float(i), y, z);
    }
    for (std::size_t budget : {std::size_t(4096), std::size_t(16384), std::size_t(100000)}) {
        std::size_t drawn = 0, last = 0;
        std::set<std::size_t> seen;
        s.forEachDrawn(budget, [&](std::size_t i, const Point3& p) {
            EXPECT_TRUE(drawn == 0 || i > last) << "out of order at " << i;
            EXPECT_EQ(p.x, float(i));
            last = i;
            ++drawn;
            seen.insert(i);
        });
        EXPECT_GE(s.drawLevel(budget), 0);
        EXPECT_LE(drawn, budget) << budget;
        // At a budget of 4096, for example, more than 256 points must be drawn.
        EXPECT_GT(drawn, budget / 16) << budget;  // not needlessly coarse
        for (std::size_t sp : spikes)
            EXPECT_TRUE(seen.count(sp)) << "spike " << sp << " lost at budget " << budget;
        EXPECT_TRUE(seen.count(0));  // the first and the last point (largest X) are there
        EXPECT_TRUE(seen.count(n - 1));
    }
}

TEST(PointSeries3D, NonFinitePointsAreKeptButNeverExtremesOrBounds)
{
    PointSeries3D s;
    for (int i = 0; i < 20000; ++i) {
        // Every third point, starting with 0, has NaN X and infinite Y, and point 9 also has Z of
        // minus infinity.
        const bool bad = i % 3 == 0;
        s.add(bad ? kNaN : float(i), bad ? kInf : 1.0f, i == 9 ? -kInf : 2.0f);
    }
    EXPECT_EQ(s.size(), 20000u);
    EXPECT_FALSE(s.bounds().empty);
    // Point 0 is non-finite, so X starts at 1; 19999 leaves 1 when divided by 3, so it counts and
    // is the largest.
    EXPECT_EQ(s.bounds().lo[0], 1);
    EXPECT_EQ(s.bounds().hi[0], 19999);
    EXPECT_EQ(s.bounds().lo[1], 1);
    EXPECT_EQ(s.bounds().lo[2], 2);
    std::size_t bad = 0;
    // A budget of 1000 for 20000 points forces reduction, and no non-finite point may be chosen.
    s.forEachDrawn(1000, [&](std::size_t, const Point3& p) { bad += !p.finite(); });
    EXPECT_EQ(bad, 0u);
    s.clear();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_TRUE(s.bounds().empty);
    s.forEachDrawn(10, [&](std::size_t, const Point3&) { ADD_FAILURE(); });
}

TEST(PointSeries3D, AllNonFiniteSeriesHasEmptyBounds)
{
    PointSeries3D s;
    s.add(kNaN, kNaN, kNaN);
    s.add(kInf, 0, 0);
    // One non-finite coordinate excludes the whole point, so (inf, 0, 0) adds nothing to Y or Z
    // either.
    EXPECT_TRUE(s.bounds().empty);
}

namespace {

Bounds3 box(float lo, float hi)
{
    Bounds3 b;
    b.lo = {lo, lo, lo};
    b.hi = {hi, hi, hi};
    // empty has to be cleared by hand, or the bounds would count as holding no data.
    b.empty = false;
    return b;
}

// Rotation and elevation of 360 give the front view, with X to the right, Y up and Z along the
// line of sight. Orthogonal projection keeps depth from scaling the picture.
PointChartView frontView()
{
    PointChartView v;
    v.rotation = 360;
    v.elevation = 360;
    v.horizOffset = 0;
    v.vertOffset = 0;
    v.orthogonal = true;
    v.zoomPercent = 100;
    return v;
}

}  // namespace

TEST(PointChartView, ProjectionOfKnownPoints)
{
    const QRectF plot(0, 0, 400, 300);
    const Bounds3 data = box(-10, 10);
    const QPointF mid(200, 150);
    auto at = [&](const PointChartView& v, double x, double y, double z) {
        QPointF p;
        EXPECT_TRUE(v.project(x, y, z, plot, data, p));
        return p;
    };
    PointChartView v = frontView();
    // Front view: the middle of the data in the middle, X to the right, Y up, Z not seen.
    EXPECT_NEAR(QLineF(at(v, 0, 0, 0), mid).length(), 0, 1e-9);
    EXPECT_GT(at(v, 10, 0, 0).x(), mid.x());
    EXPECT_LT(at(v, 0, 10, 0).y(), mid.y());
    // In the orthogonal front view a point moved only along Z lands on the middle.
    EXPECT_NEAR(QLineF(at(v, 0, 0, 10), mid).length(), 0, 1e-9);
    // Offsets shift the picture by exactly that many pixels.
    PointChartView o = v;
    o.horizOffset = 11;
    o.vertOffset = -20;
    EXPECT_NEAR(QLineF(at(o, 3, 4, 5), at(v, 3, 4, 5) + QPointF(11, -20)).length(), 0, 1e-9);
    // Zoom scales distances from the middle.
    PointChartView z = v;
    z.zoomPercent = 50;
    EXPECT_NEAR(QLineF(at(z, 10, 10, 0), mid).length(), QLineF(at(v, 10, 10, 0), mid).length() / 2, 1e-9);
    // A quarter turn brings depth across the screen, X into depth.
    PointChartView r = v;
    r.rotation = 270;
    EXPECT_NEAR(at(r, 10, 0, 0).x(), mid.x(), 1e-9);
    // After the quarter turn a point 10 along Z moves more than 100 pixels sideways.
    EXPECT_GT(std::fabs(at(r, 0, 0, 10).x() - mid.x()), 100);
    // Elevation 270 looks straight down: Y is not seen, depth runs up the screen.
    PointChartView e = v;
    e.elevation = 270;
    EXPECT_NEAR(at(e, 0, 10, 0).y(), mid.y(), 1e-9);
    EXPECT_LT(at(e, 0, 0, 10).y(), mid.y());
    // Perspective: the back of the box is drawn smaller than the front.
    PointChartView p = v;
    p.orthogonal = false;
    // The point at z = -10 lands farther from the middle than the one at z = +10, so -Z is the
    // side nearer the viewer.
    EXPECT_LT(at(p, 10, 10, 10).x() - mid.x(), at(p, 10, 10, -10).x() - mid.x());
    // The starting view: seen from above (top face towards the viewer) and turned.
    const PointChartView start;
    EXPECT_LT(at(start, 0, -10, 10).y(), at(start, 0, -10, -10).y());
    QPointF out;
    // project refuses coordinates that are not finite.
    EXPECT_FALSE(start.project(kNaN, 0, 0, plot, data, out));
    EXPECT_FALSE(start.project(0, kInf, 0, plot, data, out));
}

TEST(PointChartView, ElevationFollowsTheDragFreelyRotationWraps)
{
    PointChartView v;
    v.beginRotate();
    v.dragRotate(0, 400);  // far down: the elevation leaves the bar's range; the bar clamps it
    EXPECT_LT(v.elevation, 270);
    v.dragRotate(80, 0);
    EXPECT_EQ(v.elevation, 337);
    EXPECT_EQ(v.rotation, 17);  // 337 + 40 wraps
    v.dragRotate(-1000, 0);
    // Even a drag of 1000 pixels to the left leaves rotation inside [0, 360).
    EXPECT_GE(v.rotation, 0);
    EXPECT_LT(v.rotation, 360);
}

TEST(PointChartView, ZoomScrollAndUndo)
{
    const QRectF plot(0, 0, 400, 300);
    const Bounds3 data = box(0, 100);
    PointChartView v;
    EXPECT_EQ(v.range(BottomAxis, data).max, 100);
    // A factor of 0.5 halves the Bottom and Left ranges about their middle, so 0 to 100 becomes 25
    // to 75; the depth axis stays automatic.
    v.zoomAxes(0.5, data);
    EXPECT_FALSE(v.axisAutomatic(BottomAxis));
    EXPECT_FALSE(v.axisAutomatic(LeftAxis));
    EXPECT_TRUE(v.axisAutomatic(DepthAxis));
    EXPECT_DOUBLE_EQ(v.range(BottomAxis, data).min, 25);
    EXPECT_DOUBLE_EQ(v.range(BottomAxis, data).max, 75);
    v.scrollAxes(40, 0, plot, data);  // dragging right shows smaller X values
    EXPECT_LT(v.range(BottomAxis, data).min, 25);
    // Scrolling moves the range but keeps its width of 50.
    EXPECT_NEAR(v.range(BottomAxis, data).max - v.range(BottomAxis, data).min, 50, 1e-9);
    const int rot = v.rotation, elev = v.elevation, ox = v.horizOffset;
    // Undo brings back automatic ranges only; rotation, elevation and offset are unchanged.
    v.undoZoom();
    EXPECT_TRUE(v.axisAutomatic(BottomAxis) && v.axisAutomatic(LeftAxis) && v.axisAutomatic(DepthAxis));
    EXPECT_EQ(v.range(LeftAxis, data).min, 0);
    EXPECT_EQ(v.range(LeftAxis, data).max, 100);
    EXPECT_EQ(v.rotation, rot);
    EXPECT_EQ(v.elevation, elev);
    EXPECT_EQ(v.horizOffset, ox);
    // Nonsense zoom factors change nothing.
    for (double f : {0.0, -1.0, double(kNaN), double(kInf)})
        v.zoomAxes(f, data);
    EXPECT_TRUE(v.axisAutomatic(BottomAxis));
}

TEST(PointChartView, AutomaticRangeOfEmptyAndFlatData)
{
    PointChartView v;
    // A default Bounds3 is empty, yet the range it gives still has min below max.
    const AxisRange empty = v.range(LeftAxis, Bounds3{});
    EXPECT_LT(empty.min, empty.max);
    // Flat data is widened about its single value, 5.
    const AxisRange flat = v.range(LeftAxis, box(5, 5));
    EXPECT_LT(flat.min, 5);
    EXPECT_GT(flat.max, 5);
}

TEST(PointChartView, AxisLabels)
{
    // 0 to 100 with 5 steps gives a step of 20 and six labels; -1 to 1 gives a step of 0.5.
    EXPECT_EQ(axisLabelValues({0, 100}, 5), (std::vector<double>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(axisLabelValues({-1, 1}, 5), (std::vector<double>{-1, -0.5, 0, 0.5, 1}));
    EXPECT_TRUE(axisLabelValues({1, 1}, 5).empty());
    EXPECT_TRUE(axisLabelValues({0, double(kInf)}, 5).empty());
    // A range of ±1e30 still yields no more than 12 labels.
    EXPECT_LE(axisLabelValues({-1e30, 1e30}, 5).size(), 12u);
    EXPECT_EQ(formatAxisLabel(2.5, BottomAxis), "2.5");
    // The bottom axis shows one decimal, so 0.26 becomes 0.3, while the left axis keeps 0.125.
    EXPECT_EQ(formatAxisLabel(0.26, BottomAxis), "0.3");
    EXPECT_EQ(formatAxisLabel(3, BottomAxis), "3");
    EXPECT_EQ(formatAxisLabel(0.125, LeftAxis), "0.125");
    EXPECT_EQ(formatAxisLabel(-2, DepthAxis), "-2");
    // -0.0001 is printed as 0 with no minus sign.
    EXPECT_EQ(formatAxisLabel(-0.0001, LeftAxis), "0");
}
