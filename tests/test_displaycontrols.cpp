/*
 * Drives a TestWindow through its form, menus and shared live state to check the display controls:
 * pausing, clearing the chart in each horizontal mode, channel switches, counters, readouts, grid,
 * a worker-timer notice and the manual vertical-range dialog. Each test builds a fresh window,
 * pushes frames into it with frames(n) or CommReceiveData, and then reads the result back from the
 * widgets and from state.live.
 */
#include "FakePlatform.h"
#include "FrameBytes.h"
#include "app/Main.h"
#include "display/ChartWidget.h"
#include "display/Manual_Display_Range.h"
#include "display/SevenSegment.h"
#include "display/ThreadTimers.h"

#include <QAction>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

using Window = TestWindow;

TEST(DisplayControls, PauseByButtonAndByMenu)
{
    Window w;
    w.form->display().Pause_All_Button->click();  // button path: no check mark on the menu item
    w.frames(5);
    // While paused by the button, incoming frames are dropped, so the count stays at 0 after five
    // frames.
    EXPECT_EQ(w.state.live.frameCount(), 0);
    EXPECT_FALSE(w.form->menus().Pause_All_Item->isChecked());
    w.form->menus().Pause_All_Item->trigger();  // releases the pause, item stays unchecked
    EXPECT_FALSE(w.form->display().Pause_All_Button->isChecked());
    EXPECT_FALSE(w.form->menus().Pause_All_Item->isChecked());
    w.frames(5);
    // Once the pause is released, all five new frames are counted.
    EXPECT_EQ(w.state.live.frameCount(), 5);
    w.form->Pause_All_ItemClick();  // menu path checks the item
    EXPECT_TRUE(w.form->display().Pause_All_Button->isChecked());
    EXPECT_TRUE(w.form->menus().Pause_All_Item->isChecked());
}

// Clearing resets both counters and the traces in every mode. In the default mode the bottom axis
// returns to automatic, while each fixed-dot mode pins it to 0..0 instead.
TEST(DisplayControls, ClearInEachHorizontalMode)
{
    Window w;
    w.frames(20);
    w.form->menus().Clear_Chart_Item->trigger();
    EXPECT_TRUE(w.state.live.bottomAxis().automatic);
    EXPECT_EQ(w.form->display().Rcv_Count_Label->text(), " R：0");
    EXPECT_EQ(w.form->display().Fps_Count_Label->text(), " FPS：0");
    EXPECT_EQ(w.state.live.traces()[0].size(), 0u);
    // Both fixed-dot modes are checked in turn on the same window, each after another 20 frames.
    for (QAction* mode : {w.form->menus().Fixed_Dot_Dis_Item, w.form->menus().Fixed_Dot_Dis_Item2}) {
        mode->trigger();
        w.frames(20);
        w.form->Clear_Chart_ItemClick();
        // Streaming the mode's text names the mode that failed.
        EXPECT_FALSE(w.state.live.bottomAxis().automatic) << mode->text().toStdString();
        EXPECT_EQ(w.state.live.bottomAxis().minimum(), 0) << mode->text().toStdString();
        EXPECT_EQ(w.state.live.bottomAxis().maximum(), 0) << mode->text().toStdString();
        EXPECT_EQ(w.form->readout(1)->text(), "0.000");
    }
}

// CH_DataClick takes a one-based channel while channelOn is zero-based, so clicking 2 toggles
// index 1. Readout 3 starts powered and readout 4 does not.
TEST(DisplayControls, ChannelSwitches)
{
    Window w;
    EXPECT_TRUE(w.form->readout(3)->powered());
    EXPECT_FALSE(w.form->readout(4)->powered());
    w.form->CH_DataClick(2);  // off, keeps receiving
    w.frames(50);
    EXPECT_FALSE(w.state.live.channelOn(1));
    // A channel that is switched off still records its trace: 50 frames give 50 samples.
    EXPECT_EQ(w.state.live.traces()[1].size(), 50u);
    w.form->CH_DataClick(2);
    EXPECT_TRUE(w.state.live.channelOn(1));

    w.form->CH_DataClick(3);  // CH3 off alone, AllChannelsOff still false: all go off
    EXPECT_FALSE(w.state.live.allChannelsOff());
    w.form->Shutdown_All_Display();
    for (int k = 0; k < 10; ++k)
        EXPECT_FALSE(w.state.live.channelOn(std::size_t(k)));
    EXPECT_TRUE(w.state.live.allChannelsOff());
    // Turning everything back on powers all ten readouts, numbered 1 to 10, and clears the all-off
    // flag.
    w.form->Turn_ON_All_Display();
    for (int k = 1; k <= 10; ++k)
        EXPECT_TRUE(w.form->readout(k)->powered());
    EXPECT_FALSE(w.state.live.allChannelsOff());
}

TEST(DisplayControls, CountersReadoutsAndGrid)
{
    Window w;
    w.frames(30);
    // Double-clicking the receive label resets only the counter; the next frame counts from 1
    // again.
    w.form->Rcv_Count_LabelDblClick();
    EXPECT_EQ(w.form->display().Rcv_Count_Label->text(), " R：0");
    EXPECT_EQ(w.state.live.traces()[0].size(), 30u);  // traces stay
    w.frames(1);
    EXPECT_EQ(w.form->display().Rcv_Count_Label->text(), " R：1");

    // Each tick shows the frames seen since the previous tick, 30 + 1 = 31, and then 0 when no
    // frame arrived in between.
    w.form->TimerxTimer1();
    EXPECT_EQ(w.form->display().Fps_Count_Label->text(), " FPS：31");
    w.form->TimerxTimer1();
    EXPECT_EQ(w.form->display().Fps_Count_Label->text(), " FPS：0");

    const int before = w.form->chart()->plotRect().width();
    // Hiding the readouts gives their 200 pixels of width to the plot, and showing them again
    // takes the width back.
    w.form->menus().Hide_Digital_Num_Item->trigger();
    EXPECT_EQ(w.form->chart()->plotRect().width(), before + 200);
    EXPECT_TRUE(w.form->readout(1)->isHidden());
    Bytes f = frame({77.0f});
    w.form->CommReceiveData(f.data(), std::uint16_t(f.size()));
    EXPECT_EQ(w.state.live.channelValues()[0], 77.0f);
    EXPECT_EQ(w.state.live.readoutValues()[0], 0.0f);  // not written while hidden
    w.form->menus().Hide_Digital_Num_Item->trigger();
    EXPECT_EQ(w.form->chart()->plotRect().width(), before);

    w.form->menus().Hide_Grid_Item->trigger();
    EXPECT_FALSE(w.state.live.leftAxis().gridVisible);
    EXPECT_TRUE(w.form->menus().Hide_Grid_Item->isChecked());
}

TEST(DisplayControls, ThreadTimerDeliversOnUiThreadAndHidesNotice)
{
    Window w;
    // Timer slot 3 is set to 50 ms. It hides the caption notice and then stops itself, which the
    // isRunning(3) check confirms.
    w.form->display().timers()->setInterval(3, 50);
    w.form->showCaptionNotice("已保存");
    EXPECT_FALSE(w.form->CaptionTab2->isHidden());
    QElapsedTimer t;
    t.start();
    // Events are pumped for up to 3 s, so the timer's delivery on the UI thread can actually run.
    while (!w.form->CaptionTab2->isHidden() && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(w.form->CaptionTab2->isHidden());
    EXPECT_FALSE(w.form->display().timers()->isRunning(3));
}

TEST(VerticalRange, ManualDialog)
{
    Window w;
    TManual_Set_Display_Range_Form* d = w.form->axes().rangeForm();
    // 5 / 5 is refused: both edits become 0 and the dialog stays; then 10 / -10 with "颠倒"
    QTimer::singleShot(0, d, [d] {
        // Setting the maximum mirrors it into the minimum, so 3.5 gives -3.5.
        d->Max_Range_Edit->setValue(3.5);
        EXPECT_DOUBLE_EQ(d->Min_Range_Edit->value(), -3.5);
        d->Max_Range_Edit->setValue(5);
        d->Min_Range_Edit->setValue(5);
        d->OK_Button->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->Max_Range_Edit->value(), 0);
        EXPECT_EQ(d->Min_Range_Edit->value(), 0);
        static_cast<QDialog*>(d)->reject();  // Esc does not leave it
        EXPECT_TRUE(d->isVisible());
        d->Max_Range_Edit->setValue(10);
        d->Inverted_Button->setChecked(true);
        d->OK_Button->click();
    });
    // Frames arrive before the dialog opens, which shows that the manual range replaces any
    // automatic range already in place.
    w.frames(3);
    w.form->menus().Man_Range_Item->trigger();
    EXPECT_TRUE(w.form->menus().Man_Range_Item->isChecked());
    EXPECT_FALSE(w.form->menus().Auto_Range_UP_Item->isChecked());
    EXPECT_FALSE(w.state.live.leftAxis().automatic);
    EXPECT_TRUE(w.state.live.leftAxis().inverted);
    EXPECT_EQ(w.state.live.leftAxis().minimum(), -10);
    EXPECT_EQ(w.state.live.leftAxis().maximum(), 10);
    w.frames(3);  // frames do not touch it
    EXPECT_EQ(w.state.live.leftAxis().maximum(), 10);

    // reopening shows the previous values; a range below the old one applies too
    QTimer::singleShot(0, d, [d] {
        EXPECT_EQ(d->Max_Range_Edit->value(), 10);
        EXPECT_TRUE(d->Inverted_Button->isChecked());
        // A range of -30..-20, entirely below the previous -10..10, is also accepted.
        d->Max_Range_Edit->setValue(-20);
        d->Min_Range_Edit->setValue(-30);
        d->Inverted_Button->setChecked(false);
        d->OK_Button->click();
    });
    w.form->Man_Range_ItemClick();
    EXPECT_EQ(w.state.live.leftAxis().minimum(), -30);
    EXPECT_EQ(w.state.live.leftAxis().maximum(), -20);

    // Auto range up clears the inversion and unchecks the manual item, and auto range down sets
    // the inversion again.
    w.form->menus().Auto_Range_UP_Item->trigger();
    EXPECT_TRUE(w.state.live.leftAxis().automatic);
    EXPECT_FALSE(w.state.live.leftAxis().inverted);
    EXPECT_FALSE(w.form->menus().Man_Range_Item->isChecked());
    w.form->menus().Auto_Range_DN_Item->trigger();
    EXPECT_TRUE(w.state.live.leftAxis().inverted);
    EXPECT_TRUE(w.form->menus().Auto_Range_DN_Item->isChecked());
}
