/*
 * Tests the chart measurement features: cursor value formatting, right click versus right drag,
 * the X and Y bands, the crosshair label, zoom with undo, and the magnifier. Synthetic mouse
 * events are sent to the chart widget. The local Window shows the form and fixes the axes at
 * 0..100 and -5..5. It maps data values to pixels through the chart's own conversions, so each
 * event lands on a known value, and the band, zoom and lens numbers below follow from those
 * ranges.
 */
#include "FakePlatform.h"
#include "app/Main.h"
#include "display/ChartWidget.h"
#include "measure/MeasureFormat.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

namespace {

struct Window : TestWindow {
    ChartWidget* chart;
    Window()
    {
        form->show();
        chart = form->chart();
        setScales(0, 100, -5, 5);
    }
    void setScales(double x0, double x1, double y0, double y1)
    {
        // Turning automatic off keeps each axis from rescaling to incoming data, so the pixel
        // positions from at() stay valid for the whole test.
        state.live.bottomAxis().automatic = false;
        state.live.bottomAxis().setMinMax(x0, x1);
        state.live.leftAxis().automatic = false;
        state.live.leftAxis().setMinMax(y0, y1);
    }
    QPointF at(double x, double y) const { return {chart->xToPixel(x), chart->yToPixel(y)}; }
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // The global position comes from the chart, and sendEvent delivers the event at once, so
        // its effect can be checked on the very next line.
        QMouseEvent e(type, pos, chart->mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(chart, &e);
    }
    void move(QPointF pos, Qt::MouseButtons held = Qt::NoButton) { mouse(QEvent::MouseMove, pos, Qt::NoButton, held); }
    // A press reports its button as held and a release reports nothing held, which matches the
    // button state a real pointer gives.
    void press(QPointF pos, Qt::MouseButton b) { mouse(QEvent::MouseButtonPress, pos, b, b); }
    void release(QPointF pos, Qt::MouseButton b) { mouse(QEvent::MouseButtonRelease, pos, b, Qt::NoButton); }
};

}  // namespace

TEST(Measure, Formats)
{
    // Values round to two decimals, and -0.001 shows as "0.00" with no minus sign. Up to ten
    // integer digits stay in fixed form; eleven switch to E form with trailing zeros dropped, so
    // 1.5e12 gives "1.5E12".
    EXPECT_EQ(formatCursorValue(12.347), "12.35");
    EXPECT_EQ(formatCursorValue(-0.5), "-0.50");
    EXPECT_EQ(formatCursorValue(-0.001), "0.00");
    EXPECT_EQ(formatCursorValue(1234567890.0), "1234567890.00");
    EXPECT_EQ(formatCursorValue(12345678901.0), "1.23456789E10");  // eleven digits before the point
    EXPECT_EQ(formatCursorValue(1.5e12), "1.5E12");
    // The delta comes from the rounded ends: 0.38 - 0.12 = 0.26, not the raw 0.25. For Y, the
    // delta is end minus start with its sign kept: -1 - 2 = -3.00.
    EXPECT_EQ(bandReadout('X', 0.125, 0.375), "X1：0.12    X2：0.38  --> ΔX：0.26");  // halves to even
    EXPECT_EQ(bandReadout('Y', 2, -1), "Y1：2.00    Y2：-1.00  --> ΔY：-3.00");
}

TEST(Measure, CursorReadoutAndRightClick)
{
    Window w;
    w.move(w.at(12.347, -0.5));
    EXPECT_EQ(w.form->measure().Current_X_data_Show->text(), " X：12.35");
    EXPECT_EQ(w.form->measure().Current_Y_data_Show->text(), " Y：-0.50");

    const QPointF p = w.at(50, 0);
    // A press and release on the same spot opens the chart menu. Moving one pixel while the button
    // is held counts as a drag, so no menu opens and both right-button flags are cleared on
    // release.
    w.press(p, Qt::RightButton);
    w.release(p, Qt::RightButton);
    EXPECT_TRUE(w.form->menus().Chart_Menu->isVisible());
    w.form->menus().Chart_Menu->hide();

    w.press(p, Qt::RightButton);
    w.move(p + QPointF(1, 0), Qt::RightButton);
    w.release(p + QPointF(1, 0), Qt::RightButton);
    EXPECT_FALSE(w.form->menus().Chart_Menu->isVisible());
    EXPECT_FALSE(w.form->measure().RightButtonDown);
    EXPECT_FALSE(w.form->measure().RightDragged);
}

TEST(Measure, Bands)
{
    Window w;
    // On the 0..100 axis the band is the midpoint 50 plus or minus 20, which puts its lines at 30
    // and 70.
    w.form->menus().Horizontal_Axis_Cal_Item->trigger();
    EXPECT_TRUE(w.form->menus().Horizontal_Axis_Cal_Item->isChecked());
    EXPECT_DOUBLE_EQ(w.chart->band(0).start, 30);
    EXPECT_DOUBLE_EQ(w.chart->band(0).end, 70);
    EXPECT_EQ(w.chart->titleText(), "X1：30.00    X2：70.00  --> ΔX：40.00");

    w.form->menus().Vertical_Axis_Cal_Item->trigger();
    EXPECT_DOUBLE_EQ(w.chart->band(1).start, -2);
    EXPECT_DOUBLE_EQ(w.chart->band(1).end, 2);
    EXPECT_EQ(w.chart->subtitleText(), "Y1：-2.00    Y2：2.00  --> ΔY：4.00");

    // Setting the end directly and calling Horizontal_Line_Change rebuilds the title: 55.554 shows
    // as 55.55, and the delta is 55.55 - 30.00 = 25.55.
    w.chart->band(0).end = 55.554;
    w.form->Horizontal_Line_Change();
    EXPECT_EQ(w.chart->titleText(), "X1：30.00    X2：55.55  --> ΔX：25.55");

    // drag the end line with the mouse and let go: the title follows
    w.form->repaint();
    const double y = w.chart->yToPixel(0);
    // Pressing on the end line's pixel grabs that edge. Pixel rounding leaves the dragged value
    // near 80, hence the 0.2 tolerance.
    w.press({w.chart->xToPixel(55.554), y}, Qt::LeftButton);
    w.move({w.chart->xToPixel(80), y}, Qt::LeftButton);
    w.release({w.chart->xToPixel(80), y}, Qt::LeftButton);
    EXPECT_NEAR(w.chart->band(0).end, 80, 0.2);
    EXPECT_TRUE(w.chart->titleText().contains("X2：8")) << w.chart->titleText().toStdString();
    EXPECT_FALSE(w.chart->zoomed());  // an edge drag is not a rubber band

    // Calling the handler directly switches the X band off while the Y band and its subtitle stay.
    w.form->Horizontal_Axis_Cal_ItemClick();  // off: title cleared, subtitle stays
    EXPECT_EQ(w.chart->titleText(), "");
    EXPECT_EQ(w.chart->subtitleText(), "Y1：-2.00    Y2：2.00  --> ΔY：4.00");

    w.setScales(900, 1000, -5, 5);  // half-width from the axis maximum
    w.form->Horizontal_Axis_Cal_ItemClick();
    // The midpoint is 950 and the half-width is 0.2 × 1000 = 200, giving 750 and 1150.
    EXPECT_DOUBLE_EQ(w.chart->band(0).start, 750);
    EXPECT_DOUBLE_EQ(w.chart->band(0).end, 1150);
}

TEST(Measure, CrosshairLabelFollowsPointer)
{
    Window w;
    w.form->menus().Cross_Check_Axis_Item->trigger();
    EXPECT_TRUE(w.chart->crosshairActive());
    const QPointF p = w.at(12.347, -0.5);
    w.move(p);
    EXPECT_TRUE(w.chart->annotation().active);
    EXPECT_EQ(w.chart->annotation().text, "X：12.35\r\nY：-0.50");
    // The label sits 8 px right of and 18 px below the pointer, with \r\n between the two values.
    EXPECT_EQ(w.chart->annotation().topLeft, p.toPoint() + QPoint(8, 18));
    w.form->Cross_Check_Axis_ItemClick();
    EXPECT_FALSE(w.chart->annotation().active);
    EXPECT_FALSE(w.form->menus().Cross_Check_Axis_Item->isChecked());
}

TEST(Measure, ZoomAndUndo)
{
    Window w;
    // Zooming in moves each end inward by 14 % of the 100-wide range, giving 14..86. One undo
    // after two zoom-ins goes back to 0..100 and also restores Y. Zooming out then moves each end
    // out by 20, giving -20..120.
    w.form->Zoom_In();
    EXPECT_DOUBLE_EQ(w.state.live.bottomAxis().minimum(), 14);
    EXPECT_DOUBLE_EQ(w.state.live.bottomAxis().maximum(), 86);
    w.form->Zoom_In();
    w.form->Undo_Zoom();
    EXPECT_DOUBLE_EQ(w.state.live.bottomAxis().minimum(), 0);
    EXPECT_DOUBLE_EQ(w.state.live.bottomAxis().maximum(), 100);
    EXPECT_DOUBLE_EQ(w.state.live.leftAxis().minimum(), -5);
    w.form->Zoom_Out();
    EXPECT_DOUBLE_EQ(w.state.live.bottomAxis().minimum(), -20);
    EXPECT_DOUBLE_EQ(w.state.live.bottomAxis().maximum(), 120);
    w.form->Undo_Zoom();

    // automatic axes come back automatic
    w.state.live.bottomAxis().automatic = true;
    w.state.live.leftAxis().automatic = true;
    // A 40×30 px drag down and to the right zooms and sets the axes to manual. The reverse drag up
    // and to the left undoes it and restores both automatic flags.
    const QPointF a = w.at(10, 4), b = a + QPointF(40, 30);
    w.press(a, Qt::LeftButton);
    w.move(b, Qt::LeftButton);
    w.release(b, Qt::LeftButton);
    EXPECT_TRUE(w.chart->zoomed());
    EXPECT_FALSE(w.state.live.bottomAxis().automatic);
    w.press(b, Qt::LeftButton);  // up-left drag undoes
    w.move(a, Qt::LeftButton);
    w.release(a, Qt::LeftButton);
    EXPECT_FALSE(w.chart->zoomed());
    EXPECT_TRUE(w.state.live.bottomAxis().automatic);
    EXPECT_TRUE(w.state.live.leftAxis().automatic);

    const QPointF c = w.at(50, 0);  // a small rectangle does nothing
    w.press(c, Qt::LeftButton);
    // Press and release come 10 px apart with no move event in between, and the chart stays
    // unzoomed.
    w.release(c + QPointF(10, 10), Qt::LeftButton);
    EXPECT_FALSE(w.chart->zoomed());
}

TEST(Measure, MagnifierDoesNotRedrawTheChart)
{
    Window w;
    w.form->menus().Zoom_Scope_Item->trigger();
    EXPECT_TRUE(w.chart->magnifierActive());
    // The lens starts 50×50 and is centred within 2 px of the plot area.
    EXPECT_EQ(w.chart->lensRect().size(), QSize(50, 50));
    EXPECT_LE((w.chart->lensRect().center() - w.chart->plotRect().center()).manhattanLength(), 2);
    w.chart->repaint();
    const int renders = w.chart->baseRenders();
    const QPoint inside = w.chart->lensRect().center();
    w.press(inside, Qt::LeftButton);
    w.move(inside + QPoint(30, 10), Qt::LeftButton);
    w.release(inside + QPoint(30, 10), Qt::LeftButton);
    w.chart->repaint();
    EXPECT_EQ(w.chart->lensRect().center(), inside + QPoint(30, 10));
    // Dragging from inside the lens moves it by exactly the drag offset. An unchanged base-render
    // count across the repaint means the chart under the lens was not drawn again.
    EXPECT_EQ(w.chart->baseRenders(), renders);
    w.form->Zoom_Scope_ItemClick();
    EXPECT_FALSE(w.chart->magnifierActive());
}
