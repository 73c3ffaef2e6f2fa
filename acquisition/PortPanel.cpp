#include "acquisition/PortPanel.h"

#include "app/AppState.h"
#include "app/Platform.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace wmx {

namespace {
constexpr int kDrainBudgetMs = 8;  // then let painting and input run before taking more
}  // namespace

PortPanel::PortPanel(AppState& state, PortLister* ports, MessageBoxes* messages, std::unique_ptr<SerialPort> comm,
                     QWidget* statusBar)
    : QObject(statusBar), state_(state), ports_(ports), messages_(messages), Comm(std::move(comm)), reconnect_(ports, this)
{
    Port_Status_Label = new QLabel(QStringLiteral(" 端口未开启 "), statusBar);
    baudCaption_ = new QLabel(QStringLiteral(" 选择波特率："), statusBar);
    Baud_ComboBox = new QComboBox(statusBar);
    for (int rate : kBaudRates)
        Baud_ComboBox->addItem(QString::number(rate));
    Baud_ComboBox->setCurrentIndex(kDefaultBaudIndex);
    portCaption_ = new QLabel(QStringLiteral(" 选择端口号："), statusBar);
    Chose_COM_Port_BOX = new DropDownBox(statusBar);
    Chose_COM_Port_BOX->setMinimumWidth(110);
    Open_Port_Button = new QPushButton(QStringLiteral("打开端口"), statusBar);

    connect(Open_Port_Button, &QPushButton::clicked, this, &PortPanel::Open_Port_ButtonClick);
    connect(Chose_COM_Port_BOX, &DropDownBox::dropDown, this, &PortPanel::Chose_COM_Port_BOXDropDown);
    connect(Comm.get(), &SerialPort::chunksReady, this, &PortPanel::drainPort, Qt::QueuedConnection);
    connect(Comm.get(), &SerialPort::failed, this, &PortPanel::portFailed, Qt::QueuedConnection);
    replayTimer_.setSingleShot(true);
    replayTimer_.setTimerType(Qt::PreciseTimer);
    connect(&replayTimer_, &QTimer::timeout, this, &PortPanel::replayTick);
    connect(&reconnect_, &ReconnectWatcher::returned, this, &PortPanel::deviceReturned);
}

PortPanel::~PortPanel()
{
    replayTimer_.stop();
    Comm->close();
}

std::vector<QWidget*> PortPanel::widgets() const
{
    return {Port_Status_Label, baudCaption_, Baud_ComboBox, portCaption_, Chose_COM_Port_BOX, Open_Port_Button};
}

bool PortPanel::isOpen() const
{
    return Comm->isOpen();
}

void PortPanel::Scan_Prt()
{
    Chose_COM_Port_BOX->clear();
    scannedPorts_ = ports_ ? ports_->ports() : std::vector<PortEntry>{};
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

void PortPanel::selectPortByName(const QString& name)
{
    const int i = Chose_COM_Port_BOX->findText(name, Qt::MatchExactly);
    if (i >= 0)
        Chose_COM_Port_BOX->setCurrentIndex(i);
}

void PortPanel::openPortAt(const QString& path, int baud)
{
    if (Comm->isOpen())
        closePort();
    int idx = -1;
    for (std::size_t i = 0; i < scannedPorts_.size(); ++i)
        if (scannedPorts_[i].path == path || scannedPorts_[i].name == path)
            idx = int(i);
    if (idx < 0) {
        if (scannedPorts_.empty())
            Chose_COM_Port_BOX->clear();  // drop the "无可用端口!" entry
        scannedPorts_.push_back({path, path});
        Chose_COM_Port_BOX->addItem(path);
        idx = int(scannedPorts_.size()) - 1;
    }
    Chose_COM_Port_BOX->setCurrentIndex(idx);
    if (baud > 0) {
        const int b = Baud_ComboBox->findText(QString::number(baud));
        if (b >= 0) {
            Baud_ComboBox->setCurrentIndex(b);
        } else {
            Baud_ComboBox->addItem(QString::number(baud));
            Baud_ComboBox->setCurrentIndex(Baud_ComboBox->count() - 1);
        }
    }
    Open_Port_ButtonClick();
}

void PortPanel::Open_Port_ButtonClick()
{
    if (Comm->isOpen()) {
        closePort();
        return;
    }
    stopReplay();  // the port's stream takes over
    reconnect_.stop();
    const int idx = Chose_COM_Port_BOX->currentIndex();
    QString path;
    if (idx >= 0 && std::size_t(idx) < scannedPorts_.size())
        path = scannedPorts_[std::size_t(idx)].path;
    bool ok = false;
    LineSettings ls;
    ls.baud = Baud_ComboBox->currentText().toInt(&ok, 10);
    if (!ok)
        ls.baud = kBaudRates[kDefaultBaudIndex];
    ls.readIntervalMs = ls.baud <= 9600 ? 20 : 1;
    const QString err = path.isEmpty() ? QStringLiteral("端口打开错误！") : Comm->open(path, ls);
    if (!err.isEmpty() && messages_)
        messages_->showMessageBox(err);
    if (Comm->isOpen()) {
        state_.pipeline.reset();  // a new stream starts empty
        openPath_ = path;
        openBaud_ = ls.baud;
        openIdentity_ = ports_ ? ports_->identity(path) : std::nullopt;
        emit streamStarted();
    }
    showPortState();
}

void PortPanel::closePort()
{
    if (!Comm->isOpen())
        return;
    // The reader stops first; all it read is then decoded, however much, and the stream's end
    // settles its last frame (which otherwise waits for the next "$" of a stream that is over).
    Comm->close();
    state_.pipeline.drain(*Comm);
    state_.pipeline.finish();
    emit dataArrived();
    showPortState();
}

void PortPanel::drainPort()
{
    drainQueued_ = false;
    if (state_.pipeline.drain(*Comm, kDrainBudgetMs) && !drainQueued_) {
        drainQueued_ = true;
        QMetaObject::invokeMethod(this, &PortPanel::drainPort, Qt::QueuedConnection);
    }
    emit dataArrived();
}

void PortPanel::portFailed(const QString& reason)
{
    if (!Comm->isOpen())
        return;
    closePort();
    if (messages_) {
        // The plain unplug says it all; any other reason is the system's and adds something.
        QString text = QStringLiteral("端口已断开，已自动关闭。");
        if (!reason.isEmpty() && reason != deviceGoneReason())
            text += QStringLiteral("\r\n") + reason;
        messages_->showMessageBox(text);
    }
    // Only a device that says who it is can be recognised when it comes back.
    if (openIdentity_ && !Comm->isOpen() && !replaying())
        reconnect_.watch(openPath_, *openIdentity_);
}

void PortPanel::showPortState()
{
    const bool open = Comm->isOpen();
    Open_Port_Button->setText(open ? QStringLiteral("关闭端口") : QStringLiteral("打开端口"));
    Chose_COM_Port_BOX->setEnabled(!open);
    Baud_ComboBox->setEnabled(!open);
    Port_Status_Label->setStyleSheet(open ? "color: blue;" : "color: red;");
    Port_Status_Label->setText(open ? QStringLiteral(" 端口已开启") : QStringLiteral(" 端口未开启"));
    state_.portOpen = open;
    emit portStateChanged(open);
}

}  // namespace wmx

namespace wmx {

QString PortPanel::startReplay(const QString& path, double speed)
{
    if (Comm->isOpen())
        return QStringLiteral("请先关闭端口，再回放原始录制。");
    if (state_.playbackRunning)
        return QStringLiteral("数据回放正在进行，请先停止。");
    stopReplay();
    auto src = std::make_unique<RawReplaySource>();
    if (QString why = src->open(path); !why.isEmpty())
        return why;
    src->setSpeed(speed);
    reconnect_.stop();
    replay_ = std::move(src);
    state_.replayRunning = true;
    modeBeforeReplay_ = state_.pipeline.decoder().mode();
    state_.pipeline.decoder().setMode(replay_->header().mode);
    state_.pipeline.reset();
    emit streamStarted();
    replayTimer_.start(0);
    return {};
}

void PortPanel::setReplaySpeed(double speed)
{
    if (!replay_)
        return;
    replay_->setSpeed(speed);
    replayTimer_.start(0);  // the next chunk's time changed
}

void PortPanel::replayTick()
{
    if (!replay_)
        return;
    state_.pipeline.drain(*replay_, kDrainBudgetMs);
    emit dataArrived();
    const std::int64_t wait = replay_->waitUs();
    if (wait < 0)
        return endReplay();
    replayTimer_.start(int(std::min<std::int64_t>((wait + 999) / 1000, 1000)));
}

void PortPanel::stopReplay()
{
    if (replay_)
        endReplay();
}

void PortPanel::endReplay()
{
    replayTimer_.stop();
    const QString note = rawReplayNote(*replay_);
    state_.pipeline.finish();
    // the capture's mode was lent for the replay; a choice the user made meanwhile stands
    if (state_.pipeline.decoder().mode() == replay_->header().mode)
        state_.pipeline.decoder().setMode(modeBeforeReplay_);
    replay_.reset();
    state_.replayRunning = false;
    emit dataArrived();
    emit replayFinished(note);
}

void PortPanel::deviceReturned(const QString& path)
{
    if (Comm->isOpen() || replaying() || state_.playbackRunning)
        return;  // the user has moved on
    const QString name = QFileInfo(path).fileName();
    if (!autoReconnect_ && !(askReopen_ && askReopen_(name)))
        return;
    if (Comm->isOpen() || replaying())
        return;  // opened meanwhile, while the question was up
    if (ports_)
        Scan_Prt();
    openPortAt(path, openBaud_);
}

}  // namespace wmx
