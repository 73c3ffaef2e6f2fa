#pragma once
// The port controls of the status bar and the serial adapter behind them: scanning, opening and
// closing, and handing every chunk the reader thread queued to the acquisition pipeline.
#include "acquisition/PortDiscovery.h"
#include "acquisition/SerialPort.h"

#include <QComboBox>
#include <QObject>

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

    QLabel* Port_Status_Label;
    QComboBox* Baud_ComboBox;
    DropDownBox* Chose_COM_Port_BOX;
    QPushButton* Open_Port_Button;

signals:
    void dataArrived();               // chunks went through the pipeline
    void portStateChanged(bool open);

private:
    void drainPort();
    void portFailed(const QString& reason);
    void showPortState();

    AppState& state_;
    PortLister* ports_;
    MessageBoxes* messages_;
    std::unique_ptr<SerialPort> Comm;
    std::vector<PortEntry> scannedPorts_;
    QLabel* baudCaption_;
    QLabel* portCaption_;
    bool drainQueued_ = false;
};

}  // namespace wmx
