#pragma once
// Pause, clear, channel switches, readouts, grid, the " R：" and " FPS：" counters and the thread
// timers behind them. Owns the readouts and counter widgets; writes the live model only through
// its methods.
#include "display/LiveModel.h"

#include <QLabel>
#include <QObject>

#include <array>
#include <memory>

class QAction;
class QPushButton;

namespace wmx {

class ChartWidget;
class SevenSegment;
class ThreadTimers;
struct MainMenus;

// A label that reports double clicks (the counters reset on them).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { emit doubleClicked(); }
};

// The receive counter: a fixed prefix and a count that changes on every refresh. Laying the whole
// text out again (shaping it, its full-width colon from a fallback font) cost more than drawing
// it, so the prefix and the digits are laid out once and drawn as glyphs. The quick way is checked
// against the plain way once per font, size, palette and style (a sample with every digit drawn
// both ways); on any difference, or for any other text, the label draws the plain way.
class CountLabel : public ClickLabel {
    Q_OBJECT
public:
    CountLabel(const QString& prefix, QWidget* parent);
    bool drawsQuickly();  // the quick way passed its check (a test's question)

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Glyphs;
    void prepare();
    QRect textRect() const;
    int textFlags() const;
    QImage sampleImage() const;
    void drawPlain(QPainter& p, const QString& text) const;
    bool drawQuick(QPainter& p, const QString& text) const;

    QString prefix_;
    std::shared_ptr<const Glyphs> glyphs_;  // null: the plain way
    bool prepared_ = false;
};

class DisplayControls : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameRateTimer = 1;
    static constexpr int kNoticeTimer = 3;

    DisplayControls(LiveModel& model, ChartWidget* chart, MainMenus& menus, QLabel* notice, QWidget* statusBar);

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
    MainMenus& menus_;
    QLabel* notice_;
    ThreadTimers* Timerx;
};

}  // namespace wmx
