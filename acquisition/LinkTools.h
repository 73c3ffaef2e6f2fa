#pragma once
// The chart menu's "链路" submenu: the link's health figures (a small panel, and a tooltip on a
// counter), raw capture of the bytes received, replay of a capture through the pipeline, and
// reopening a device that was unplugged and came back.
#include "acquisition/LinkHealth.h"
#include "acquisition/RawCapture.h"
#include "acquisition/TextConsole.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace wmx {

struct AppState;
class TextConsoleWindow;
class FileDialogs;
class MessageBoxes;
class PortPanel;
class SettingsStore;

// The health figures, refreshed twice a second while shown.
class LinkHealthPanel : public QDialog {
    Q_OBJECT
public:
    LinkHealthPanel(std::function<QString()> text, QWidget* parent);
    void refresh();
    QLabel* figures() const { return label_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    std::function<QString()> text_;
    QLabel* label_;
    QTimer timer_;
};

class LinkTools : public QObject {
    Q_OBJECT
public:
    using Question = std::function<bool(const QString& text)>;
    // `ask` puts a yes/no question to the user; none: the toolkit's question box over `parent`.
    LinkTools(AppState& state, PortPanel& ports, QMenu* Link_Menu, MessageBoxes* messages, FileDialogs* dialogs,
              QWidget* parent, Question ask = {});
    ~LinkTools() override;

    // The widget whose tooltip shows the figures (the " R：" counter); refreshed once a second.
    void setTooltipTarget(QWidget* w);
    // Other dialogs or another way to ask (tests answer them).
    void setDialogs(FileDialogs* dialogs);
    void setQuestion(Question ask);
    // Where the format of each port is kept (none: chosen for this run only).
    void setSettings(SettingsStore* settings) { settings_ = settings; }

    HealthSnapshot snapshot() const;
    QString healthTextNow() const;  // with what the source adds (a network peer, drops)
    // More lines for the health text (a publisher's figures); empty text adds nothing.
    void addStatusSource(std::function<QString()> text) { statusSources_.push_back(std::move(text)); }
    LinkHealth& health() { return health_; }
    RawCaptureWriter& recorder() { return recorder_; }

    // Menu handlers.
    void showHealthPanel();
    void startRawRecording();
    void stopRawRecording();
    void replayRawCapture();
    void stopReplay();
    void setReplaySpeed(double speed);  // 0: as fast as possible
    void setAutoReconnect(bool on);
    // "数据格式": how the port's bytes are read, kept per port name; applies at once.
    void setFrameFormat(FrameFormat f);
    // "串口终端": the text lines that are not frames, and a send box to the port.
    void showConsole();
    TextConsoleWindow* console() const;
    TextLineStore& consoleLines() { return consoleLines_; }
    // The port the format menu is about: the open one, else the one chosen in the list.
    QString formatPortName() const;

    LinkHealthPanel* healthPanel() const { return panel_.data(); }
    QAction* Health_Item;
    QAction* Raw_Start_Item;
    QAction* Raw_Stop_Item;
    QAction* Replay_Item;
    QAction* Replay_Stop_Item;
    QMenu* Replay_Speed_Menu;
    QAction* Auto_Reconnect_Item;
    QAction* Console_Item;        // "串口终端…" in this submenu
    QAction* Chart_Console_Item;  // the same in the chart's menu
    QMenu* Format_Menu;
    QAction* Format_Binary_Item;  // "二进制帧"
    QAction* Format_Text_Item;    // "文本行"
    QAction* Format_Auto_Item;    // "自动识别"

private:
    void checkRecording();
    void updateItems();
    void replayEnded(const QString& note);
    void say(const QString& text);
    void streamStarted();
    void showFormat();

    AppState& state_;
    QPointer<PortPanel> ports_;  // the main window may take it down first
    MessageBoxes* messages_;
    FileDialogs* dialogs_;
    QWidget* parent_;
    SettingsStore* settings_ = nullptr;
    Question ask_;
    LinkHealth health_;
    RawCaptureWriter recorder_;
    double speed_ = 1;
    QTimer tick_;  // once a second: the capture to the disk, the tooltip
    QPointer<QWidget> tooltip_;
    QPointer<LinkHealthPanel> panel_;
    TextLineStore consoleLines_;
    QPointer<TextConsoleWindow> console_;
    std::vector<std::function<QString()>> statusSources_;
};

}  // namespace wmx
