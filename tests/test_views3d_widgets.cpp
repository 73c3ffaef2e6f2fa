// The attitude indicator, the 3D point chart and the cube window's fallback, headless.
#include "views/Air.h"
#include "views/Chart_3D.h"
#include "views/View_3D.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace wmx;

namespace {

// Non-finite inputs for the tests below. Those tests check both the text readouts and that the
// drawing and the stored series stay usable.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Exact fill colours of the dial's sky and ground. Probes compare whole QColors, so an
// anti-aliased or blended pixel counts as a miss.
const QColor kSky(72, 97, 213);
const QColor kGround(114, 86, 12);

// One frame through the live model, as the serial path delivers it.
void frame(AppState& s, std::vector<float> v)
{
    // perFrameUpdate receives a raw pointer and a count. The by-value vector outlives the call.
    // Passing fewer than three values exercises the path where missing channels keep their stored
    // values.
    s.live.perFrameUpdate(v.data(), int(v.size()));
}

// An ASSERT inside a void helper only returns from the helper. A window that never becomes exposed
// is recorded as a failure, but the calling test still runs on.
void showAndWait(QWidget& w)
{
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// Compares only the low 24 bits, so alpha is ignored. Each scan line is read as an array of QRgb,
// which is why callers pass images that grabImage has converted to 32-bit RGB.
int countColour(const QImage& img, QRgb c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            n += (line[x] & 0xFFFFFF) == (c & 0xFFFFFF);
    }
    return n;
}

// Converting to RGB32 gives every grab the same 4-byte pixel layout, so countColour's scan-line
// reads and pixel() comparisons do not depend on the widget's backing-store format.
QImage grabImage(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// --- attitude indicator ---

TEST(AirForm, HorizonPixelsAtKnownAngles)
{
    // Offsets are in pixels from the dial centre. Qt's y axis grows downward, so a negative dy
    // probes above the centre.
    struct Probe {
        double dx, dy;  // from the dial centre
        QColor expect;
    };
    struct Case {
        const char* name;
        float pitch, roll;
        std::vector<Probe> probes;
    };
    // Each case lists pixels whose colour pins down the horizon's position. For example, roll 390
    // reuses roll 30's probes and expects the same colours, so the angle must be taken modulo 360.
    // A pitch of 1e30 must give an all-sky dial rather than a wrapped or overflowed angle.
    const Case cases[] = {
        {"level", 0, 0, {{-60, -15, kSky}, {-60, 15, kGround}, {70, -15, kSky}, {70, 15, kGround}}},
        // Banking right turns the horizon counter-clockwise: it rises on the right.
        {"roll 30", 0, 30, {{80, -20, kGround}, {-80, 20, kSky}, {-60, -60, kSky}, {60, 60, kGround}}},
        {"roll -30", 0, -30, {{80, -20, kSky}, {-80, 20, kGround}}},
        {"roll 390 is roll 30", 0, 390, {{80, -20, kGround}, {-80, 20, kSky}}},
        // Nose up 10: the horizon drops by 10 on the pitch scale, sky above the centre and below it.
        {"pitch 10", 10, 0, {{-60, 15, kSky}, {-60, 30, kSky}, {-60, 60, kGround}}},
        {"pitch -10", -10, 0, {{-60, -15, kGround}, {-60, -30, kGround}, {-60, -60, kSky}}},
        {"upside down", 0, 180, {{-60, -15, kGround}, {-60, 15, kSky}}},
        {"huge pitch is all sky", 1e30f, 0, {{-60, 100, kSky}, {40, -100, kSky}}},
    };
    AppState state;
    TAir_Form form(state);
    showAndWait(form);
    // The layout is built for the 369-pixel dial size that WindowSettings asserts, so its centre
    // matches the grabbed Air_Show widget.
    const AttitudeLayout l(369);
    const QPointF c = l.dial.center();
    // All cases share one widget. Each case sets both pitch and roll, so nothing carries over from
    // the previous case.
    for (const Case& k : cases) {
        form.Air_Show->setPitch(k.pitch);
        form.Air_Show->setRoll(k.roll);
        const QImage img = grabImage(form.Air_Show);
        for (const Probe& p : k.probes) {
            // int() truncates the offset point, so each probe reads the pixel containing that
            // point.
            const QColor got = img.pixelColor(int(c.x() + p.dx), int(c.y() + p.dy));
            EXPECT_EQ(got, p.expect) << k.name << " at " << p.dx << "," << p.dy << " got " << got.red() << ","
                                     << got.green() << "," << got.blue();
        }
    }
}

TEST(AirForm, NonFiniteValuesShowInTheReadoutAndKeepThePicture)
{
    AppState state;
    TAir_Form form(state);
    showAndWait(form);
    // The picture at pitch 10 is the reference. After the non-finite setters, these pixels must be
    // unchanged, so the dial keeps drawing the last finite attitude while the readouts change.
    form.Air_Show->setPitch(10);
    const QImage before = grabImage(form.Air_Show);
    form.Air_Show->setPitch(kNaN);
    form.Air_Show->setRoll(kInf);
    form.Air_Show->setCourse(-kInf);
    // Non-finite readouts are spelled NaN, INF and -INF. Finite values use two decimals, as the
    // next test shows.
    EXPECT_EQ(form.Air_Show->pitchText(), "NaN");
    EXPECT_EQ(form.Air_Show->rollText(), "INF");
    EXPECT_EQ(form.Air_Show->courseText(), "-INF");
    const QImage after = grabImage(form.Air_Show);
    const AttitudeLayout l(369);
    const QPointF c = l.dial.center();
    // Per the pitch-10 case above, (-60,15) lies in sky and (-60,60) in ground, so these probes
    // sit on both sides of that horizon.
    for (QPointF d : {QPointF(-60, 15), QPointF(-60, 60), QPointF(70, -40)})
        EXPECT_EQ(after.pixel((c + d).toPoint()), before.pixel((c + d).toPoint()));
}

TEST(AirForm, FedFromFramesOnlyWhileShown)
{
    AppState state;
    TAir_Form form(state);
    // The form is a listener from the start, but it only applies frames while state.indicatorOpen
    // is set. Showing the form sets that flag and closing it clears it.
    state.live.addListener(&form);
    frame(state, {10, -20, 45});  // not open yet: nothing changes
    // "0.00" is the initial readout, so the frame sent before showing was dropped rather than
    // stored.
    EXPECT_EQ(form.Air_Show->pitchText(), "0.00");
    EXPECT_FALSE(state.indicatorOpen);
    showAndWait(form);
    EXPECT_TRUE(state.indicatorOpen);
    frame(state, {10, -20, 45});
    EXPECT_EQ(form.Air_Show->pitchText(), "10.00");
    EXPECT_EQ(form.Air_Show->rollText(), "-20.00");
    EXPECT_EQ(form.Air_Show->courseText(), "45.00");
    // One channel: roll and course keep the stored CH2 and CH3.
    frame(state, {3.5f});
    EXPECT_EQ(form.Air_Show->pitchText(), "3.50");
    EXPECT_EQ(form.Air_Show->rollText(), "-20.00");
    EXPECT_EQ(form.Air_Show->courseText(), "45.00");
    // close() hides the form without destroying it, which is why the form and its readouts can
    // still be checked afterwards.
    form.close();
    EXPECT_FALSE(state.indicatorOpen);
    frame(state, {1, 2, 3});
    EXPECT_EQ(form.Air_Show->pitchText(), "3.50");  // keeps showing the last values
    EXPECT_TRUE(form.isHidden());
}

// Frames update values at once but repaint only through a pending flag, which at most one paint
// clears.
TEST(AirForm, RepaintsOnlyOnChangeAndAtMostOncePerRefresh)
{
    AppState state;
    TAir_Form form(state);
    state.live.addListener(&form);
    showAndWait(form);
    // The wait lets the paints triggered by showing finish, so base only excludes repaints that
    // the frames below might cause.
    QTest::qWait(50);
    const int base = form.Air_Show->paintCount();
    // The same values again: nothing to repaint.
    for (int i = 0; i < 100; ++i)
        frame(state, {0, 0, 0});
    // The stored values are already 0, 0, 0, so no repaint is scheduled by these frames.
    EXPECT_FALSE(form.Air_Show->repaintPending());
    QTest::qWait(40);
    EXPECT_EQ(form.Air_Show->paintCount(), base);
    // A thousand changes between two event-loop turns: one repaint.
    for (int i = 0; i < 1000; ++i)
        frame(state, {float(i), float(-i), float(i * 2)});
    // The thousand changes arrive without an event-loop turn in between, so they collapse into one
    // pending repaint.
    EXPECT_TRUE(form.Air_Show->repaintPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Air_Show->paintCount() > base; }, 30000));
    QTest::qWait(60);  // and no second paint for the same changes
    EXPECT_EQ(form.Air_Show->paintCount(), base + 1);
    // The single paint shows the last frame, i = 999, not the first change.
    EXPECT_EQ(form.Air_Show->pitchText(), "999.00");
}

TEST(AirForm, WindowSettings)
{
    AppState state;
    TAir_Form form(state);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("地平仪"));
    EXPECT_EQ(form.size(), QSize(364, 366));
    // Equal minimum and maximum sizes fix the window at 364 by 366.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());  // not resizable
    EXPECT_EQ(form.Air_Show->size(), QSize(369, 369));
    // The captions really render: a Chinese font is there.
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
}

// --- 3D point chart ---

namespace {

// Every chart test starts with the form listening and shown, so state.pointChartOpen is set and
// each frame appends one point.
struct ChartFixture : ::testing::Test {
    AppState state;
    T_3D_Chart_Form form{state};
    void SetUp() override
    {
        state.live.addListener(&form);
        showAndWait(form);
    }
    PointChartView& view() { return form.Chart1->view(); }
    // Point i is (10·cos(0.1·i), 0.1·i, 10·sin(0.1·i)). For example, i = 9 gives y = 0.9 and z =
    // 10·sin(0.9), which PointsOnlyWhileOpen rebuilds exactly.
    void spiral(int n)
    {
        for (int i = 0; i < n; ++i)
            frame(state, {float(std::cos(i * 0.1) * 10), float(i) * 0.1f, float(std::sin(i * 0.1) * 10)});
    }
};

}  // namespace

TEST_F(ChartFixture, StartsAsCreated)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("3D图表"));
    // These are the starting slider positions. The later tests rely on the elevation 337 and Y
    // offset -20 staying put unless moved.
    EXPECT_EQ(form.TrackBar_Rotation->value(), 337);
    EXPECT_EQ(form.TrackBar_Elevation->value(), 337);
    EXPECT_EQ(form.TrackBar_Offset_X->value(), 10);
    EXPECT_EQ(form.TrackBar_Offset_Y->value(), -20);
    // The offset bars are not synchronised with the chart until first moved.
    EXPECT_EQ(view().horizOffset, 11);
    EXPECT_EQ(view().vertOffset, -20);
    EXPECT_EQ(view().rotation, 337);
    EXPECT_EQ(view().elevation, 337);
    // The chart starts with zoom at 51 percent, depth at 100 percent and an empty series.
    EXPECT_EQ(view().zoomPercent, 51);
    EXPECT_EQ(view().depthPercent, 100);
    EXPECT_EQ(form.Chart1->series().size(), 0u);
    EXPECT_TRUE(form.Slider_Line->isChecked());
    EXPECT_FALSE(form.Slider_Point->isChecked());
    EXPECT_TRUE(form.Slider_Grid->isChecked());
    EXPECT_TRUE(form.Slider_Value->isChecked());
    EXPECT_EQ(form.Button_UnDo_Zoom->text(), QStringLiteral("坐标重置"));
    EXPECT_EQ(form.Clearn_3D_Button->text(), QStringLiteral("清空"));
    for (QSlider* bar : {form.TrackBar_Rotation, form.TrackBar_Elevation, form.TrackBar_Offset_X,
                         form.TrackBar_Offset_Y})
        EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
}

TEST_F(ChartFixture, PointsOnlyWhileOpenAndKeptAcrossClosing)
{
    // Ten points are added while the form is open.
    spiral(10);
    EXPECT_EQ(form.Chart1->series().size(), 10u);
    frame(state, {7});  // one channel: Y and Z from the stored CH2 and CH3
    // Index 10 is the eleventh point, the one the single-channel frame just added. Its Y and Z
    // come from the last spiral point, i = 9.
    const Point3 last = form.Chart1->series().at(10);
    EXPECT_EQ(last.x, 7);
    // The expected values are computed with the same float expressions as spiral(), so exact
    // equality holds.
    EXPECT_EQ(last.y, float(9) * 0.1f);
    EXPECT_EQ(last.z, float(std::sin(9 * 0.1) * 10));
    // Closing clears pointChartOpen. The five frames that follow add nothing, and the eleven
    // stored points are kept.
    form.close();
    EXPECT_FALSE(state.pointChartOpen);
    spiral(5);
    EXPECT_EQ(form.Chart1->series().size(), 11u);
    showAndWait(form);
    // After reopening, frames append again: 11 + 2 = 13.
    spiral(2);
    EXPECT_EQ(form.Chart1->series().size(), 13u);
    state.live.clearChart();  // the main chart's clear leaves the series alone
    EXPECT_EQ(form.Chart1->series().size(), 13u);
}

TEST_F(ChartFixture, ClearButtonEmptiesTheSeries)
{
    spiral(100);
    QTest::mouseClick(form.Clearn_3D_Button, Qt::LeftButton);
    EXPECT_EQ(form.Chart1->series().size(), 0u);
    // Orange (255,128,0) is the line colour. No orange pixels means nothing of the old series is
    // still drawn.
    EXPECT_EQ(countColour(grabImage(form.Chart1), qRgb(255, 128, 0)), 0);
    spiral(3);
    EXPECT_EQ(form.Chart1->series().size(), 3u);
}

TEST_F(ChartFixture, RightDragTurnsTheViewAndTheBarsFollowWithElevationClamped)
{
    QWidget* c = form.Chart1;
    const QPoint start(100, 100);
    QTest::mousePress(c, Qt::RightButton, {}, start);
    // A 60-pixel horizontal drag turns the view by 30 degrees, i.e. half a degree per pixel: 337 +
    // 30 = 367, which wraps to 7.
    QTest::mouseMove(c, start + QPoint(60, 0));
    EXPECT_EQ(view().rotation, 7);  // 337 + 30 wraps past 360
    EXPECT_EQ(form.TrackBar_Rotation->value(), 7);
    // rotating() stays true while the right button is held.
    EXPECT_TRUE(form.Chart1->rotating());
    // Tilting to below 270 ends at 270: the bar clamps and writes it back.
    QTest::mouseMove(c, start + QPoint(60, 300));
    EXPECT_EQ(form.TrackBar_Elevation->value(), 270);
    EXPECT_EQ(view().elevation, 270);
    // And above 360 ends at 360.
    QTest::mouseMove(c, start + QPoint(60, -100));
    EXPECT_EQ(view().elevation, 360);
    QTest::mouseMove(c, start + QPoint(60, 40));
    // 317 = 337 − 40/2. The angle is computed from the press point and the starting elevation, so
    // the earlier clamps at 270 and 360 leave no trace.
    EXPECT_EQ(view().elevation, 317);
    EXPECT_EQ(form.TrackBar_Elevation->value(), 317);
    QTest::mouseRelease(c, Qt::RightButton, {}, start + QPoint(60, 40));
    // Releasing the button ends the rotation state.
    EXPECT_FALSE(form.Chart1->rotating());
}

TEST_F(ChartFixture, TrackBarsSetTheViewClampedToTheirRanges)
{
    // property is a getter, so the view is read after the slider has been set.
    struct Case {
        QSlider* bar;
        std::function<int()> property;
        int set, expect;
    };
    // Each case sets a bar and expects either the value itself or the end of the range. The ranges
    // shown are rotation up to 360, elevation 270 to 360, X offset up to 260 and Y offset down to
    // -200.
    const Case cases[] = {
        {form.TrackBar_Rotation, [&] { return view().rotation; }, 90, 90},
        {form.TrackBar_Rotation, [&] { return view().rotation; }, 400, 360},
        {form.TrackBar_Elevation, [&] { return view().elevation; }, 300, 300},
        {form.TrackBar_Elevation, [&] { return view().elevation; }, 100, 270},
        {form.TrackBar_Offset_X, [&] { return view().horizOffset; }, -100, -100},
        {form.TrackBar_Offset_X, [&] { return view().horizOffset; }, 1000, 260},
        {form.TrackBar_Offset_Y, [&] { return view().vertOffset; }, 50, 50},
        {form.TrackBar_Offset_Y, [&] { return view().vertOffset; }, -1000, -200},
    };
    for (const Case& k : cases) {
        // QSlider::setValue clamps to the slider's range before it notifies anyone, so the view
        // only ever receives the clamped value.
        k.bar->setValue(k.set);
        EXPECT_EQ(k.bar->value(), k.expect) << k.bar->objectName().toStdString();
        EXPECT_EQ(k.property(), k.expect) << k.bar->objectName().toStdString();
    }
    // A click on the bar jumps there: the far end of the rotation bar.
    QSlider* r = form.TrackBar_Rotation;
    // Starting from the middle makes a jump to the far end clearly distinguishable from a small
    // step.
    r->setValue(180);
    // Clicking 2 pixels from the right edge must move the value straight to the click point, above
    // 340, and the view must follow.
    QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(r->width() - 2, r->height() / 2));
    EXPECT_GT(r->value(), 340);
    EXPECT_EQ(view().rotation, r->value());
}

TEST_F(ChartFixture, EachSliderSwitchesItsTargetAndThePixelsFollow)
{
    spiral(200);
    // These are the colours the chart uses to draw the line, markers, grid and axis labels.
    const QRgb line = qRgb(255, 128, 0), marker = qRgb(0, 255, 255), grid = qRgb(0, 64, 0), label = qRgb(255, 255, 255);
    struct Case {
        OnOffSlider* slider;
        std::function<bool()> target;
        QRgb colour;
    };
    const Case cases[] = {
        {form.Slider_Line, [&] { return view().lineVisible; }, line},
        {form.Slider_Point, [&] { return view().pointsVisible; }, marker},
        {form.Slider_Grid,
         [&] { return view().gridVisible[0] && view().gridVisible[1] && view().gridVisible[2]; }, grid},
        {form.Slider_Value,
         [&] { return view().labelsVisible[0] && view().labelsVisible[1] && view().labelsVisible[2]; }, label},
    };
    for (const Case& k : cases) {
        const std::string name = k.slider->objectName().toStdString();
        // Two clicks per slider return it to its starting state, so each case begins with the
        // other sliders at their defaults.
        for (int flip = 0; flip < 2; ++flip) {
            const bool was = k.slider->isChecked();
            EXPECT_EQ(k.target(), was) << name;
            QTest::mouseClick(k.slider, Qt::LeftButton);
            EXPECT_EQ(k.slider->isChecked(), !was) << name;
            EXPECT_EQ(k.target(), !was) << name;
            // An element that is switched on must leave more than 20 pixels of its colour in the
            // grab. One that is switched off must leave none, so no other element may share that
            // colour.
            const int n = countColour(grabImage(form.Chart1), k.colour);
            if (!was)
                EXPECT_GT(n, 20) << name << " switched on";
            else
                EXPECT_EQ(n, 0) << name << " switched off";
        }
    }
    // Labels off hides all three axes' labels; grid off all three grids.
    QTest::mouseClick(form.Slider_Value, Qt::LeftButton);
    QTest::mouseClick(form.Slider_Grid, Qt::LeftButton);
    for (int a = 0; a < 3; ++a) {
        EXPECT_FALSE(view().labelsVisible[std::size_t(a)]);
        EXPECT_FALSE(view().gridVisible[std::size_t(a)]);
    }
}

TEST_F(ChartFixture, LineRunsThroughTheProjectedPoints)
{
    frame(state, {0, 0, 0});
    frame(state, {10, 10, 10});
    const QImage img = grabImage(form.Chart1);
    const QRectF plot(form.Chart1->rect());
    QPointF a, b;
    // Both points are projected with the same plot rectangle and series bounds the chart paints
    // with. The ASSERTs stop the test if either point is not placed.
    ASSERT_TRUE(view().project(0, 0, 0, plot, form.Chart1->series().bounds(), a));
    ASSERT_TRUE(view().project(10, 10, 10, plot, form.Chart1->series().bounds(), b));
    // At a quarter, half and three quarters of the way from a to b, some pixel within ±1 px must
    // be the line's orange.
    for (double t : {0.25, 0.5, 0.75}) {
        const QPointF m = a + (b - a) * t;
        bool found = false;  // allow a pixel of rasterisation slack
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                found |= (img.pixel(int(m.x()) + dx, int(m.y()) + dy) & 0xFFFFFF) == 0xFF8000;
        EXPECT_TRUE(found) << t;
    }
}

TEST_F(ChartFixture, UndoZoomRestoresAutomaticRangesOnly)
{
    spiral(50);
    QWidget* c = form.Chart1;
    const QPointF at(c->width() / 2.0, c->height() / 2.0);
    // An angle delta of (0, 240) is two standard 120-unit wheel notches. The zoom leaves the
    // bottom axis no longer automatic.
    QWheelEvent wheel(at, c->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(c, &wheel);
    EXPECT_FALSE(view().axisAutomatic(BottomAxis));
    const AxisRange zoomed = view().range(LeftAxis, form.Chart1->series().bounds());
    // A left drag of 40 px right and 20 px down scrolls the view. The left axis shifts toward
    // larger values while its span stays the same.
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(c, QPoint(90, 70));
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(90, 70));
    const AxisRange scrolled = view().range(LeftAxis, form.Chart1->series().bounds());
    EXPECT_GT(scrolled.max, zoomed.max);  // dragging down brings larger values into view
    EXPECT_NEAR(scrolled.max - scrolled.min, zoomed.max - zoomed.min, 1e-9);
    // Rotation and X offset are moved before the undo button is clicked, to show that undo leaves
    // the view angles and offsets alone.
    form.TrackBar_Rotation->setValue(100);
    form.TrackBar_Offset_X->setValue(33);
    QTest::mouseClick(form.Button_UnDo_Zoom, Qt::LeftButton);
    for (int a = 0; a < 3; ++a)
        EXPECT_TRUE(view().axisAutomatic(a));
    const Bounds3& b = form.Chart1->series().bounds();
    // Once the axes are automatic again, the left axis ends at the series' upper Y bound (index
    // 1).
    EXPECT_EQ(view().range(LeftAxis, b).max, b.hi[1]);
    EXPECT_EQ(view().rotation, 100);
    EXPECT_EQ(view().elevation, 337);
    EXPECT_EQ(view().horizOffset, 33);
    EXPECT_EQ(view().vertOffset, -20);
}

TEST_F(ChartFixture, NonFiniteValuesBreakNothing)
{
    spiral(10);
    // These frames contain NaN, ±infinity and values near the float limit, each of which must be
    // stored without disturbing the chart.
    frame(state, {kNaN, 1, 2});
    frame(state, {kInf, -kInf, 0});
    frame(state, {1e38f, -1e38f, 3});
    spiral(10);
    // 10 + 3 + 10 = 23 points are stored. 21 are drawn, so exactly two of the three odd frames are
    // skipped at paint time.
    EXPECT_EQ(form.Chart1->series().size(), 23u);
    const QImage img = grabImage(form.Chart1);
    EXPECT_GT(countColour(img, qRgb(255, 128, 0)), 0);
    EXPECT_EQ(form.Chart1->lastPaint().drawn, 21u);  // the two unplaceable points are left out
}

TEST_F(ChartFixture, LongSeriesDrawsAReducedSetAndRepaintsAtScreenPace)
{
    const int before = form.Chart1->paintCount();
    // All 200,000 frames arrive without an event-loop turn in between.
    spiral(200000);
    EXPECT_TRUE(form.Chart1->repaintPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Chart1->paintCount() > before; }, 30000));
    QTest::qWait(60);  // and no second paint for the same points
    EXPECT_EQ(form.Chart1->paintCount(), before + 1);
    EXPECT_EQ(form.Chart1->series().size(), 200000u);
    // The last paint reports a non-negative reduction level, and the count of drawn points stays
    // within the budget that pointChartBudget gives for the widget's rectangle.
    EXPECT_GE(form.Chart1->lastPaint().level, 0);
    EXPECT_LE(form.Chart1->lastPaint().drawn, pointChartBudget(QRectF(form.Chart1->rect())));
}

// --- cube window without GL ---

TEST(View3DForm, PlatformWithoutGlShowsANoticeAndKeepsWorking)
{
    // The test requires the offscreen platform, where OpenGL is unusable, so the fallback path is
    // the one taken.
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    AppState state;
    TView_3D_Form form(state);
    state.live.addListener(&form);
    EXPECT_FALSE(TView_3D_Form::openGlUsable());
    // makeSurface is called directly, as the form would call it before its first show.
    form.makeSurface();  // as before the first show
    // The fallback is a non-empty notice label, no render surface, no QOpenGLWidget child and no
    // render context.
    ASSERT_NE(form.notice(), nullptr);
    EXPECT_FALSE(form.notice()->text().isEmpty());
    EXPECT_EQ(form.renderSurface(), nullptr);
    EXPECT_TRUE(form.findChildren<QOpenGLWidget*>().isEmpty());
    EXPECT_FALSE(form.hasRenderContext());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("3D 立方体"));
    EXPECT_EQ(form.size(), QSize(334, 292));

    frame(state, {1, 2, 3});  // closed: the angles stay 0
    EXPECT_EQ(form.angles().CubePitch, 0);
    showAndWait(form);
    EXPECT_TRUE(state.cubeViewOpen);
    EXPECT_TRUE(form.Timer1->isActive());
    // While shown, the form runs a 15 ms timer.
    EXPECT_EQ(form.Timer1->interval(), 15);
    frame(state, {10, 20, 30});
    EXPECT_EQ(form.angles().CubePitch, 10);
    EXPECT_EQ(form.angles().CubeRoll, 20);
    EXPECT_EQ(form.angles().CubeHeading, 30);
    // The angle is stored without any filtering of non-finite values.
    frame(state, {kNaN});  // stored as it came
    EXPECT_TRUE(std::isnan(form.angles().CubePitch));
    // The tick and resize handlers are called by hand, including a zero-height size, while no GL
    // surface exists. The test passes if they return.
    form.Timer1Timer();
    form.resize(334, 0);
    form.FormResize();
    form.close();
    EXPECT_FALSE(state.cubeViewOpen);
    // Closing clears cubeViewOpen and stops the timer.
    EXPECT_FALSE(form.Timer1->isActive());
    frame(state, {5, 5, 5});
    EXPECT_EQ(form.angles().CubeRoll, 20);  // closed: the last angles stay
    // Releasing the context twice in a row, with no context ever made, must be harmless.
    form.ReleaseCubeContext();
    form.ReleaseCubeContext();
}
