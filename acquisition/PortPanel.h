#pragma once
// The port controls of the status bar and the serial adapter behind them: scanning, opening and
// closing, and handing every chunk the reader thread queued to the acquisition pipeline. Also the
// replay of a raw capture through the same pipeline, and the reopening of a device that was
// unplugged and came back.
#include "acquisition/NetPort.h"
#include "acquisition/PortDiscovery.h"
#include "acquisition/RawCapture.h"
#include "acquisition/Reconnect.h"
#include "acquisition/SerialPort.h"

#include <QComboBox>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;

namespace wmx {

struct AppState;
class MessageBoxes;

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

class PortPanel : public QObject {
    Q_OBJECT
public:
    PortPanel(AppState& state, PortLister* ports, MessageBoxes* messages, std::unique_ptr<SerialPort> comm,
              QWidget* statusBar);
    ~PortPanel() override;

    // Status-bar widgets in their order: status, baud caption, baud list, port caption, port list, button.
    std::vector<QWidget*> widgets() const;

    void Scan_Prt();
    void Chose_COM_Port_BOXDropDown() { Scan_Prt(); }
    void Open_Port_ButtonClick();
    void closePort();  // no-op when closed
    void selectPortByName(const QString& name);
    // Opens the port at `path` (listed or not) at `baud`, as if picked and "打开端口" pressed;
    // for a port named on the command line. baud 0 keeps the chosen rate.
    void openPortAt(const QString& path, int baud);

    SerialPort* comm() const { return Comm.get(); }
    bool isOpen() const;

    // Replays a raw capture through the pipeline, paced by a timer on this thread; speed 0 is as
    // fast as possible. Refused (the reason returned) while a port is open or a playback runs.
    QString startReplay(const QString& path, double speed);
    void stopReplay();  // ends a replay early, keeping what was shown
    void setReplaySpeed(double speed);
    bool replaying() const { return replay_ != nullptr; }
    const RawReplaySource* replaySource() const { return replay_.get(); }

    // After an unplug: reopen the device at once when it comes back (else ask, see below). A TCP
    // connection that drops is reconnected with growing waits (1, 2, 4 ... 30 s) while it is on.
    void setAutoReconnect(bool on);
    bool autoReconnect() const { return autoReconnect_; }
    // Asked once per disappearance when the device is back; none: no offer.
    void setReopenQuestion(std::function<bool(const QString& portName)> ask) { askReopen_ = std::move(ask); }
    ReconnectWatcher& reconnectWatcher() { return reconnect_; }

    // A network address typed or used before comes back in the list (most recent first); anything
    // else is ignored.
    void rememberAddress(const QString& address);
    const QStringList& recentAddresses() const { return netAddresses_; }
    // Seconds until the next attempt to reconnect a dropped TCP connection; -1 when none waits.
    int reconnectWaitSeconds() const { return netRetry_.isActive() ? netRetryDelay_ : -1; }
    // The last entry of the port list: choosing it lets an address be typed.
    static QString typeAddressItem() { return QStringLiteral("网络地址…"); }

    QLabel* Port_Status_Label;
    QComboBox* Baud_ComboBox;
    DropDownBox* Chose_COM_Port_BOX;
    QPushButton* Open_Port_Button;

signals:
    void dataArrived();               // chunks went through the pipeline
    void portStateChanged(bool open);
    void streamStarted();             // a port opened or a replay began: a new stream
    void replayFinished(const QString& note);  // note: how a short file ended, else empty

private:
    void drainPort();
    void portFailed(const QString& reason);
    void showPortState();
    void replayTick();
    void endReplay();
    void deviceReturned(const QString& path);
    void rebuildPortList();
    QString chosenPath() const;
    void portChoiceChanged();
    void showBaudState();
    void portNotice(const QString& text);
    void retryConnection(const QString& reason);
    void stopRetry();

    AppState& state_;
    PortLister* ports_;
    MessageBoxes* messages_;
    std::unique_ptr<SerialPort> Comm;
    std::vector<PortEntry> scannedPorts_;
    QLabel* baudCaption_;
    QLabel* portCaption_;
    bool drainQueued_ = false;

    std::unique_ptr<RawReplaySource> replay_;
    QTimer replayTimer_;
    FrameDecoder::Mode modeBeforeReplay_ = FrameDecoder::Mode::Normal;

    ReconnectWatcher reconnect_;
    QString openPath_;
    int openBaud_ = 0;
    std::optional<DeviceIdentity> openIdentity_;
    bool autoReconnect_ = false;
    std::function<bool(const QString&)> askReopen_;

    QStringList netAddresses_;
    bool netUp_ = false;       // the network source has connected since it was opened
    bool retryOpen_ = false;   // opened by a reconnection attempt, not connected yet
    QTimer netRetry_;
    int netRetryDelay_ = 0;
    ReconnectBackoff backoff_;
};

}  // namespace wmx
