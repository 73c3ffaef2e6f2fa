#pragma once
// The main window, made of parts that own their widgets and logic: the port panel, the display
// controls, the axis menus and the measuring tools. The handlers keep the names of the program's
// design and forward in a line or two; the shortcut table reaches them by those names.
#include "acquisition/LinkTools.h"
#include "acquisition/PortPanel.h"
#include "app/AppState.h"
#include "app/MainMenus.h"
#include "app/Platform.h"
#include "display/AxisMenus.h"
#include "display/DisplayControls.h"
#include "measure/BandStatsPanel.h"
#include "measure/MeasureTools.h"
#include "measure/TriggerControls.h"

#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace wmx {

class ChartWidget;
class SevenSegment;
class TMy_Showmessage_Form;
struct WindowSet;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(AppState& state, Platform& platform, QWidget* parent = nullptr);
    ~TForm1() override;  // FormDestroy

    void setMessageForm(TMy_Showmessage_Form* f) { messageForm_ = f; }
    // The windows around this one, from the composition root; the main window keeps the set.
    void setWindows(WindowSet* windows);
    WindowSet* windows() const { return windows_.get(); }

    // The program's own message box (empty text: nothing shown) and the platform's plain one.
    void My_Showmessage(const QString& Caption, const QString& Text);
    void ShowMessageBox(const QString& Text);

    // Receive path
    void CommReceiveData(const std::uint8_t* Buffer, std::uint16_t BufferLength);
    void SNMP_Playback(const std::array<float, kChannels>& column);  // playback door
    void BLU_Support_ItemClick();

    // Ports
    void Scan_Prt() { ports_->Scan_Prt(); }
    void Chose_COM_Port_BOXDropDown() { ports_->Chose_COM_Port_BOXDropDown(); }
    void Open_Port_ButtonClick() { ports_->Open_Port_ButtonClick(); }

    // Horizontal and vertical axis
    void Auto_Dot_Dis_ItemClick() { axes_->Auto_Dot_Dis_ItemClick(); }
    void Fixed_Dot_Dis_ItemClick() { axes_->Fixed_Dot_Dis_ItemClick(); }
    void Fixed_Dot_Dis_Item2Click() { axes_->Fixed_Dot_Dis_Item2Click(); }
    void Dots_ItemClick(int points) { axes_->Dots_ItemClick(points); }
    void Auto_Range_UP_ItemClick() { axes_->Auto_Range_UP_ItemClick(); }
    void Auto_Range_DN_ItemClick() { axes_->Auto_Range_DN_ItemClick(); }
    void Man_Range_ItemClick() { axes_->Man_Range_ItemClick(); }

    // Display controls
    void Pause_All_ButtonClick() { display_->Pause_All_ButtonClick(); }
    void Pause_All_ItemClick() { display_->Pause_All_ItemClick(); }
    void Clear_Chart_ItemClick()
    {
        if (!state_.playbackRunning)  // a playback owns the chart until it ends
            display_->Clear_Chart_ItemClick();
    }
    void CH_DataClick(int channel) { display_->CH_DataClick(channel); }  // CH1_DataClick ... CH10_DataClick
    void Turn_ON_All_Display() { display_->Turn_ON_All_Display(); }
    void Shutdown_All_Display() { display_->Shutdown_All_Display(); }
    void Hide_Digital_Num_ItemClick() { display_->Hide_Digital_Num_ItemClick(); }
    void Hide_Grid_ItemClick() { display_->Hide_Grid_ItemClick(); }
    void Rcv_Count_LabelDblClick() { display_->Rcv_Count_LabelDblClick(); }
    void Fps_Count_LabelDblClick() { display_->Fps_Count_LabelDblClick(); }
    void TimerxTimer1() { display_->TimerxTimer1(); }
    void TimerxTimer3() { display_->TimerxTimer3(); }
    void showCaptionNotice(const QString& text) { display_->showCaptionNotice(text); }

    // Cursor readout and measuring tools
    void Horizontal_Axis_Cal_ItemClick() { measure_->Horizontal_Axis_Cal_ItemClick(); }
    void Vertical_Axis_Cal_ItemClick() { measure_->Vertical_Axis_Cal_ItemClick(); }
    void Horizontal_Line_Change() { measure_->Horizontal_Line_Change(); }
    void Vertical_Line_Change() { measure_->Vertical_Line_Change(); }
    void Cross_Check_Axis_ItemClick() { measure_->Cross_Check_Axis_ItemClick(); }
    void Zoom_Scope_ItemClick() { measure_->Zoom_Scope_ItemClick(); }
    void Zoom_In() { measure_->Zoom_In(); }
    void Zoom_Out() { measure_->Zoom_Out(); }
    void Undo_Zoom() { measure_->Undo_Zoom(); }

    // Saving, capture, loading and playback
    void Menu_Save_ItemClick();
    void Normal_Load_ItemClick();
    void Quick_Save_Data();
    void Quick_Screen_Capture();
    bool playbackRunning() const { return state_.playbackRunning; }

    // Other windows
    void View_Data_Info_ItemClick();
    void Show_3D_ItemClick();
    void Show_Air_Form_ItemClick();
    void Show_3D_Chart_ItemClick();
    void Channel_Alone_ItemClick();
    void Spectrum_ItemClick();
    void OnLine_MSGClick();
    void CHeck_Updata_ItemClick();
    void Support_QQ_ZoneClick();
    void Contract_MEClick();
    void SYS_About_ItemClick();
    void Del_MeClick();

    // Keyboard shortcuts: key releases anywhere in this window, not while a modal dialog is open
    void FormKeyUp(QKeyEvent* e);
    void SK_Disable_AllClick();
    void runShortcut(const ShortcutMatch& m);

    // Window commands
    void Full_Screen_ItemClick();
    void SYS_FullScreen_ItemClick() { Full_Screen_ItemClick(); }
    void SYS_Hide_Form_ItemClick() { showMinimized(); }
    void OnTop_ButtonClick();
    void SYS_ShutDown_ItemClick() { close(); }
    void Close_Form_ItemClick() { close(); }
    void Menu_Exit_ItemClick() { close(); }

    bool startupFailed() const { return startupFailed_; }
    void loadSettings();
    void saveSettings();
    // Ends the program without writing the settings back (declined agreement, uninstall).
    void closeWithoutSaving();

    // Copies the model into the widgets; runs at most once per screen refresh while data flows.
    void refreshView();
    void scheduleRefresh();

    // Parts and widgets
    AppState& state() { return state_; }
    MainMenus& menus() { return menus_; }
    PortPanel& ports() { return *ports_; }
    DisplayControls& display() { return *display_; }
    AxisMenus& axes() { return *axes_; }
    MeasureTools& measure() { return *measure_; }
    TriggerControls& trigger() { return *trigger_; }
    BandStatsPanel& bandStats() { return *bandStats_; }
    LinkTools& links() { return *links_; }
    ChartWidget* chart() const { return Chart1; }
    SevenSegment* readout(int channel) const { return display_->CH_Data[std::size_t(channel - 1)]; }
    SerialPort* comm() const { return ports_->comm(); }

    ChartWidget* Chart1 = nullptr;
    QWidget* CaptionBar = nullptr;
    QLabel* CaptionTitle = nullptr;
    QToolButton* Menu_Button = nullptr;
    QLabel* CaptionTab1 = nullptr;
    QLabel* CaptionTab2 = nullptr;
    QToolButton* MinimiseButton = nullptr;
    QToolButton* SystemMenuButton = nullptr;
    QWidget* StatusBar = nullptr;
    QPushButton* OnTop_Button = nullptr;
    QLabel* URLLabel2 = nullptr;
    QLabel* URLLabel1 = nullptr;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* e) override;  // FormClose
    void showEvent(QShowEvent* e) override;    // FormShow
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildCaptionBar();
    void buildStatusBar();
    void FormCreate();
    void fitToScreen();
    void portStateChanged(bool open);
    void connectWindowItems();
    void prepareForModal();  // stay-on-top off, display paused, port closed
    void runFirstStart();
    void closeWindows();  // the cube's context released, the feed stopped

    AppState& state_;
    Platform& platform_;
    MainMenus menus_;
    PortPanel* ports_ = nullptr;
    DisplayControls* display_ = nullptr;
    AxisMenus* axes_ = nullptr;
    MeasureTools* measure_ = nullptr;
    TriggerControls* trigger_ = nullptr;
    BandStatsPanel* bandStats_ = nullptr;  // a child of the window, not of the chart: not in chart pictures
    LinkTools* links_ = nullptr;
    TMy_Showmessage_Form* messageForm_ = nullptr;
    std::unique_ptr<WindowSet> windows_;
    bool firstStartChecked_ = false;
    QTimer* refreshTimer_ = nullptr;
    QElapsedTimer sinceRefresh_;  // since the widgets last showed new data
    std::uint64_t shownRevision_ = ~0ull;
    bool startupFailed_ = false;
    bool saveOnClose_ = true;
    bool placed_ = false;
    QSize normalSize_;
    QPoint normalPos_;
    bool fullScreen_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;
};

}  // namespace wmx
