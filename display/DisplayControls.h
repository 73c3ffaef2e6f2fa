#pragma once
// Pause, clear, channel switches, readouts, grid, the " R：" and " FPS：" counters and the thread
// timers behind them. Owns the readouts and counter widgets; writes the live model only through
// its methods.
#include "display/CountLabel.h"
#include "display/LiveModel.h"

#include <QObject>

#include <array>

class QAction;
class QPushButton;

namespace wmx {

class ChartWidget;
class SevenSegment;
class ThreadTimers;

// The main menu's items this part drives; the application's menus hand them over.
struct DisplayActions {
    QAction* Pause_All_Item;
    QAction* Hide_Digital_Num_Item;
    QAction* Hide_Grid_Item;
};

class DisplayControls : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameRateTimer = 1;
    static constexpr int kNoticeTimer = 3;

    DisplayControls(LiveModel& model, ChartWidget* chart, const DisplayActions& menus, QLabel* notice, QWidget* statusBar);

    void Pause_All_ButtonClick();
    void Pause_All_ItemClick();
    void Clear_Chart_ItemClick();
    void CH_DataClick(int channel);  // CH1_DataClick ... CH10_DataClick, channel from 1
    void Turn_ON_All_Display();
    void Shutdown_All_Display();
    void Hide_Digital_Num_ItemClick();
    void Hide_Grid_ItemClick();
    void Rcv_Count_LabelDblClick();
    void Fps_Count_LabelDblClick();
    void TimerxTimer1();
    void TimerxTimer3();
    void showCaptionNotice(const QString& text);

    void setChannel(int index, bool on);  // index from 0
    void setPaused(bool paused);          // button, menu mark and model together
    // The frame-rate readout runs while frames can arrive (port open or playback).
    void setFrameRateTimerRunning(bool on);
    // Copies the model's counters and readout values into the widgets.
    void refresh();
    void placeReadouts();

    ThreadTimers* timers() const { return Timerx; }

    std::array<SevenSegment*, kChannels> CH_Data{};
    CountLabel* Rcv_Count_Label;
    ClickLabel* Fps_Count_Label;
    QPushButton* Pause_All_Button;

signals:
    void changed();  // something to repaint

private:
    LiveModel& model_;
    ChartWidget* chart_;
    DisplayActions menus_;
    QLabel* notice_;
    ThreadTimers* Timerx;
};

}  // namespace wmx
