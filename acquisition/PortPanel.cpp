/*
 * Runs the status-bar port controls and every source that feeds the acquisition pipeline: a serial
 * or network port read by SerialPort, or a raw capture replayed on a timer. Open_Port_ButtonClick
 * opens the chosen path, resets the pipeline and emits streamStarted. The reader's queued
 * chunksReady signal then drives drainPort in time-limited slices. A failure closes the port and
 * then either schedules a TCP retry with growing delays or hands the device's identity to the
 * ReconnectWatcher, whose returned signal reopens it. A port and a replay exclude each other:
 * opening stops a replay, and a replay is refused while a port is open.
 */
#include "acquisition/PortPanel.h"

#include "app/AppState.h"
#include "app/Platform.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace wmx {

namespace {
constexpr int kDrainBudgetMs = 8;  // then let painting and input run before taking more
constexpr int kRecentAddresses = 8;

// Only an address that parses as a TCP client counts; servers and UDP addresses are never retried.
bool isTcpClient(const QString& path)
{
    NetAddress a;
    // parseNetAddress returns an error text, which is empty on success.
    return isNetAddress(path) && parseNetAddress(path, a).isEmpty() && a.kind == NetAddress::Kind::TcpClient;
}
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
    // These are queued so the handlers run on the panel's thread, whichever thread the port emits
    // from.
    connect(Comm.get(), &SerialPort::chunksReady, this, &PortPanel::drainPort, Qt::QueuedConnection);
    connect(Comm.get(), &SerialPort::failed, this, &PortPanel::portFailed, Qt::QueuedConnection);
    connect(Comm.get(), &SerialPort::notice, this, &PortPanel::portNotice, Qt::QueuedConnection);
    // Enter does not turn typed text into an item; rememberAddress maintains the address entries
    // instead.
    Chose_COM_Port_BOX->setInsertPolicy(QComboBox::NoInsert);
    connect(Chose_COM_Port_BOX, &QComboBox::currentIndexChanged, this, &PortPanel::portChoiceChanged);
    connect(Chose_COM_Port_BOX, &QComboBox::currentTextChanged, this, [this] {
        showBaudState();  // the baud list follows what is typed
    });
    netRetry_.setSingleShot(true);
    connect(&netRetry_, &QTimer::timeout, this, [this] {
        // A retry is dropped, with its backoff reset, once the user opened something or a replay
        // or playback runs.
        if (Comm->isOpen() || replaying() || state_.playbackRunning)
            return stopRetry();  // the user has moved on
        Port_Status_Label->setText(QStringLiteral(" 正在重连"));
        LineSettings ls;
        ls.baud = openBaud_;
        // A failed attempt schedules the next one with a longer delay.
        if (const QString err = Comm->open(openPath_, ls); !err.isEmpty())
            return retryConnection(err);
        state_.pipeline.reset();
        netUp_ = false;
        // retryOpen_ marks a port opened by a retry that has not connected yet, so a failure
        // before portNotice is retried again even though netUp_ is false.
        retryOpen_ = true;
        emit streamStarted();
        showPortState();
        // Set again because showPortState just showed the port as open; the label changes once
        // portNotice reports a connection.
        Port_Status_Label->setText(QStringLiteral(" 正在重连"));
    });
    replayTimer_.setSingleShot(true);
    replayTimer_.setTimerType(Qt::PreciseTimer);
    connect(&replayTimer_, &QTimer::timeout, this, &PortPanel::replayTick);
    connect(&reconnect_, &ReconnectWatcher::returned, this, &PortPanel::deviceReturned);
}

PortPanel::~PortPanel()
{
    // The replay timer stops before the port closes so no tick runs during destruction.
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
    scannedPorts_ = ports_ ? ports_->ports() : std::vector<PortEntry>{};
    state_.portCount = scannedPorts_.empty() ? 0 : int(scannedPorts_.size()) - 1;
    rebuildPortList();
    // rebuildPortList left the index at -1, so this change always fires currentIndexChanged and
    // portChoiceChanged updates the field's editability.
    Chose_COM_Port_BOX->setCurrentIndex(0);
}

// The serial ports (or "无可用端口!"), the network addresses used lately, and the entry for typing one.
void PortPanel::rebuildPortList()
{
    // Signals stay blocked while the list is emptied and refilled, so portChoiceChanged sees none
    // of the intermediate states.
    const QSignalBlocker quiet(Chose_COM_Port_BOX);
    Chose_COM_Port_BOX->clear();
    if (scannedPorts_.empty())
        Chose_COM_Port_BOX->addItem(QStringLiteral("无可用端口!"));
    for (const PortEntry& p : scannedPorts_)
        Chose_COM_Port_BOX->addItem(p.name);
    for (const QString& a : netAddresses_)
        Chose_COM_Port_BOX->addItem(a);
    Chose_COM_Port_BOX->addItem(typeAddressItem());
    Chose_COM_Port_BOX->setCurrentIndex(-1);  // the caller's choice then always announces itself
}

void PortPanel::rememberAddress(const QString& address)
{
    NetAddress a;
    // Anything that is not a valid address is ignored and never listed.
    if (!isNetAddress(address) || !parseNetAddress(address, a).isEmpty())
        return;
    const QString text = address.trimmed();
    // An address that is already first changes nothing, so the list is not rebuilt.
    if (netAddresses_.value(0) == text)
        return;
    // Removing and then prepending moves a repeated address to the front without a duplicate; past
    // eight entries, the oldest drop off.
    netAddresses_.removeAll(text);
    netAddresses_.prepend(text);
    while (netAddresses_.size() > kRecentAddresses)
        netAddresses_.removeLast();
    // The current text and editability are saved before the rebuild; typed text that is not an
    // item goes back into the edit field afterwards.
    const QString chosen = Chose_COM_Port_BOX->currentText();
    const bool typing = Chose_COM_Port_BOX->isEditable();
    rebuildPortList();
    const int i = Chose_COM_Port_BOX->findText(chosen, Qt::MatchExactly);
    Chose_COM_Port_BOX->setCurrentIndex(i >= 0 ? i : 0);
    if (typing && i < 0)
        Chose_COM_Port_BOX->setEditText(chosen);
}

// An address (remembered or the entry for typing one) makes the list's field editable; a serial
// port does not, as before.
void PortPanel::portChoiceChanged()
{
    const int i = Chose_COM_Port_BOX->currentIndex();
    const QString item = Chose_COM_Port_BOX->itemText(i);
    // The last item is always the typing entry, because rebuildPortList adds it last.
    const bool typing = i >= 0 && i == Chose_COM_Port_BOX->count() - 1;
    const bool address = typing || isNetAddress(item);
    if (Chose_COM_Port_BOX->isEditable() != address) {
        // setEditable(true) gives the box a line edit; the handler below lets Return open the
        // address unless a port is already open.
        Chose_COM_Port_BOX->setEditable(address);
        Chose_COM_Port_BOX->setMinimumWidth(address ? 180 : 110);  // room for "tcp://192.168.1.20:5000"
        if (address) {
            Chose_COM_Port_BOX->lineEdit()->setPlaceholderText(QStringLiteral("tcp://主机:端口"));
            connect(Chose_COM_Port_BOX->lineEdit(), &QLineEdit::returnPressed, this, [this] {
                if (!Comm->isOpen())
                    Open_Port_ButtonClick();
            });
        }
    }
    if (typing) {
        // Choosing the typing entry clears its label from the field, so the address is typed into
        // an empty field.
        Chose_COM_Port_BOX->setEditText(QString());
        Chose_COM_Port_BOX->lineEdit()->setFocus();
    }
    showBaudState();
}

QString PortPanel::chosenPath() const
{
    // An editable field means an address: the typed text is the path, not an index.
    if (Chose_COM_Port_BOX->isEditable())
        return Chose_COM_Port_BOX->currentText().trimmed();
    const int idx = Chose_COM_Port_BOX->currentIndex();
    // Indexes past the scanned ports (remembered addresses, the typing entry, or the placeholder
    // when nothing was found) give an empty path.
    if (idx >= 0 && std::size_t(idx) < scannedPorts_.size())
        return scannedPorts_[std::size_t(idx)].path;
    return {};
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
    if (isNetAddress(path)) {
        rememberAddress(path);
        // A valid address was just remembered and is found; an invalid one is not, so the typing
        // entry is chosen and the text put back for Open_Port_ButtonClick to reject.
        const int i = Chose_COM_Port_BOX->findText(path.trimmed(), Qt::MatchExactly);
        Chose_COM_Port_BOX->setCurrentIndex(i >= 0 ? i : Chose_COM_Port_BOX->count() - 1);
        if (i < 0)
            Chose_COM_Port_BOX->setEditText(path);  // a bad address: its error is shown on opening
        return Open_Port_ButtonClick();
    }
    int idx = -1;
    // Matches by path or by name; the last match wins.
    for (std::size_t i = 0; i < scannedPorts_.size(); ++i)
        if (scannedPorts_[i].path == path || scannedPorts_[i].name == path)
            idx = int(i);
    if (idx < 0) {
        // An unlisted path is added with itself as its name; once scannedPorts_ is non-empty, the
        // rebuilt list has no placeholder item.
        scannedPorts_.push_back({path, path});  // the "无可用端口!" entry goes
        rebuildPortList();
        idx = int(scannedPorts_.size()) - 1;
    }
    Chose_COM_Port_BOX->setCurrentIndex(idx);
    if (baud > 0) {
        // A rate missing from the list is appended and chosen, so Open_Port_ButtonClick reads it
        // from the box like any other rate.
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
    // Any pending TCP retry is cancelled first, whether this click opens or closes.
    stopRetry();  // the user decides now
    if (Comm->isOpen()) {
        closePort();
        return;
    }
    stopReplay();  // the port's stream takes over
    reconnect_.stop();
    const QString path = chosenPath();
    bool ok = false;
    LineSettings ls;
    ls.baud = Baud_ComboBox->currentText().toInt(&ok, 10);
    // Text that is not a number falls back to the default rate.
    if (!ok)
        ls.baud = kBaudRates[kDefaultBaudIndex];
    // Slow lines read in 20 ms intervals and faster ones every 1 ms; for example, 9600 gives 20
    // and 115200 gives 1.
    ls.readIntervalMs = ls.baud <= 9600 ? 20 : 1;
    QString err;
    // The messages are checked in order: an empty typed field, no port at all, typed text that is
    // not an address; only then is Comm asked to open.
    if (path.isEmpty() && Chose_COM_Port_BOX->isEditable())
        err = QStringLiteral("请输入网络地址：tcp://主机:端口、tcp://:端口 或 udp://:端口");
    else if (path.isEmpty())
        err = QStringLiteral("端口打开错误！");
    else if (NetAddress typed; Chose_COM_Port_BOX->isEditable() && !isNetAddress(path))
        err = parseNetAddress(path, typed);  // typed, but not an address: says what it should be
    else
        err = Comm->open(path, ls);
    if (!err.isEmpty() && messages_)
        messages_->showMessageBox(err);
    // Success is read from Comm, not from err: only an open port resets the pipeline and records
    // what was opened.
    if (Comm->isOpen()) {
        state_.pipeline.reset();  // a new stream starts empty
        netUp_ = false;
        backoff_.reset();
        if (isNetAddress(path))
            rememberAddress(path);
        openPath_ = path;
        openBaud_ = ls.baud;
        // The identity is taken while the device is present, because portFailed needs it after an
        // unplug.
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
    // Listeners see the final frames that the flush and finish produced.
    emit dataArrived();
    showPortState();
}

void PortPanel::drainPort()
{
    // drain returns true when its budget ran out with data left; the panel then queues one more
    // call instead of looping, so painting and input run between slices. drainQueued_ keeps at
    // most one such call pending.
    drainQueued_ = false;
    if (state_.pipeline.drain(*Comm, kDrainBudgetMs) && !drainQueued_) {
        drainQueued_ = true;
        QMetaObject::invokeMethod(this, &PortPanel::drainPort, Qt::QueuedConnection);
    }
    emit dataArrived();
}

void PortPanel::portFailed(const QString& reason)
{
    // A failure reported after the port was already closed is ignored.
    if (!Comm->isOpen())
        return;
    closePort();
    // A TCP client is retried only with auto-reconnect on, and only after it connected once or was
    // opened by a retry; otherwise the reason is shown.
    if (isTcpClient(openPath_) && autoReconnect_ && (netUp_ || retryOpen_))
        return retryConnection(reason);
    if (messages_ && isNetAddress(openPath_) && !netUp_) {
        messages_->showMessageBox(reason);  // it never connected: the reason says it all
    } else if (messages_) {
        // The plain unplug says it all; any other reason is the system's and adds something.
        QString text = QStringLiteral("端口已断开，已自动关闭。");
        // deviceGoneReason() is the plain unplug text and is not added a second time.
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
    showBaudState();
    Port_Status_Label->setStyleSheet(open ? "color: blue;" : "color: red;");
    Port_Status_Label->setText(open ? QStringLiteral(" 端口已开启") : QStringLiteral(" 端口未开启"));
    Port_Status_Label->setToolTip(QString());
    // A pending retry replaces the closed text with the countdown, for example " 4 秒后重连" after a 4
    // s delay.
    if (!open && netRetry_.isActive())
        Port_Status_Label->setText(QStringLiteral(" %1 秒后重连").arg(netRetryDelay_));
    state_.portOpen = open;
    emit portStateChanged(open);
}

// A network address has no baud rate: the list says so rather than pretend.
void PortPanel::showBaudState()
{
    const bool open = Comm->isOpen();
    // When open, the opened path decides; when closed, an editable field means an address is being
    // chosen.
    const bool network = open ? isNetAddress(openPath_) : Chose_COM_Port_BOX->isEditable();
    Baud_ComboBox->setEnabled(!open && !network);
    Baud_ComboBox->setToolTip(network ? QStringLiteral("网络地址不使用波特率") : QString());
}

void PortPanel::setAutoReconnect(bool on)
{
    autoReconnect_ = on;
    // Turning the option off cancels a pending TCP retry and restores the closed status text.
    if (!on && netRetry_.isActive()) {
        stopRetry();
        showPortState();
    }
}

// What a network source says while it stays open: a peer connected, left or was replaced.
void PortPanel::portNotice(const QString& text)
{
    if (!Comm->isOpen())
        return;
    // Any notice proves the network source connected, so a later drop is retried and the delays
    // start over from the first.
    netUp_ = true;
    retryOpen_ = false;
    backoff_.reset();
    // the status bar has room for a few words; the whole note is the tooltip
    const QString brief = text.contains(QStringLiteral("取代了")) ? QStringLiteral(" 新连接已接替")
                          : text.contains(QStringLiteral("已断开")) ? QStringLiteral(" 等待新连接")
                                                                     : QStringLiteral(" 已连接");
    Port_Status_Label->setText(brief);
    Port_Status_Label->setToolTip(text);
}

// A dropped TCP connection is tried again after 1, 2, 4 ... 30 s; the status bar says when.
void PortPanel::retryConnection(const QString& reason)
{
    // Each call takes the next delay from backoff_, which stopRetry and portNotice reset.
    netRetryDelay_ = backoff_.nextSeconds();
    netRetry_.start(netRetryDelay_ * 1000);
    showPortState();
    // The tooltip is set after showPortState, which clears it.
    Port_Status_Label->setToolTip(QStringLiteral("连接已断开：%1\n%2 秒后重连").arg(reason).arg(netRetryDelay_));
}

void PortPanel::stopRetry()
{
    netRetry_.stop();
    retryOpen_ = false;
    backoff_.reset();
}

}  // namespace wmx

namespace wmx {

QString PortPanel::startReplay(const QString& path, double speed)
{
    if (Comm->isOpen())
        return QStringLiteral("请先关闭端口，再回放原始录制。");
    if (state_.playbackRunning)
        return QStringLiteral("数据回放正在进行，请先停止。");
    // A replay already running is ended, with its note emitted, before the new file is opened.
    stopReplay();
    auto src = std::make_unique<RawReplaySource>();
    if (QString why = src->open(path); !why.isEmpty())
        return why;
    src->setSpeed(speed);
    reconnect_.stop();
    replay_ = std::move(src);
    state_.replayRunning = true;
    // The decoder's mode is saved and replaced with the capture's; endReplay puts it back.
    modeBeforeReplay_ = state_.pipeline.decoder().mode();
    state_.pipeline.decoder().setMode(replay_->header().mode);
    state_.pipeline.reset();
    emit streamStarted();
    // A zero-delay shot runs the first tick on the next pass of the event loop.
    replayTimer_.start(0);
    return {};
}

void PortPanel::setReplaySpeed(double speed)
{
    if (!replay_)
        return;
    replay_->setSpeed(speed);
    // The timer is restarted so the wait is recomputed at the new speed.
    replayTimer_.start(0);  // the next chunk's time changed
}

void PortPanel::replayTick()
{
    if (!replay_)
        return;
    // Takes the chunks that are due, within the same time budget as a port.
    state_.pipeline.drain(*replay_, kDrainBudgetMs);
    emit dataArrived();
    const std::int64_t wait = replay_->waitUs();
    // A negative wait means no record is left, so the replay ends.
    if (wait < 0)
        return endReplay();
    // The wait is in µs, rounded up to ms and capped at one second: 1500 µs gives 2 ms, and 5 s
    // gives 1000 ms.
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
    // The note is built before the source is reset, because it reads the source's header and end
    // status.
    const QString note = rawReplayNote(*replay_);
    state_.pipeline.finish();
    // the capture's mode was lent for the replay; a choice the user made meanwhile stands
    if (state_.pipeline.decoder().mode() == replay_->header().mode)
        state_.pipeline.decoder().setMode(modeBeforeReplay_);
    replay_.reset();
    // replayFinished is emitted last, after the state no longer shows a replay.
    state_.replayRunning = false;
    emit dataArrived();
    emit replayFinished(note);
}

void PortPanel::deviceReturned(const QString& path)
{
    // Checked before asking, so no question appears for a device the user no longer needs.
    if (Comm->isOpen() || replaying() || state_.playbackRunning)
        return;  // the user has moved on
    const QString name = QFileInfo(path).fileName();
    // With auto-reconnect off, reopening needs a question callback that answers yes; without a
    // callback nothing happens.
    if (!autoReconnect_ && !(askReopen_ && askReopen_(name)))
        return;
    if (Comm->isOpen() || replaying())
        return;  // opened meanwhile, while the question was up
    // A rescan lists the returned device under its name before openPortAt looks it up.
    if (ports_)
        Scan_Prt();
    // Reopens at the rate the device was last opened with.
    openPortAt(path, openBaud_);
}

}  // namespace wmx
