#include "TriggerFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace wmx;
using namespace wmx::test;

namespace {

std::function<float(std::int64_t)> sine(double amplitude, double period)
{
    return [=](std::int64_t i) { return float(amplitude * std::sin(2 * M_PI * double(i) / period)); };
}

const BandStats& statsOf(const BandStatsPanel& p, int channel)
{
    for (const auto& r : p.rows())
        if (r.channel == channel)
            return r.stats;
    static BandStats none{};
    ADD_FAILURE() << "no row for channel " << channel;
    return none;
}

}  // namespace

TEST(BandStatsPanel, ShownWithTheHorizontalBandForEachVisibleChannel)
{
    TriggerWindow w;
    w.send(2000, sine(2.0, 100));
    EXPECT_FALSE(w.panel->isVisible());
    EXPECT_FALSE(w.panel->Copy_Stats_Item->isEnabled());
    w.form->Horizontal_Axis_Cal_ItemClick();  // band 599.7 ... 1399.3 on the axis 0 ... 1999
    ASSERT_TRUE(w.panel->isVisible());
    ASSERT_EQ(w.panel->rows().size(), 3u);  // CH1 to CH3 are on
    const BandStats& s = statsOf(*w.panel, 0);
    EXPECT_EQ(s.span.first, 600u);
    EXPECT_EQ(s.points, 800u);
    EXPECT_NEAR(s.peakToPeak, 4.0, 1e-3);
    EXPECT_NEAR(s.mean, 0.0, 1e-6);
    EXPECT_NEAR(s.stdDev, 2.0 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(s.rms, 2.0 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(s.frequency, 0.01, 1e-6);
    EXPECT_EQ(statsOf(*w.panel, 2).crossings(), 1);  // the ramp of CH3 crosses its mean once
    const QString text = w.panel->Stats_Label->text();
    EXPECT_TRUE(text.contains("穿越少于两次"));
    EXPECT_TRUE(text.contains("峰峰值"));
    EXPECT_TRUE(text.contains("CH1"));

    // switching a channel off drops its row; the menu item hides and shows the panel
    w.form->CH_DataClick(2);
    w.panel->refresh();
    EXPECT_EQ(w.panel->rows().size(), 2u);
    w.panel->Band_Stats_Item->trigger();
    EXPECT_FALSE(w.panel->isVisible());
    EXPECT_FALSE(w.panel->Copy_Stats_Item->isEnabled());
    w.panel->Band_Stats_Item->trigger();
    EXPECT_TRUE(w.panel->isVisible());
    w.form->Horizontal_Axis_Cal_ItemClick();  // band off
    EXPECT_FALSE(w.panel->isVisible());
    EXPECT_TRUE(w.chart->titleText().isEmpty());
}

TEST(BandStatsPanel, FollowsAnEdgeWhileItIsDragged)
{
    TriggerWindow w;
    w.send(2000, sine(1.0, 50));
    w.form->Horizontal_Axis_Cal_ItemClick();
    const Band& band = w.chart->band(0);
    const double y = w.chart->plotRect().center().y();
    QPointF at(w.chart->xToPixel(band.end), y);
    w.press(at);
    for (double x : {800.0, 750.0, 700.0}) {
        at = QPointF(w.chart->xToPixel(x), y);
        w.drag(at);
        // while the edge is held: the numbers are those of the band as it is now
        const IndexRange r = bandIndexRange(band.start, band.end, 2000);
        EXPECT_EQ(statsOf(*w.panel, 0).points, r.size()) << x;
        EXPECT_NEAR(band.end, x, 2.0);
        // and the panel sits right of the band, where there is room for it here
        ASSERT_LT(w.chart->xToPixel(x) + 10 + w.panel->width(), w.chart->plotRect().right());
        const QPoint p = w.chart->mapFrom(w.form.get(), w.panel->pos());
        EXPECT_EQ(p.x(), int(std::ceil(w.chart->xToPixel(band.end))) + 8) << x;
    }
    w.release(at);
    EXPECT_TRUE(w.chart->titleText().contains("X2："));  // the band readout of the chart as before
    EXPECT_NEAR(statsOf(*w.panel, 0).frequency, 0.02, 1e-3);

    // live data move the automatic axis under the band: the next poll follows
    const int before = w.panel->x();
    w.send(4000, sine(1.0, 50));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.panel->x() < before; }, 30000)) << w.panel->x() << " " << before;
}

TEST(BandStatsPanel, StaysOnThePlotThroughDeepZooms)
{
    // Zoomed in far, the band lies billions of pixels away; zoomed out without end, the axis
    // would reach infinity and the band nowhere. The panel keeps to the plot either way.
    TriggerWindow w;
    w.send(1000, sine(1.0, 50));
    w.form->Horizontal_Axis_Cal_ItemClick();
    ASSERT_TRUE(w.panel->isVisible());
    auto onPlot = [&] {
        const QRect plot = w.chart->plotRect();
        const QPoint p = w.chart->mapFrom(w.form.get(), w.panel->pos());
        return p.x() >= plot.left() && p.x() + w.panel->width() <= plot.right();
    };
    for (int i = 0; i < 60; ++i)
        w.chart->zoomPercent(114);
    w.panel->refresh();
    EXPECT_TRUE(onPlot());
    w.chart->undoZoom();
    for (int i = 0; i < 3000; ++i)
        w.chart->zoomPercent(80);
    const AxisView b = w.chart->bottomView(), l = w.chart->leftView();
    EXPECT_TRUE(std::isfinite(b.hi - b.lo) && std::isfinite(l.hi - l.lo));
    EXPECT_TRUE(std::isfinite(w.chart->xToPixel(w.chart->band(0).end)));
    w.panel->refresh();
    EXPECT_TRUE(onPlot());
}

TEST(BandStatsPanel, CopiedAsTabSeparatedText)
{
    TriggerWindow w;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // a square wave of period 20 with one period of NaN in the band
    w.send(1000, [nan](std::int64_t i) { return (i >= 500 && i < 520) ? nan : (i % 20 < 10 ? 3.0f : -1.0f); });
    w.form->Horizontal_Axis_Cal_ItemClick();  // 299.7 ... 699.3: points 300 ... 699
    QGuiApplication::clipboard()->clear();
    w.panel->Copy_Stats_Item->trigger();
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "X1\t299.7\tX2\t699.3");
    EXPECT_EQ(lines[1], "通道\t点数\t无效点\t最小\t最大\t峰峰值\t平均\t均方根\t标准差\t周期(点)\t频率(1/点)");
    const QStringList ch1 = lines[2].split('\t');
    ASSERT_EQ(ch1.size(), 11);
    EXPECT_EQ(ch1[0], "CH1");
    EXPECT_EQ(ch1[1], "380");
    EXPECT_EQ(ch1[2], "20");
    EXPECT_EQ(ch1[3], "-1");
    EXPECT_EQ(ch1[4], "3");
    EXPECT_EQ(ch1[5], "4");
    EXPECT_NEAR(ch1[6].toDouble(), 1.0, 1e-9);
    EXPECT_NEAR(ch1[8].toDouble(), 2.0, 1e-9);
    EXPECT_NEAR(ch1[9].toDouble(), 20.0, 1e-9);
    EXPECT_NEAR(ch1[10].toDouble(), 0.05, 1e-9);
    EXPECT_TRUE(lines[3].startsWith("CH2\t"));
    EXPECT_EQ(lines[4].split('\t').value(10), "穿越少于两次");
}

TEST(BandStatsPanel, MeasuresAHeldTriggerPage)
{
    TriggerWindow w;
    w.setLeftAxis(-2, 2);
    w.state.live.setPointsPerPage(200);
    w.trigger->Trigger_Single_Item->trigger();
    w.send(1000, [](std::int64_t i) { return float((i / 300) % 2 ? std::sin(2 * M_PI * double(i) / 40) : -1.0); });
    ASSERT_TRUE(w.state.live.horizontalHeld());  // edge near 300: the page [200, 400]
    EXPECT_EQ(w.chart->bottomView().lo, 200.0);
    w.form->Horizontal_Axis_Cal_ItemClick();  // on the held page: 220 ... 380
    EXPECT_NEAR(w.chart->band(0).start, 220.0, 1e-9);
    EXPECT_NEAR(w.chart->band(0).end, 380.0, 1e-9);
    const BandStats held = statsOf(*w.panel, 0);
    EXPECT_EQ(held.points, 161u);
    EXPECT_NEAR(held.max, 1.0, 1e-3);
    EXPECT_NEAR(held.min, -1.0, 1e-3);
    // frames keep arriving: stored, and the page and its numbers stay
    w.send(500, sine(5.0, 10));
    w.panel->refresh();
    EXPECT_EQ(w.state.live.trace(0).size(), 1500u);
    EXPECT_EQ(w.chart->bottomView().lo, 200.0);
    EXPECT_EQ(statsOf(*w.panel, 0).points, held.points);
    EXPECT_EQ(statsOf(*w.panel, 0).mean, held.mean);
}
