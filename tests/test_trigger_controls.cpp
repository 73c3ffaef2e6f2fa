#include "TriggerFixture.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

TEST(TriggerControls, MenuAfterTheChartMenusOwnItems)
{
    TriggerWindow w;
    QMenu* chartMenu = w.form->menus().Chart_Menu;
    QStringList before;
    for (QAction* a : chartMenu->actions())
        before << a->text();
    QStringList captions;
    for (QAction* a : w.form->menus().Trigger_Menu->actions())
        if (!a->isSeparator())
            captions << a->text();
    EXPECT_EQ(captions, (QStringList{"触发设置…", "关闭", "自动", "正常", "单次", "重新准备", "边沿触发(上升)",
                                     "边沿触发(下降)", "电平触发", "触发通道", "区间统计", "复制统计"}));
    EXPECT_EQ(w.trigger->Trigger_Channel_Menu->actions().size(), kChannels);
    EXPECT_EQ(w.trigger->Trigger_Channel_Item[0]->text(), "CH1");
    // the chart menu itself is as it was: its own items, then the two submenus
    QStringList after;
    for (QAction* a : chartMenu->actions())
        after << a->text();
    EXPECT_EQ(before, after);
    EXPECT_EQ(chartMenu->actions().at(chartMenu->actions().size() - 2)->menu(), w.form->menus().Trigger_Menu);
    // off at start; re-arming belongs to single mode
    EXPECT_TRUE(w.trigger->Trigger_Off_Item->isChecked());
    EXPECT_TRUE(w.trigger->Trigger_Rising_Item->isChecked());
    EXPECT_TRUE(w.trigger->Trigger_Channel_Item[0]->isChecked());
    EXPECT_FALSE(w.trigger->Trigger_Rearm_Item->isEnabled());
    EXPECT_FALSE(w.chart->triggerMarker().active);
}

TEST(TriggerControls, NormalModeHoldsThePageWhileFramesKeepArriving)
{
    TriggerWindow w;
    w.setLeftAxis(-1, 2);
    w.state.live.setPointsPerPage(100);
    w.trigger->Trigger_Normal_Item->trigger();
    EXPECT_EQ(w.trigger->settings().mode, TriggerMode::Normal);
    EXPECT_DOUBLE_EQ(w.trigger->settings().level, 0.5);  // placed in the middle of the visible range
    EXPECT_TRUE(w.chart->triggerMarker().active);
    EXPECT_TRUE(w.chart->triggerMarker().tag.contains("等待"));

    // rising edges of CH1 at 80, 160, 240: pages [30, 130], [110, 210], [190, 290]
    w.send(300, square(80));
    EXPECT_TRUE(w.state.live.horizontalHeld());
    EXPECT_EQ(w.chart->bottomView().lo, 190.0);
    EXPECT_EQ(w.chart->bottomView().hi, 290.0);
    EXPECT_EQ(w.state.live.trace(0).size(), 300u);
    EXPECT_TRUE(w.chart->triggerMarker().pointShown);
    EXPECT_EQ(w.chart->triggerMarker().point, 240.0);
    EXPECT_TRUE(w.chart->triggerMarker().tag.startsWith("T CH1 上升 0.5"));
    EXPECT_TRUE(w.chart->triggerMarker().tag.endsWith("已触发"));

    // the falling edge of CH2 (= -CH1) at level -0.5 finds the same instants
    w.trigger->Trigger_Channel_Item[1]->trigger();
    w.trigger->Trigger_Falling_Item->trigger();
    TriggerSettings s = w.trigger->settings();
    EXPECT_EQ(s.channel, 1);
    EXPECT_EQ(s.type, TriggerType::Falling);
    s.level = -0.5;
    w.trigger->applySettings(s);
    w.send(100, square(80));  // edges at 320 and 400: the page around 320 is full at 370
    EXPECT_EQ(w.chart->bottomView().lo, 270.0);
    EXPECT_EQ(w.chart->triggerMarker().colour, ChartWidget::traceColours()[1]);

    w.trigger->Trigger_Off_Item->trigger();
    EXPECT_FALSE(w.state.live.horizontalHeld());
    EXPECT_FALSE(w.chart->triggerMarker().active);
    EXPECT_EQ(w.chart->bottomView().hi, 399.0);  // the automatic axis shows everything again
}

TEST(TriggerControls, SingleShotAndRearmFromTheMenu)
{
    TriggerWindow w;
    w.setLeftAxis(-1, 2);
    w.state.live.setPointsPerPage(50);
    w.trigger->Trigger_Single_Item->trigger();
    EXPECT_TRUE(w.trigger->Trigger_Rearm_Item->isEnabled());
    w.send(200, square(100));  // edge at 100, page [75, 125]
    ASSERT_TRUE(w.state.live.horizontalHeld());
    EXPECT_EQ(w.chart->bottomView().lo, 75.0);
    EXPECT_TRUE(w.chart->triggerMarker().tag.endsWith("停止"));
    w.send(200, square(100));
    EXPECT_EQ(w.chart->bottomView().lo, 75.0);
    w.trigger->Trigger_Rearm_Item->trigger();
    w.send(150, square(100));  // re-armed before the edge at 400
    EXPECT_EQ(w.chart->bottomView().lo, 375.0);
    EXPECT_EQ(w.state.live.trace(0).size(), 550u);
}

TEST(TriggerControls, LevelLineDraggedOnTheChart)
{
    TriggerWindow w;
    w.setLeftAxis(-1, 2);
    w.trigger->Trigger_Auto_Item->trigger();
    w.send(50, square(20));
    const double y = w.chart->triggerLevelPixel();
    ASSERT_GE(y, 0);
    EXPECT_NEAR(y, w.chart->yToPixel(0.5), 0.5);
    const double x = w.chart->plotRect().center().x();
    w.press(QPointF(x, y + 2));  // within the grab distance
    w.drag(QPointF(x, w.chart->yToPixel(1.5)));
    EXPECT_NEAR(w.trigger->settings().level, 1.5, 0.02);  // follows while dragged
    EXPECT_NEAR(w.chart->triggerLevelPixel(), w.chart->yToPixel(1.5), 1.0);
    w.drag(QPointF(x, w.chart->yToPixel(0.25)));
    w.release(QPointF(x, w.chart->yToPixel(0.25)));
    EXPECT_NEAR(w.trigger->settings().level, 0.25, 0.02);
    EXPECT_TRUE(w.chart->triggerMarker().tag.contains(QString::number(w.trigger->settings().level, 'g', 6)));
    EXPECT_FALSE(w.chart->zoomed());

    // a press away from the line is the chart's own (a rubber band that zooms)
    const double level = w.trigger->settings().level;
    const QRect r = w.chart->plotRect();
    w.press(QPointF(r.left() + 20, r.top() + 10));
    w.drag(QPointF(r.left() + 80, r.top() + 60));
    w.release(QPointF(r.left() + 80, r.top() + 60));
    EXPECT_EQ(w.trigger->settings().level, level);
    EXPECT_TRUE(w.chart->zoomed());
}

TEST(TriggerControls, SettingsDialog)
{
    TriggerWindow w;
    TTrigger_Form* f = w.trigger->setupForm();
    // accepted: every field reaches the trigger
    QTimer::singleShot(0, f, [f] {
        f->Channel_Box->setCurrentIndex(2);
        f->Type_Box->setCurrentIndex(2);
        f->Level_Edit->setValue(12.5);
        f->Position_Edit->setValue(90);
        f->Hysteresis_Edit->setValue(0.75);
        f->OK_Button->click();
    });
    w.trigger->Trigger_Setup_Item->trigger();
    TriggerSettings s = w.trigger->settings();
    EXPECT_EQ(s.channel, 2);
    EXPECT_EQ(s.type, TriggerType::Level);
    EXPECT_EQ(s.level, 12.5);
    EXPECT_EQ(s.positionPercent, 90);
    EXPECT_EQ(s.hysteresis, 0.75);
    EXPECT_EQ(s.mode, TriggerMode::Off);  // the mode stays the menu's
    EXPECT_TRUE(w.trigger->Trigger_Level_Item->isChecked());
    EXPECT_TRUE(w.trigger->Trigger_Channel_Item[2]->isChecked());
    EXPECT_EQ(f->windowTitle(), "触发设置");

    // cancelled: nothing changes
    QTimer::singleShot(0, f, [f] {
        EXPECT_EQ(f->Level_Edit->value(), 12.5);  // opened on the current settings
        f->Level_Edit->setValue(-3);
        f->Cancel_Button->click();
    });
    w.trigger->Trigger_Setup_ItemClick();
    EXPECT_EQ(w.trigger->settings().level, 12.5);
}

TEST(TriggerControls, LevelLineAndTriggerPointArePainted)
{
    TriggerWindow w;
    w.setLeftAxis(-1, 2);
    w.state.live.setPointsPerPage(100);
    w.trigger->Trigger_Channel_Item[4]->trigger();  // CH5: cyan, a colour no drawn trace has here
    w.trigger->Trigger_Normal_Item->trigger();
    TriggerSettings s = w.trigger->settings();
    s.level = 1.5;  // above the square wave, clear of its traces
    w.trigger->applySettings(s);
    float v[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 300; ++i) {  // CH5 rises through 1.5 at 100
        v[4] = i >= 100 ? 2.0f : 1.0f;
        w.state.live.perFrameUpdate(v, 5);
    }
    w.form->refreshView();
    ASSERT_TRUE(w.state.live.horizontalHeld());
    w.state.live.setChannelOn(4, false);  // only the line and the mark are cyan now
    w.chart->requestRepaint();
    const QImage img = w.chart->grab().toImage();
    const QRect r = w.chart->plotRect();
    const int y = int(std::lround(w.chart->triggerLevelPixel()));
    const QRgb cyan = ChartWidget::traceColours()[4].rgb();
    int onLine = 0;
    for (int x = r.left() + 200; x < r.right(); ++x)
        for (int row = y - 1; row <= y + 1; ++row)  // the line's row, whichever way it rounds
            onLine += (img.pixel(x, row) & 0xFFFFFF) == (cyan & 0xFFFFFF);
    EXPECT_GT(onLine, (r.right() - r.left() - 200) / 3);  // dashed
    const int px = int(std::lround(w.chart->xToPixel(100)));
    EXPECT_EQ(img.pixel(px, r.top() + 2) & 0xFFFFFF, cyan & 0xFFFFFF);  // the mark over the trigger point
    EXPECT_NE(img.pixel(px + 40, r.top() + 2) & 0xFFFFFF, cyan & 0xFFFFFF);

    w.trigger->Trigger_Off_Item->trigger();  // line and mark go with the trigger
    const QImage off = w.chart->grab().toImage();
    int left = 0;
    for (int x = r.left(); x < r.right(); ++x)
        for (int row = r.top(); row <= y + 1; ++row)
            left += (off.pixel(x, row) & 0xFFFFFF) == (cyan & 0xFFFFFF);
    EXPECT_EQ(left, 0);
}
