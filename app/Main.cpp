/*
 * The frameless main window, made of a caption bar, the chart and a status bar. The constructor
 * builds the chart and hands it and the menu actions to helper panels for ports, display, axes,
 * measuring, triggering, band statistics and links, then lays them out, sizes the window to the
 * screen, and restores settings in FormCreate. Received bytes go through CommReceiveData into the
 * pipeline. Each arrival schedules a single-shot refresh paced by the chart's interval, and
 * refreshView repaints only when the live model's revision has changed. Closing closes the other
 * windows, saves settings unless closeWithoutSaving asked otherwise, closes the port and emits
 * closed.
 */
#include "app/Main.h"

#include "acquisition/MqttTools.h"
#include "app/My_Showmessage.h"
#include "app/WindowSet.h"
#include "app/Settings.h"
#include "display/ChartWidget.h"
#include "display/SevenSegment.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace wmx {

namespace {
// The designed client area below the caption bar; fitToScreen adds the caption height to it.
constexpr int kClientWidth = 1194, kClientHeight = 572;
}  // namespace

TForm1::TForm1(AppState& state, Platform& platform, QWidget* parent)
    : QWidget(parent), state_(state), platform_(platform), menus_(this)
{
    setObjectName("Form1");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    refreshTimer_ = new QTimer(this);
    // Single-shot, so scheduleRefresh alone decides when the next refresh comes.
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(ChartWidget::kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, &TForm1::refreshView);

    buildCaptionBar();
    Chart1 = new ChartWidget(state_.live, this);
    Chart1->setObjectName("Chart1");
    Chart1->installEventFilter(this);
    buildStatusBar();

    // Uses the platform's serial-port factory when one is given, and the built-in adapter
    // otherwise.
    ports_ = new PortPanel(state_, platform_.ports, platform_.messages,
                           platform_.makeSerialPort ? platform_.makeSerialPort() : createPortAdapter(), StatusBar);
    display_ = new DisplayControls(state_.live, Chart1,
                                   {menus_.Pause_All_Item, menus_.Hide_Digital_Num_Item, menus_.Hide_Grid_Item},
                                   CaptionTab2, StatusBar);
    axes_ = new AxisMenus(state_.live, Chart1,
                          {menus_.Auto_Dot_Dis_Item, menus_.Fixed_Dot_Dis_Item, menus_.Fixed_Dot_Dis_Item2, menus_.Dots_Item,
                           menus_.Auto_Range_UP_Item, menus_.Auto_Range_DN_Item, menus_.Man_Range_Item},
                          this);
    measure_ = new MeasureTools(Chart1,
                                {menus_.Horizontal_Axis_Cal_Item, menus_.Vertical_Axis_Cal_Item,
                                 menus_.Cross_Check_Axis_Item, menus_.Zoom_Scope_Item, menus_.Chart_Menu},
                                StatusBar);
    trigger_ = new TriggerControls(state_.live, Chart1, menus_.Trigger_Menu, this);
    bandStats_ = new BandStatsPanel(state_.live, Chart1, menus_.Trigger_Menu, this);
    links_ = new LinkTools(state_, *ports_, menus_.Link_Menu, platform_.messages, platform_.dialogs, this);
    links_->setTooltipTarget(display_->Rcv_Count_Label);
    links_->setSettings(platform_.settings);
    // The MQTT tools are parented to this window and kept alive by Qt; no pointer to them is
    // stored.
    new MqttTools(state_, *links_, menus_.Link_Menu, platform_.messages, platform_.settings, this);
    // the frame-rate readout runs while a raw capture is replayed too
    auto frameRate = [this] {
        // Runs while a port is open, a raw capture is being replayed, or playback is running.
        display_->setFrameRateTimerRunning(ports_->isOpen() || ports_->replaying() || state_.playbackRunning);
    };
    connect(ports_, &PortPanel::streamStarted, this, frameRate);
    connect(ports_, &PortPanel::replayFinished, this, frameRate);
    connect(ports_, &PortPanel::dataArrived, this, &TForm1::scheduleRefresh);
    connect(ports_, &PortPanel::portStateChanged, this, &TForm1::portStateChanged);
    connect(display_, &DisplayControls::changed, this, &TForm1::scheduleRefresh);

    auto* sb = new QHBoxLayout(StatusBar);
    sb->setContentsMargins(2, 0, 2, 0);
    sb->setSpacing(0);  // as the labels: the captions carry their own blanks
    for (QWidget* w : ports_->widgets())
        sb->addWidget(w);
    for (QWidget* w : std::initializer_list<QWidget*>{display_->Rcv_Count_Label, display_->Fps_Count_Label,
                                                      display_->Pause_All_Button, measure_->Current_X_data_Show,
                                                      measure_->Current_Y_data_Show, OnTop_Button, URLLabel2,
                                                      URLLabel1})
        sb->addWidget(w);
    // The stretch keeps the status widgets packed to the left.
    sb->addStretch(1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(CaptionBar);
    // The chart takes all the height that the caption and status bars leave.
    root->addWidget(Chart1, 1);
    root->addWidget(StatusBar);

    connect(menus_.Clear_Chart_Item, &QAction::triggered, this, &TForm1::Clear_Chart_ItemClick);
    connect(menus_.BLU_Support_Item, &QAction::triggered, this, &TForm1::BLU_Support_ItemClick);
    connect(menus_.Menu_Exit_Item, &QAction::triggered, this, &TForm1::Menu_Exit_ItemClick);
    connect(menus_.Full_Screen_Item, &QAction::triggered, this, &TForm1::Full_Screen_ItemClick);
    connect(menus_.Close_Form_Item, &QAction::triggered, this, &TForm1::Close_Form_ItemClick);
    connect(menus_.SYS_FullScreen_Item, &QAction::triggered, this, &TForm1::SYS_FullScreen_ItemClick);
    connect(menus_.SYS_Hide_Form_Item, &QAction::triggered, this, &TForm1::SYS_Hide_Form_ItemClick);
    connect(menus_.SYS_ShutDown_Item, &QAction::triggered, this, &TForm1::SYS_ShutDown_ItemClick);

    connect(menus_.SK_Disable_All, &QAction::triggered, this, &TForm1::SK_Disable_AllClick);
    qApp->installEventFilter(this);  // key preview: releases in any of this window's widgets

    fitToScreen();
    FormCreate();
}

TForm1::~TForm1() = default;  // the port panel closes the port; Qt deletes the other windows

void TForm1::fitToScreen()
{
    // The designed client area where it fits; on a smaller screen the chart gives up the difference
    // so that the caption buttons and the status bar stay reachable.
    const QScreen* s = screen();
    // With no screen, the fallback is the designed size plus 28 px for the caption bar.
    const QRect avail = s ? s->availableGeometry() : QRect(0, 0, kClientWidth, kClientHeight + 28);
    const int w = std::min(kClientWidth, avail.width());
    // On an available area of 1366 × 728 with a 28 px caption, the size is 1194 × 600; on 1024 ×
    // 600 it becomes 1024 × 600. normalSize_ keeps the result for leaving full screen.
    const int h = std::min(kClientHeight + CaptionBar->height(), avail.height());
    setFixedSize(w, h);
    normalSize_ = QSize(w, h);
}

void TForm1::FormCreate()
{
    LiveModel& m = state_.live;
    // Counters start at zero, and the frame-rate timer stays off until a port opens.
    m.resetFrameCount();
    m.resetFrameRate();
    display_->setFrameRateTimerRunning(false);
    setWindowTitle(QStringLiteral("Wavemonix 串口示波器"));
    CaptionTitle->setText(windowTitle());
    setDefaultLinks(state_.feed);
    // These defaults apply first; loadSettings may override them afterwards.
    axes_->Auto_Dot_Dis_ItemClick();
    axes_->Dots_ItemClick(kDefaultPointsPerPage);
    menus_.Auto_Range_UP_Item->setChecked(true);
    // A failed load leaves the defaults in place, and the remaining steps still run.
    loadSettings();
    ports_->rememberAddress(state_.portName);  // a network address used last comes back
    ports_->Scan_Prt();
    if (state_.portCount >= 1 || isNetAddress(state_.portName))  // two or more ports: prefer the stored one
        ports_->selectPortByName(state_.portName);
    for (int k = 0; k < kChannels; ++k)
        display_->setChannel(k, (state_.channelMask >> k) & 1u);
    display_->Clear_Chart_ItemClick();
    Chart1->setTitleText(QString());
    Chart1->setAnnotation(false);
    refreshView();
}

void TForm1::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!placed_) {  // centred on the screen the first time it is shown
        placed_ = true;
        if (const QScreen* s = screen()) {
            QRect r = frameGeometry();
            r.moveCenter(s->availableGeometry().center());
            move(r.topLeft());
        }
    }
    // The readouts are repositioned on every showing, because the size may have changed while the
    // window was hidden.
    display_->placeReadouts();
    if (!firstStartChecked_) {
        firstStartChecked_ = true;
        // after the window is up: quitting before the event loop runs would be lost
        QTimer::singleShot(0, this, &TForm1::runFirstStart);
    }
}

void TForm1::loadSettings()
{
    if (!platform_.settings)
        return;
    LoadedSettings ls;
    // On failure the message is shown and startupFailed_ is set, which keeps saveSettings from
    // writing later.
    if (!wmx::loadSettings(*platform_.settings, ls)) {
        if (platform_.messages)
            platform_.messages->showMessageBox(QStringLiteral("Wavemonix 因无法建立必要的配置信息而无法正常启动！\r\n"
                                                              "请尝试以管理员身份运行Wavemonix"));
        startupFailed_ = true;
        return;
    }
    state_.portName = ls.portName;
    // A negative index keeps the combo box's current baud rate.
    if (ls.baudIndex >= 0)
        ports_->Baud_ComboBox->setCurrentIndex(ls.baudIndex);
    state_.launchCount = ls.launchCount;
    state_.feed.FeedStatus = int(ls.feedStatus);
    // Only modes 0 to 2 are accepted; anything else keeps the default.
    if (ls.horizontalMode >= 0 && ls.horizontalMode <= 2)
        axes_->setHorizontalMode(HorizontalMode(ls.horizontalMode));
    // A value of zero keeps the default points per page.
    if (ls.pointsPerPage)
        axes_->Dots_ItemClick(ls.pointsPerPage);
    menus_.BLU_Support_Item->setChecked(ls.bluetooth);
    // setChecked does not trigger the action, so the handler is called here to give the decoder
    // the restored mode.
    BLU_Support_ItemClick();
    // Stored here and applied to the channels later in FormCreate.
    state_.channelMask = ls.channelMask;
    links_->setAutoReconnect(ls.autoReconnect);
}

void TForm1::saveSettings()
{
    if (!platform_.settings || startupFailed_)
        return;
    SettingsToSave s;
    s.baudIndex = ports_->Baud_ComboBox->currentIndex();
    s.portEntry = ports_->Chose_COM_Port_BOX->currentText();
    s.feedStatus = std::uint32_t(state_.feed.FeedStatus);
    s.bluetooth = menus_.BLU_Support_Item->isChecked();
    s.horizontalMode = int(axes_->checkedHorizontalMode());
    s.pointsPerPage = axes_->checkedPointsPerPage();
    s.channelMask = 0;
    // Built from the live model's channels: with channels 0 and 2 on, the mask is 0b101 = 5.
    for (int k = 0; k < kChannels; ++k)
        if (state_.live.channelOn(k))
            s.channelMask |= 1u << k;
    s.autoReconnect = ports_->autoReconnect();
    wmx::saveSettings(*platform_.settings, s);
}

void TForm1::closeWithoutSaving()
{
    // Clearing the flag first makes closeEvent skip the save.
    saveOnClose_ = false;
    close();
}

void TForm1::closeEvent(QCloseEvent* e)
{
    // Settings are saved while the port widgets still hold their selection, and only then is the
    // port closed.
    state_.playbackRunning = false;
    closeWindows();
    if (saveOnClose_)
        saveSettings();
    ports_->closePort();
    emit closed();
    e->accept();
}

bool TForm1::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyRelease) {
        auto* w = qobject_cast<QWidget*>(o);
        // Only key releases from widgets in this window are handled, and none while a modal dialog
        // is up. The event is ignored first, so it is consumed only if FormKeyUp accepts it.
        if (w && w->window() == this && !QApplication::activeModalWidget()) {
            auto* ke = static_cast<QKeyEvent*>(e);
            ke->ignore();
            FormKeyUp(ke);
            return ke->isAccepted();  // a key that ran its command goes no further
        }
        return QWidget::eventFilter(o, e);
    }
    if (o == CaptionBar) {  // drag the frameless window by its caption bar
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) {
                dragging_ = true;
                // The offset between the cursor and the frame's corner is kept during the drag.
                // Pressing at (500, 300) with the frame at (400, 280) gives (100, 20), and moving
                // the cursor to (600, 350) puts the frame at (500, 330).
                dragOffset_ = me->globalPosition().toPoint() - frameGeometry().topLeft();
            }
        } else if (e->type() == QEvent::MouseMove && dragging_) {
            move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - dragOffset_);
        } else if (e->type() == QEvent::MouseButtonRelease) {
            dragging_ = false;
        }
    } else if (o == Chart1 && e->type() == QEvent::Resize) {
        // The readouts follow every resize of the chart.
        display_->placeReadouts();
    }
    return QWidget::eventFilter(o, e);
}

// ---- receive path -------------------------------------------------------------------------

void TForm1::CommReceiveData(const std::uint8_t* Buffer, std::uint16_t BufferLength)
{
    // The bytes go through the pipeline now, and the screen catches up on the next paced refresh.
    state_.pipeline.feed(Buffer, BufferLength);
    scheduleRefresh();
}

void TForm1::SNMP_Playback(const std::array<float, kChannels>& column)
{
    // The playback column goes straight into the live model, without passing through the decoder.
    state_.live.playbackUpdate(column);
    scheduleRefresh();
}

void TForm1::BLU_Support_ItemClick()
{
    // The check mark is the mode; QAction has already toggled it.
    state_.pipeline.decoder().setMode(menus_.BLU_Support_Item->isChecked() ? FrameDecoder::Mode::Bluetooth
                                                                          : FrameDecoder::Mode::Normal);
}

void TForm1::portStateChanged(bool open)
{
    // Playback keeps the frame-rate timer running even after the port closes.
    display_->setFrameRateTimerRunning(open || state_.playbackRunning);
}

// ---- window commands ----------------------------------------------------------------------

void TForm1::Full_Screen_ItemClick()
{
    QAction* a = menus_.Full_Screen_Item;
    // Our own mark as well as the window state: some platforms report the state late or drop it.
    const bool normal = !fullScreen_ && !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    fullScreen_ = normal;
    if (normal) {
        // The position is saved for the way back. The size is unlocked because a fixed size would
        // block maximizing, and the status bar is hidden while in full screen.
        normalPos_ = pos();
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        StatusBar->hide();
        showMaximized();
        a->setText(QStringLiteral("退出全屏"));
    } else {
        showNormal();
        StatusBar->show();
        // Restores the fixed size and the saved position.
        setFixedSize(normalSize_);
        move(normalPos_);
        a->setText(QStringLiteral("全屏显示"));
    }
}

void TForm1::OnTop_ButtonClick()
{
    const bool wasVisible = isVisible();
    // Changing a window flag hides a visible window, so it is shown again.
    setWindowFlag(Qt::WindowStaysOnTopHint, OnTop_Button->isChecked());
    if (wasVisible)
        show();
}

// ---- refresh ------------------------------------------------------------------------------

void TForm1::scheduleRefresh()
{
    // While a refresh is pending, further data add nothing, so there is at most one refresh per
    // interval.
    if (refreshTimer_->isActive())
        return;
    // Readouts and counters at the chart's pace, counted from the last refresh: data that arrive
    // late in an interval (the reader hands them over in batches) must not stretch it.
    const int interval = Chart1->refreshInterval();
    // With an interval of 40 ms and the last refresh 25 ms ago, the timer is set to 15 ms; after
    // 60 ms it is set to 0. Before the first refresh, since equals the interval, so the timer
    // fires at once.
    const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : interval;
    refreshTimer_->start(int(std::max<qint64>(0, interval - since)));
}

void TForm1::refreshView()
{
    // No new data means no repaint.
    if (state_.live.revision() == shownRevision_)
        return;
    shownRevision_ = state_.live.revision();
    // The stopwatch restarts here, and scheduleRefresh measures the next wait from this point.
    sinceRefresh_.start();
    display_->refresh();
    // Already paced; on a clock of its own the plot would be painted and sent to the screen
    // apart from the readouts, twice the paints for the same pictures.
    Chart1->repaintNow();
}

}  // namespace wmx
