#pragma once
// The chart menu's "链路" submenu: the link's health figures (a small panel, and a tooltip on a
// counter), raw capture of the bytes received, replay of a capture through the pipeline, and
// reopening a device that was unplugged and came back.
#include "acquisition/LinkHealth.h"
#include "acquisition/RawCapture.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace wmx {

struct AppState;
class FileDialogs;
class MessageBoxes;
class PortPanel;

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

    HealthSnapshot snapshot() const;
    QString healthTextNow() const;  // with what the source adds (a network peer, drops)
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

    LinkHealthPanel* healthPanel() const { return panel_.data(); }
    QAction* Health_Item;
    QAction* Raw_Start_Item;
    QAction* Raw_Stop_Item;
    QAction* Replay_Item;
    QAction* Replay_Stop_Item;
    QMenu* Replay_Speed_Menu;
    QAction* Auto_Reconnect_Item;

private:
    void checkRecording();
    void updateItems();
    void replayEnded(const QString& note);
    void say(const QString& text);

    AppState& state_;
    QPointer<PortPanel> ports_;  // the main window may take it down first
    MessageBoxes* messages_;
    FileDialogs* dialogs_;
    QWidget* parent_;
    Question ask_;
    LinkHealth health_;
    RawCaptureWriter recorder_;
    double speed_ = 1;
    QTimer tick_;  // once a second: the capture to the disk, the tooltip
    QPointer<QWidget> tooltip_;
    QPointer<LinkHealthPanel> panel_;
};

}  // namespace wmx
