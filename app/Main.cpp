#include "app/Main.h"

#include "app/My_Showmessage.h"
#include "app/Settings.h"
#include "display/ChartWidget.h"
#include "display/Manual_Display_Range.h"
#include "display/SevenSegment.h"
#include "display/ThreadTimers.h"

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cstring>

namespace wmx {

namespace {
constexpr int kFrameRateTimer = 1;
constexpr int kNoticeTimer = 3;
constexpr int kRefreshMs = 16;
}  // namespace

TForm1::TForm1(AppState& state, Platform& platform, QWidget* parent)
    : QWidget(parent), state_(state), platform_(platform)
{
    Timerx = new ThreadTimers(this);
    Timerx->setInterval(kFrameRateTimer, 1000);
    Timerx->setInterval(kNoticeTimer, 2000);
    connect(Timerx, &ThreadTimers::timeout, this, [this](int id) {
        if (id == kFrameRateTimer)
            TimerxTimer1();
        else if (id == kNoticeTimer)
            TimerxTimer3();
    });
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, &TForm1::refreshView);

    Comm = platform_.makeSerialPort ? platform_.makeSerialPort() : createSystemSerialPort();
    connect(Comm.get(), &SerialPort::chunksReady, this, &TForm1::drainPort, Qt::QueuedConnection);
    connect(Comm.get(), &SerialPort::failed, this, &TForm1::portFailed, Qt::QueuedConnection);

    buildWindow();
    rangeForm_ = new TManual_Set_Display_Range_Form(state_.live.leftAxis(), this);
    FormCreate();
}

TForm1::~TForm1()
{
    if (Comm)
        Comm->close();
}

QAction* TForm1::action(const char* name) const
{
    return findChild<QAction*>(QString::fromLatin1(name));
}

QMenu* TForm1::menu(const char* name) const
{
    return findChild<QMenu*>(QString::fromLatin1(name));
}

void TForm1::FormCreate()
{
    state_.live.resetFrameCount();
    state_.live.resetFrameRate();
    Timerx->stop(kFrameRateTimer);
    setWindowTitle(QStringLiteral("Wavemonix 串口示波器"));
    findChild<QLabel*>("CaptionTitle")->setText(windowTitle());
    Auto_Dot_Dis_ItemClick();
    Dots_ItemClick(100);
    action("Auto_Range_UP_Item")->setChecked(true);
    loadSettings();
    Scan_Prt();
    if (state_.portCount >= 1)  // two or more ports: prefer the stored one
        for (int i = 0; i < Chose_COM_Port_BOX->count(); ++i)
            if (Chose_COM_Port_BOX->itemText(i) == state_.portName) {
                Chose_COM_Port_BOX->setCurrentIndex(i);
                break;
            }
    for (int k = 0; k < kChannels; ++k)
        setChannel(k, (state_.channelMask >> k) & 1u);
    Clear_Chart_ItemClick();
    connect(Chart1, &ChartWidget::bandResized, this,
            [this](int which) { which == 0 ? Horizontal_Line_Change() : Vertical_Line_Change(); });
    connect(Chart1, &ChartWidget::mouseDown, this, &TForm1::Chart1MouseDown);
    connect(Chart1, &ChartWidget::mouseMove, this, &TForm1::Chart1MouseMove);
    connect(Chart1, &ChartWidget::mouseUp, this, &TForm1::Chart1MouseUp);
    Chart1->setTitleText(QString());
    Chart1->setAnnotation(false);
    refreshView();
}

void TForm1::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The readouts sit in the chart's right margin, stacked in channel order.
    for (int k = 0; k < kChannels; ++k)
        CH_Data[std::size_t(k)]->move(Chart1->width() - 205, k * 55);
}

void TForm1::loadSettings()
{
    if (!platform_.settings)
        return;
    LoadedSettings ls;
    if (!wmx::loadSettings(*platform_.settings, ls)) {
        if (platform_.messages)
            platform_.messages->showMessageBox(QStringLiteral("Wavemonix 因无法建立必要的配置信息而无法正常启动！\r\n"
                                                              "请尝试以管理员身份运行Wavemonix"));
        startupFailed_ = true;
        return;
    }
    state_.portName = ls.portName;
    if (ls.baudIndex >= 0)
        Baud_ComboBox->setCurrentIndex(ls.baudIndex);
    state_.launchCount = ls.launchCount;
    state_.feedStatus = int(ls.feedStatus);
    if (ls.horizontalMode == 0)
        Auto_Dot_Dis_ItemClick();
    else if (ls.horizontalMode == 1)
        Fixed_Dot_Dis_ItemClick();
    else if (ls.horizontalMode == 2)
        Fixed_Dot_Dis_Item2Click();
    if (ls.pointsPerPage)
        Dots_ItemClick(ls.pointsPerPage);
    action("BLU_Support_Item")->setChecked(ls.bluetooth);
    BLU_Support_ItemClick();
    state_.channelMask = ls.channelMask;
}

void TForm1::saveSettings()
{
    if (!platform_.settings || startupFailed_)
        return;
    SettingsToSave s;
    s.baudIndex = Baud_ComboBox->currentIndex();
    s.portEntry = Chose_COM_Port_BOX->currentText();
    s.feedStatus = std::uint32_t(state_.feedStatus);
    s.bluetooth = action("BLU_Support_Item")->isChecked();
    s.horizontalMode = action("Auto_Dot_Dis_Item")->isChecked() ? 0 : action("Fixed_Dot_Dis_Item")->isChecked() ? 1 : 2;
    for (int n : {50, 100, 150, 200, 500, 1000})
        if (action(("Dots_" + QByteArray::number(n) + "_Item").constData())->isChecked()) {
            s.pointsPerPage = n;
            break;
        }
    s.channelMask = 0;
    for (int k = 0; k < kChannels; ++k)
        if (state_.live.channelOn(std::size_t(k)))
            s.channelMask |= 1u << k;
    wmx::saveSettings(*platform_.settings, s);
}

void TForm1::closeEvent(QCloseEvent* e)
{
    state_.playbackRunning = false;
    saveSettings();
    emit closed();
    e->accept();
}

bool TForm1::eventFilter(QObject* o, QEvent* e)
{
    if (o == CaptionBar) {  // drag the frameless window by its caption bar
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) {
                dragging_ = true;
                dragOffset_ = me->globalPosition().toPoint() - frameGeometry().topLeft();
            }
        } else if (e->type() == QEvent::MouseMove && dragging_) {
            move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - dragOffset_);
        } else if (e->type() == QEvent::MouseButtonRelease) {
            dragging_ = false;
        }
    } else if (o == Chart1 && e->type() == QEvent::Resize) {
        for (int k = 0; k < kChannels; ++k)
            CH_Data[std::size_t(k)]->move(Chart1->width() - 205, k * 55);
    }
    return QWidget::eventFilter(o, e);
}

// ---- receive path -------------------------------------------------------------------------

void TForm1::CommReceiveData(const std::uint8_t* Buffer, std::uint16_t BufferLength)
{
    state_.pipeline.feed(Buffer, BufferLength);
    scheduleRefresh();
}

void TForm1::SNMP_Playback(const std::array<float, kChannels>& column)
{
    state_.live.playbackUpdate(column);
    scheduleRefresh();
}

void TForm1::BLU_Support_ItemClick()
{
    // The check mark is the mode; QAction has already toggled it.
    state_.pipeline.decoder().setMode(action("BLU_Support_Item")->isChecked() ? FrameDecoder::Mode::Bluetooth
                                                                   : FrameDecoder::Mode::Normal);
}

void TForm1::drainPort()
{
    // Take what has arrived, but hand control back to the event loop now and then so that
    // painting and input stay live even when a device floods the line.
    if (state_.pipeline.drain(*Comm, 8))
        QMetaObject::invokeMethod(this, &TForm1::drainPort, Qt::QueuedConnection);
    scheduleRefresh();
}

// ---- ports --------------------------------------------------------------------------------

void TForm1::Scan_Prt()
{
    Chose_COM_Port_BOX->clear();
    scannedPorts_ = platform_.ports ? platform_.ports->ports() : std::vector<PortEntry>{};
    if (scannedPorts_.empty()) {
        state_.portCount = 0;
        Chose_COM_Port_BOX->addItem(QStringLiteral("无可用端口!"));
    } else {
        state_.portCount = int(scannedPorts_.size()) - 1;
        for (const PortEntry& p : scannedPorts_)
            Chose_COM_Port_BOX->addItem(p.name);
    }
    Chose_COM_Port_BOX->setCurrentIndex(0);
}

void TForm1::Chose_COM_Port_BOXDropDown()
{
    Scan_Prt();
}

void TForm1::Open_Port_ButtonClick()
{
    if (state_.portOpen) {
        Comm->close();
    } else {
        const int idx = Chose_COM_Port_BOX->currentIndex();
        QString path;
        if (idx >= 0 && std::size_t(idx) < scannedPorts_.size())
            path = scannedPorts_[std::size_t(idx)].path;
        bool ok = false;
        LineSettings ls;
        ls.baud = Baud_ComboBox->currentText().toInt(&ok, 10);
        if (!ok)
            ls.baud = 128000;
        ls.readIntervalMs = ls.baud <= 9600 ? 20 : 1;
        const QString err = path.isEmpty() ? QStringLiteral("端口打开错误！") : Comm->open(path, ls);
        if (!err.isEmpty() && platform_.messages)
            platform_.messages->showMessageBox(err);
        if (Comm->isOpen())
            state_.pipeline.reset();  // a new stream starts empty
    }
    showPortState();
}

void TForm1::showPortState()
{
    const bool open = Comm->isOpen();
    Open_Port_Button->setText(open ? QStringLiteral("关闭端口") : QStringLiteral("打开端口"));
    Chose_COM_Port_BOX->setEnabled(!open);
    Baud_ComboBox->setEnabled(!open);
    Port_Status_Label->setStyleSheet(open ? "color: blue;" : "color: red;");
    Port_Status_Label->setText(open ? QStringLiteral(" 端口已开启") : QStringLiteral(" 端口未开启"));
    if (open)
        Timerx->start(kFrameRateTimer);
    else
        Timerx->stop(kFrameRateTimer);
    state_.portOpen = open;
}

void TForm1::portFailed(const QString& reason)
{
    if (!Comm->isOpen())
        return;
    drainPort();  // keep what arrived before the device went away
    Comm->close();
    showPortState();
    if (platform_.messages)
        platform_.messages->showMessageBox(QStringLiteral("端口已断开，已自动关闭。\r\n") + reason);
}

// ---- horizontal and vertical axis ---------------------------------------------------------

void TForm1::Auto_Dot_Dis_ItemClick()
{
    state_.live.setHorizontalMode(HorizontalMode::Automatic);
    action("Auto_Dot_Dis_Item")->setChecked(true);
    action("Fixed_Dot_Dis_Item")->setChecked(false);
    action("Fixed_Dot_Dis_Item2")->setChecked(false);
    scheduleRefresh();
}

void TForm1::Fixed_Dot_Dis_ItemClick()
{
    state_.live.setHorizontalMode(HorizontalMode::Panning);
    action("Auto_Dot_Dis_Item")->setChecked(false);
    action("Fixed_Dot_Dis_Item")->setChecked(true);
    action("Fixed_Dot_Dis_Item2")->setChecked(false);
}

void TForm1::Fixed_Dot_Dis_Item2Click()
{
    state_.live.setHorizontalMode(HorizontalMode::PageRefresh);
    action("Auto_Dot_Dis_Item")->setChecked(false);
    action("Fixed_Dot_Dis_Item")->setChecked(false);
    action("Fixed_Dot_Dis_Item2")->setChecked(true);
}

void TForm1::Dots_ItemClick(int points)
{
    if (!state_.live.setPointsPerPage(points))
        return;
    for (int n : {50, 100, 150, 200, 500, 1000})
        action(("Dots_" + QByteArray::number(n) + "_Item").constData())->setChecked(n == points);
}

void TForm1::Auto_Range_UP_ItemClick()
{
    state_.live.leftAxis().automatic = true;
    state_.live.leftAxis().inverted = false;
    action("Auto_Range_UP_Item")->setChecked(true);
    action("Auto_Range_DN_Item")->setChecked(false);
    action("Man_Range_Item")->setChecked(false);
    Chart1->requestRepaint();
}

void TForm1::Auto_Range_DN_ItemClick()
{
    state_.live.leftAxis().automatic = true;
    state_.live.leftAxis().inverted = true;
    action("Auto_Range_UP_Item")->setChecked(false);
    action("Auto_Range_DN_Item")->setChecked(true);
    action("Man_Range_Item")->setChecked(false);
    Chart1->requestRepaint();
}

void TForm1::Man_Range_ItemClick()
{
    // The check marks change only when the dialog applies a range.
    const bool wasUp = state_.live.leftAxis().automatic && !state_.live.leftAxis().inverted;
    const bool wasDn = state_.live.leftAxis().automatic && state_.live.leftAxis().inverted;
    action("Man_Range_Item")->setChecked(!wasUp && !wasDn);
    rangeForm_->exec();
    if (rangeForm_->applied()) {
        action("Auto_Range_UP_Item")->setChecked(false);
        action("Auto_Range_DN_Item")->setChecked(false);
        action("Man_Range_Item")->setChecked(true);
    }
    Chart1->requestRepaint();
}

// ---- display controls ---------------------------------------------------------------------

void TForm1::Pause_All_ButtonClick()
{
    state_.live.setPaused(Pause_All_Button->isChecked());
}

void TForm1::Pause_All_ItemClick()
{
    Pause_All_Button->setChecked(!Pause_All_Button->isChecked());
    state_.live.setPaused(Pause_All_Button->isChecked());
    action("Pause_All_Item")->setChecked(Pause_All_Button->isChecked());
}

void TForm1::Clear_Chart_ItemClick()
{
    state_.live.clearChart();
    Fps_Count_Label->setText(QStringLiteral(" FPS：0"));
    Rcv_Count_Label->setText(QStringLiteral(" R：0"));
    for (SevenSegment* s : CH_Data)
        s->setValue(0);
    scheduleRefresh();
}

void TForm1::setChannel(int index, bool on)
{
    state_.live.setChannelOn(index, on);
    CH_Data[std::size_t(index)]->setPowered(on);
    Chart1->requestRepaint();
}

void TForm1::CH_DataClick(int channel)
{
    const int k = channel - 1;
    setChannel(k, !CH_Data[std::size_t(k)]->powered());
}

void TForm1::Turn_ON_All_Display()
{
    for (int k = 0; k < kChannels; ++k)
        setChannel(k, true);
    state_.live.setAllChannelsOff(false);
}

void TForm1::Shutdown_All_Display()
{
    for (int k = 0; k < kChannels; ++k)
        setChannel(k, false);
    state_.live.setAllChannelsOff(true);
}

void TForm1::Hide_Digital_Num_ItemClick()
{
    const bool hide = action("Hide_Digital_Num_Item")->isChecked();
    for (SevenSegment* s : CH_Data)
        s->setVisible(!hide);
    state_.live.setReadoutsHidden(hide);
    Chart1->setRightMargin(hide ? 15 : 215);
}

void TForm1::Hide_Grid_ItemClick()
{
    const bool hide = action("Hide_Grid_Item")->isChecked();
    state_.live.setGridVisible(!hide);
    Chart1->requestRepaint();
}

void TForm1::Rcv_Count_LabelDblClick()
{
    state_.live.resetFrameCount();
    Rcv_Count_Label->setText(QStringLiteral(" R：0"));
}

void TForm1::Fps_Count_LabelDblClick()
{
    state_.live.resetFrameRate();
    Fps_Count_Label->setText(QStringLiteral(" FPS：0"));
}

void TForm1::TimerxTimer1()
{
    Fps_Count_Label->setText(QStringLiteral(" FPS：%1").arg(state_.live.takeFrameRate()));
}

void TForm1::TimerxTimer3()
{
    Timerx->stop(kNoticeTimer);
    CaptionTab2->hide();
}

void TForm1::showCaptionNotice(const QString& text)
{
    CaptionTab2->setText(text);
    CaptionTab2->show();
    Timerx->stop(kNoticeTimer);
    Timerx->start(kNoticeTimer);
}

// ---- window commands ----------------------------------------------------------------------

void TForm1::Full_Screen_ItemClick()
{
    QAction* a = action("Full_Screen_Item");
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        StatusBar->hide();
        showMaximized();
        a->setText(QStringLiteral("退出全屏"));
    } else {
        showNormal();
        StatusBar->show();
        setFixedSize(1194, 572 + CaptionBar->height());
        a->setText(QStringLiteral("全屏显示"));
    }
}

void TForm1::SYS_Hide_Form_ItemClick()
{
    showMinimized();
}

void TForm1::OnTop_ButtonClick()
{
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, OnTop_Button->isChecked());
    if (wasVisible)
        show();
}

// ---- refresh ------------------------------------------------------------------------------

void TForm1::scheduleRefresh()
{
    if (!refreshTimer_->isActive())
        refreshTimer_->start();
}

void TForm1::refreshView()
{
    const LiveModel& m = state_.live;
    if (m.revision() == shownRevision_)
        return;
    shownRevision_ = m.revision();
    Rcv_Count_Label->setText(QStringLiteral(" R：%1").arg(m.frameCount()));
    if (!m.readoutsHidden())
        for (int k = 0; k < kChannels; ++k)
            CH_Data[std::size_t(k)]->setValue(m.readoutValues()[std::size_t(k)]);
    Chart1->requestRepaint();
}

}  // namespace wmx
