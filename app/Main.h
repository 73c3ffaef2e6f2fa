#pragma once
// The main window. Handlers keep the names of the program's design and stay thin: they read
// widget state and call the live model, the decoder or the serial adapter.
#include "acquisition/FrameDecoder.h"
#include "app/AppState.h"
#include "app/Platform.h"

#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QAction;
class QMouseEvent;
class QMenu;
class QPushButton;
class QToolButton;
class QTimer;

namespace wmx {

class ChartWidget;
class SevenSegment;
class ThreadTimers;
class TMy_Showmessage_Form;
class TManual_Set_Display_Range_Form;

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

// A drop-down list that announces its opening, so the port list can be rescanned first.
class DropDownBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override
    {
        emit dropDown();
        QComboBox::showPopup();
    }
signals:
    void dropDown();
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(AppState& state, Platform& platform, QWidget* parent = nullptr);
    ~TForm1() override;  // FormDestroy

    void setMessageForm(TMy_Showmessage_Form* f) { messageForm_ = f; }

    // Receive path
    void CommReceiveData(const std::uint8_t* Buffer, std::uint16_t BufferLength);
    void SNMP_Playback(const std::array<float, kChannels>& column);  // playback door
    void BLU_Support_ItemClick();

    // Ports
    void Scan_Prt();
    void Chose_COM_Port_BOXDropDown();
    void Open_Port_ButtonClick();

    // Horizontal axis
    void Auto_Dot_Dis_ItemClick();
    void Fixed_Dot_Dis_ItemClick();
    void Fixed_Dot_Dis_Item2Click();
    void Dots_ItemClick(int points);

    // Vertical axis
    void Auto_Range_UP_ItemClick();
    void Auto_Range_DN_ItemClick();
    void Man_Range_ItemClick();

    // Display controls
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

    // Cursor readout and measuring tools
    void Chart1MouseDown(QMouseEvent* e);
    void Chart1MouseMove(QMouseEvent* e);
    void Chart1MouseUp(QMouseEvent* e);
    void Horizontal_Axis_Cal_ItemClick();
    void Vertical_Axis_Cal_ItemClick();
    void Horizontal_Line_Change();
    void Vertical_Line_Change();
    void Cross_Check_Axis_ItemClick();
    void Zoom_Scope_ItemClick();
    void Zoom_In();
    void Zoom_Out();
    void Undo_Zoom();
    bool RightButtonDown = false;
    bool RightDragged = false;

    // Window commands
    void Full_Screen_ItemClick();
    void SYS_FullScreen_ItemClick() { Full_Screen_ItemClick(); }
    void SYS_Hide_Form_ItemClick();
    void OnTop_ButtonClick();
    void SYS_ShutDown_ItemClick() { close(); }
    void Close_Form_ItemClick() { close(); }
    void Menu_Exit_ItemClick() {}

    bool startupFailed() const { return startupFailed_; }
    void loadSettings();
    void saveSettings();

    // Copies the model into the widgets; runs at most once per screen refresh while data flows.
    void refreshView();

    AppState& state() { return state_; }
    ChartWidget* chart() const { return Chart1; }
    SevenSegment* readout(int channel) const { return CH_Data[std::size_t(channel - 1)]; }
    QAction* action(const char* name) const;
    QMenu* menu(const char* name) const;
    ThreadTimers* timers() const { return Timerx; }
    TManual_Set_Display_Range_Form* rangeForm() const { return rangeForm_; }
    SerialPort* comm() const { return Comm.get(); }

    // Widgets and menu items (named as in the program's design)
    ChartWidget* Chart1 = nullptr;
    std::array<SevenSegment*, kChannels> CH_Data{};
    QLabel* Port_Status_Label = nullptr;
    QComboBox* Baud_ComboBox = nullptr;
    DropDownBox* Chose_COM_Port_BOX = nullptr;
    QPushButton* Open_Port_Button = nullptr;
    ClickLabel* Rcv_Count_Label = nullptr;
    ClickLabel* Fps_Count_Label = nullptr;
    QPushButton* Pause_All_Button = nullptr;
    QLabel* Current_X_data_Show = nullptr;
    QLabel* Current_Y_data_Show = nullptr;
    QPushButton* OnTop_Button = nullptr;
    QLabel* URLLabel2 = nullptr;
    QLabel* URLLabel1 = nullptr;
    QWidget* StatusBar = nullptr;
    QWidget* CaptionBar = nullptr;
    QToolButton* Menu_Button = nullptr;
    QLabel* CaptionTab1 = nullptr;
    QLabel* CaptionTab2 = nullptr;
    QMenu* Menu_PopupMenu = nullptr;
    QMenu* Chart_Menu = nullptr;
    QMenu* SYS_PopupMenu = nullptr;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* e) override;  // FormClose
    void showEvent(QShowEvent* e) override;    // FormShow
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildWindow();
    void buildMenus();
    void FormCreate();
    void drainPort();
    void portFailed(const QString& reason);
    void showPortState();
    void scheduleRefresh();
    void setChannel(int index, bool on);
    std::vector<PortEntry> scannedPorts_;

    AppState& state_;
    Platform& platform_;
    std::unique_ptr<SerialPort> Comm;
    ThreadTimers* Timerx = nullptr;
    TMy_Showmessage_Form* messageForm_ = nullptr;
    TManual_Set_Display_Range_Form* rangeForm_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    std::uint64_t shownRevision_ = ~0ull;
    bool startupFailed_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;
};

}  // namespace wmx
