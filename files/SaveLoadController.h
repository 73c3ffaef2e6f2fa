#pragma once
// The save, quick save, quick capture and load commands of the main window, step by step. The
// main window's handlers forward to these; what the commands need of the window comes through
// SaveLoadHost, the dialogs through FileDialogs and the screen through ScreenCapture.
#include "app/AppState.h"
#include "files/FileDialogs.h"
#include "files/ImageExport.h"
#include "files/Playback.h"
#include "files/SaveFormats.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QWidget;

namespace wmx {

class TData_In_Form;

class SaveLoadHost {
public:
    virtual ~SaveLoadHost() = default;
    virtual void releaseStayOnTop() = 0;                   // OnTop_Button up, the window no longer topmost
    virtual void pauseDisplay() = 0;                       // Pause_All_ItemClick; called only while not paused
    virtual void setReadoutsHidden(bool) = 0;              // Hide_Digital_Num_ItemClick with its check mark
    virtual void closePort() = 0;                          // Open_Port_ButtonClick; called only while open
    virtual void clearChart() = 0;                         // Clear_Chart_ItemClick
    virtual void selectFixedPanning() = 0;                 // Fixed_Dot_Dis_ItemClick
    virtual void showNotice(const QString& text) = 0;      // caption notice, hidden after 2000 ms
    virtual void showMessage(const QString& text) = 0;     // the program's own message box
    virtual void showMessageBox(const QString& text) = 0;  // the platform's plain box
    virtual QWidget* chartWidget() = 0;                    // the chart as drawn now
    virtual QRect windowFrame() = 0;                       // the main window's outer rectangle on screen

    // Playback. Started: port button and the load and save items disabled, pause button up
    // (display running) reading "终止载入", CH1 ... CH`channels` switched on and the others off,
    // frame-rate timer started. Ended: all of that undone, "暂停更新" again and the display paused.
    virtual void playbackStarted(int channels) = 0;
    virtual void playbackColumn(const std::array<float, kChannels>& column) = 0;  // SNMP_Playback
    virtual void repaintNow() = 0;  // refresh counters, readouts and chart before the next point
    virtual void playbackEnded() = 0;
};

class SaveLoadController : public QObject, private PlaybackSink {
    Q_OBJECT
public:
    SaveLoadController(AppState& state, SaveLoadHost& host, FileDialogs& dialogs, ScreenCapture& screen,
                       QWidget* dialogParent = nullptr);
    ~SaveLoadController() override;

    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    // Handlers of the main window
    void Menu_Save_ItemClick();
    void Quick_Save_Data();
    void Quick_Screen_Capture();
    void Normal_Load_ItemClick();
    // Clear and the commands above are ignored while this is true.
    bool playbackRunning() const { return state_.playbackRunning; }

    // The pieces, also for the shortcuts
    QString Save_Channel_Data();  // the quick save's file; empty when nothing was written
    bool snapscreen(int left, int top, int right, int bottom);
    void Loading_Data_Pro();  // runs the confirmed load

    TData_In_Form* dataInForm() const { return form_; }
    Playback& playback() { return playback_; }
    int saveAsCount() const { return saveAsCount_; }
    int quickSaveCount() const { return quickSaveCount_; }
    SaveType lastSaveType() const { return lastType_; }

private:
    void playbackStarted(int channels) override;
    void playbackColumn(const std::array<float, kChannels>& column) override;
    void playbackRepaint() override;
    bool playbackStopRequested() override;
    void playbackEnded(const PlaybackEnd& end) override;

    bool ensureOutputDirectory();
    QString saveDialogDirectory() const;
    QString openDialogDirectory() const;
    void loadConfirmed(std::shared_ptr<const ChannelDataGrid> grid, bool playbackMode);

    AppState& state_;
    SaveLoadHost& host_;
    FileDialogs& dialogs_;
    ScreenCapture& screen_;
    std::function<QDateTime()> now_;
    QPointer<TData_In_Form> form_;
    Playback playback_;

    int saveAsCount_ = 0;     // SaveAsCount
    int quickSaveCount_ = 0;  // QuickSaveCount
    bool captureBusy_ = false;
    SaveType lastType_ = SaveType::Csv;
    QString lastOpenFolder_;
    std::shared_ptr<const ChannelDataGrid> confirmed_;
    bool confirmedPlaybackMode_ = false;
};

}  // namespace wmx
