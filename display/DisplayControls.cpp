/*
 * Builds the display controls around the chart: one seven-segment readout per channel on the chart
 * itself, plus a receive counter, an FPS counter and a pause button in the status bar. Clicks,
 * double clicks and menu actions become calls on the shared LiveModel, with a chart repaint or
 * margin change where the picture depends on them. refresh() pushes the model's frame count and
 * readout values into the widgets. Two timers on one ThreadTimers drive the FPS text and the
 * hiding of the caption notice.
 */
#include "display/DisplayControls.h"

#include "display/ChartWidget.h"
#include "display/SevenSegment.h"
#include "display/ThreadTimers.h"

#include <QAction>
#include <QPushButton>

#include <algorithm>

namespace wmx {

namespace {
// The designed readout size; placeReadouts keeps the width and uses the height as an upper bound.
constexpr int kReadoutWidth = 194, kReadoutHeight = 55;
// The chart's right margin: readouts sit 205 pixels in from the chart's right edge and are 194
// wide, so 215 leaves them clear of the plot.
constexpr int kMarginWithReadouts = 215, kMarginWithout = 15;
}  // namespace

DisplayControls::DisplayControls(LiveModel& model, ChartWidget* chart, const DisplayActions& menus, QLabel* notice,
                                 QWidget* statusBar)
    : QObject(statusBar), model_(model), chart_(chart), menus_(menus), notice_(notice)
{
    for (int k = 0; k < kChannels; ++k) {
        // CH4's readout is magenta: its trace colour is too close to CH1's red on the dark panel
        const QColor colour = k == 3 ? QColor(0xFF00FF) : QColor::fromRgb(kChannelColours[std::size_t(k)]);
        auto* s = new SevenSegment(colour, chart);
        s->setObjectName(QStringLiteral("CH%1_Data").arg(k + 1));
        s->resize(kReadoutWidth, kReadoutHeight);
        CH_Data[std::size_t(k)] = s;
        // k is captured by value; the slot passes the 1-based channel number, and CH_DataClick
        // takes one off again.
        connect(s, &SevenSegment::clicked, this, [this, k] { CH_DataClick(k + 1); });
    }
    // The prefix must match the one in every later setText, or isCount rejects the text and the
    // label falls back to the plain, slower drawing.
    Rcv_Count_Label = new CountLabel(QStringLiteral(" R："), statusBar);
    Fps_Count_Label = new ClickLabel(QStringLiteral(" FPS：0"), statusBar);
    // Fixed sizes, wide enough for the largest numbers: a new count repaints the label, it never
    // lays out the status bar again (the toolkit skips that only when width and height are fixed).
    const QFontMetrics fm = Rcv_Count_Label->fontMetrics();
    // Both widths are measured with the receive label's font; the most negative int is the widest
    // count text, plus 6 pixels of slack, with a floor of 90 or 80 pixels.
    Rcv_Count_Label->setFixedSize(std::max(90, fm.horizontalAdvance(QStringLiteral(" R：-2147483648")) + 6),
                                  Rcv_Count_Label->sizeHint().height());
    Fps_Count_Label->setFixedSize(std::max(80, fm.horizontalAdvance(QStringLiteral(" FPS：-2147483648")) + 6),
                                  Fps_Count_Label->sizeHint().height());
    Pause_All_Button = new QPushButton(QStringLiteral("暂停更新"), statusBar);
    Pause_All_Button->setObjectName("Pause_All_Button");
    Pause_All_Button->setCheckable(true);
    // A paused display must be obvious at a glance, not a slightly sunken button.
    Pause_All_Button->setStyleSheet(
        "#Pause_All_Button:checked{background:#d9342b;color:white;font-weight:bold;border:1px solid #8a1c16;}");

    // Intervals are set here, but neither timer starts until setFrameRateTimerRunning or
    // showCaptionNotice does so.
    Timerx = new ThreadTimers(this);
    Timerx->setInterval(kFrameRateTimer, 1000);
    Timerx->setInterval(kNoticeTimer, 2000);
    connect(Timerx, &ThreadTimers::timeout, this, [this](int id) {
        if (id == kFrameRateTimer)
            TimerxTimer1();
        else if (id == kNoticeTimer)
            TimerxTimer3();
    });

    connect(Pause_All_Button, &QPushButton::clicked, this, &DisplayControls::Pause_All_ButtonClick);
    connect(Rcv_Count_Label, &ClickLabel::doubleClicked, this, &DisplayControls::Rcv_Count_LabelDblClick);
    connect(Fps_Count_Label, &ClickLabel::doubleClicked, this, &DisplayControls::Fps_Count_LabelDblClick);
    connect(menus_.Pause_All_Item, &QAction::triggered, this, &DisplayControls::Pause_All_ItemClick);
    connect(menus_.Hide_Digital_Num_Item, &QAction::triggered, this, &DisplayControls::Hide_Digital_Num_ItemClick);
    connect(menus_.Hide_Grid_Item, &QAction::triggered, this, &DisplayControls::Hide_Grid_ItemClick);
}

void DisplayControls::Pause_All_ButtonClick()
{
    // The button alone: the menu's check mark is left as it is.
    model_.setPaused(Pause_All_Button->isChecked());
}

void DisplayControls::Pause_All_ItemClick()
{
    // The button's state, not the menu's, decides the new state; setPaused then brings both into
    // line with the model.
    setPaused(!Pause_All_Button->isChecked());
}

void DisplayControls::setPaused(bool paused)
{
    Pause_All_Button->setChecked(paused);
    menus_.Pause_All_Item->setChecked(paused);
    model_.setPaused(paused);
}

// Zeroes the model, both counters and every readout, then signals the change to listeners.
void DisplayControls::Clear_Chart_ItemClick()
{
    model_.clearChart();
    Fps_Count_Label->setText(QStringLiteral(" FPS：0"));
    Rcv_Count_Label->setText(QStringLiteral(" R：0"));
    for (SevenSegment* s : CH_Data)
        s->setValue(0);
    emit changed();
}

// index is 0-based, and the readout's power follows the model's channel flag.
void DisplayControls::setChannel(int index, bool on)
{
    model_.setChannelOn(index, on);
    CH_Data[std::size_t(index)]->setPowered(on);
    chart_->requestRepaint();
}

void DisplayControls::CH_DataClick(int channel)
{
    const int k = channel - 1;
    setChannel(k, !CH_Data[std::size_t(k)]->powered());
}

void DisplayControls::Turn_ON_All_Display()
{
    for (int k = 0; k < kChannels; ++k)
        setChannel(k, true);
    // The all-off flag is set only after every channel has been switched one by one.
    model_.setAllChannelsOff(false);
}

void DisplayControls::Shutdown_All_Display()
{
    for (int k = 0; k < kChannels; ++k)
        setChannel(k, false);
    model_.setAllChannelsOff(true);
}

void DisplayControls::Hide_Digital_Num_ItemClick()
{
    // Read after the action has toggled, so the check mark already shows the new state.
    const bool hide = menus_.Hide_Digital_Num_Item->isChecked();
    for (SevenSegment* s : CH_Data)
        s->setVisible(!hide);
    model_.setReadoutsHidden(hide);
    chart_->setRightMargin(hide ? kMarginWithout : kMarginWithReadouts);
}

void DisplayControls::Hide_Grid_ItemClick()
{
    model_.setGridVisible(!menus_.Hide_Grid_Item->isChecked());
    chart_->requestRepaint();
}

void DisplayControls::Rcv_Count_LabelDblClick()
{
    model_.resetFrameCount();
    Rcv_Count_Label->setText(QStringLiteral(" R：0"));
}

void DisplayControls::Fps_Count_LabelDblClick()
{
    model_.resetFrameRate();
    Fps_Count_Label->setText(QStringLiteral(" FPS：0"));
}

void DisplayControls::TimerxTimer1()
{
    Fps_Count_Label->setText(QStringLiteral(" FPS：%1").arg(model_.takeFrameRate()));
}

void DisplayControls::TimerxTimer3()
{
    // Stopping here makes the notice timer fire once per showing.
    Timerx->stop(kNoticeTimer);
    notice_->hide();
}

void DisplayControls::showCaptionNotice(const QString& text)
{
    notice_->setText(text);
    notice_->show();
    // Stopping first restarts the two-second countdown, so a notice shown while another is up gets
    // its full time.
    Timerx->stop(kNoticeTimer);
    Timerx->start(kNoticeTimer);
}

void DisplayControls::setFrameRateTimerRunning(bool on)
{
    if (on)
        Timerx->start(kFrameRateTimer);
    else
        Timerx->stop(kFrameRateTimer);
}

void DisplayControls::refresh()
{
    Rcv_Count_Label->setText(QStringLiteral(" R：%1").arg(model_.frameCount()));
    // Hidden readouts are not updated; they show stale values until shown again and refreshed.
    if (!model_.readoutsHidden())
        for (int k = 0; k < kChannels; ++k)
            CH_Data[std::size_t(k)]->setValue(model_.readoutValues()[std::size_t(k)]);
}

void DisplayControls::placeReadouts()
{
    // The readouts sit in the chart's right margin, stacked in channel order; on a screen too
    // small for the designed chart they shrink so all ten stay visible.
    const int h = std::max(12, std::min(kReadoutHeight, chart_->height() / kChannels));
    for (int k = 0; k < kChannels; ++k) {
        CH_Data[std::size_t(k)]->resize(kReadoutWidth, h);
        CH_Data[std::size_t(k)]->move(chart_->width() - 205, k * h);
    }
}

}  // namespace wmx
