/*
 * Ties the link submenu to the pipeline and the port panel. A LinkHealth consumer attached to the
 * pipeline yields snapshots, which the panel, the tooltip and healthTextNow turn into text. A
 * RawCaptureWriter is tapped into the pipeline only while a recording runs. Replays go through
 * PortPanel at the speed chosen in the menu. The frame format is kept per port name in the
 * settings store and is reloaded when a stream starts or when the format menu opens for a closed
 * port. A one-second tick flushes the capture, checks it for write failures and refreshes the
 * tooltip, and the destructor detaches every consumer before the members they point at are
 * destroyed.
 */
#include "acquisition/LinkTools.h"

#include "acquisition/PortPanel.h"
#include "acquisition/TextConsoleWindow.h"
#include "app/AppState.h"
#include "app/Platform.h"
#include "app/Settings.h"
#include "files/FileDialogs.h"

#include <QActionGroup>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

namespace wmx {

namespace {
const QString kRawType = QStringLiteral("原始录制(.wmxraw)");
const QString kRawSuffix = QStringLiteral(".wmxraw");
}  // namespace

// The panel holds no figures of its own; each refresh calls the callback, so it shows exactly what
// healthTextNow builds, status sources included.
LinkHealthPanel::LinkHealthPanel(std::function<QString()> text, QWidget* parent)
    : QDialog(parent), text_(std::move(text))
{
    setWindowTitle(QStringLiteral("链路状态"));
    label_ = new QLabel(this);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* box = new QVBoxLayout(this);
    box->addWidget(label_);
    // 500 ms gives two refreshes a second, and only while visible, since showEvent starts the
    // timer and hideEvent stops it.
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &LinkHealthPanel::refresh);
    // Filled once here so the label already has text if it is read before the first show.
    refresh();
}

void LinkHealthPanel::refresh()
{
    label_->setText(text_());
}

void LinkHealthPanel::showEvent(QShowEvent* e)
{
    // Refreshing before the timer starts means a freshly shown panel is current rather than up to
    // half a second old.
    refresh();
    timer_.start();
    QDialog::showEvent(e);
}

void LinkHealthPanel::hideEvent(QHideEvent* e)
{
    timer_.stop();
    QDialog::hideEvent(e);
}

LinkTools::LinkTools(AppState& state, PortPanel& ports, QMenu* Link_Menu, MessageBoxes* messages, FileDialogs* dialogs,
                     QWidget* parent, Question ask)
    : QObject(parent), state_(state), ports_(&ports), messages_(messages), dialogs_(dialogs), parent_(parent),
      ask_(std::move(ask)), health_(state.pipeline)
{
    // The default question captures this, so it is valid only while this object lives; setQuestion
    // never clears it, so ask_ is never empty.
    if (!ask_)
        ask_ = [this](const QString& text) {
            return QMessageBox::question(parent_, QStringLiteral("Wavemonix"), text) == QMessageBox::Yes;
        };
    // From here health_ gets every frame through takeFrame; the destructor detaches it before
    // health_ is destroyed.
    state_.pipeline.attach(&health_);
    connect(ports_, &PortPanel::streamStarted, this, &LinkTools::streamStarted);
    connect(ports_, &PortPanel::dataArrived, this, &LinkTools::checkRecording);
    connect(ports_, &PortPanel::replayFinished, this, &LinkTools::replayEnded);
    connect(ports_, &PortPanel::portStateChanged, this, &LinkTools::updateItems);
    // ask_ is looked up when PortPanel asks, not now, so a later setQuestion applies to reopen
    // questions too.
    ports_->setReopenQuestion([this](const QString& name) {
        return ask_(QStringLiteral("设备 %1 已重新连接，是否重新打开端口？").arg(name));
    });

    QMenu* m = Link_Menu;
    Health_Item = m->addAction(QStringLiteral("链路状态…"), this, &LinkTools::showHealthPanel);
    m->addSeparator();
    Raw_Start_Item = m->addAction(QStringLiteral("开始原始录制…"), this, &LinkTools::startRawRecording);
    Raw_Stop_Item = m->addAction(QStringLiteral("停止原始录制"), this, &LinkTools::stopRawRecording);
    m->addSeparator();
    Replay_Item = m->addAction(QStringLiteral("回放原始录制…"), this, &LinkTools::replayRawCapture);
    Replay_Stop_Item = m->addAction(QStringLiteral("停止回放"), this, &LinkTools::stopReplay);
    Replay_Speed_Menu = m->addMenu(QStringLiteral("回放速度"));
    auto* speeds = new QActionGroup(this);
    // A speed of 0 means as fast as possible; the item equal to speed_ (1 at start) starts
    // checked, and the action group keeps a single one checked.
    const std::pair<const char*, double> choices[] = {{"1×", 1}, {"2×", 2}, {"5×", 5}, {"10×", 10}, {"最快", 0}};
    for (const auto& [label, speed] : choices) {
        QAction* a = Replay_Speed_Menu->addAction(QString::fromUtf8(label));
        a->setCheckable(true);
        a->setChecked(speed == speed_);
        speeds->addAction(a);
        // The copy gives the lambda a plain variable to capture by value, which a structured
        // binding cannot be under C++17.
        const double s = speed;
        connect(a, &QAction::triggered, this, [this, s] { setReplaySpeed(s); });
    }
    m->addSeparator();
    Console_Item = m->addAction(QStringLiteral("串口终端…"), this, &LinkTools::showConsole);
    Chart_Console_Item = nullptr;
    // The second console item exists only when this submenu's parent widget is itself a menu;
    // otherwise Chart_Console_Item stays null.
    if (auto* chart = qobject_cast<QMenu*>(m->parentWidget())) {
        // also in the chart's menu, before the submenus that end it
        const QList<QAction*> items = chart->actions();
        // Walks back over trailing submenu actions: for [A, B, Sub1, Sub2] it stops at 2 and
        // inserts before Sub1; with no trailing submenus at equals the size and a null "before"
        // appends.
        qsizetype at = items.size();
        while (at > 0 && items[at - 1]->menu())
            --at;
        Chart_Console_Item = new QAction(QStringLiteral("串口终端…"), chart);
        connect(Chart_Console_Item, &QAction::triggered, this, &LinkTools::showConsole);
        chart->insertAction(at < items.size() ? items[at] : nullptr, Chart_Console_Item);
    }
    Format_Menu = m->addMenu(QStringLiteral("数据格式"));
    auto* formats = new QActionGroup(this);
    const std::pair<const char*, FrameFormat> formatChoices[] = {
        {"二进制帧", FrameFormat::Binary}, {"文本行", FrameFormat::Text}, {"自动识别", FrameFormat::Auto}};
    // Filled in formatChoices order, which fixes which pointer becomes the binary, text and auto
    // item below.
    QAction* formatItems[3];
    int i = 0;
    for (const auto& [label, f] : formatChoices) {
        QAction* a = Format_Menu->addAction(QString::fromUtf8(label));
        a->setCheckable(true);
        formats->addAction(a);
        const FrameFormat format = f;
        connect(a, &QAction::triggered, this, [this, format] { setFrameFormat(format); });
        formatItems[i++] = a;
    }
    Format_Binary_Item = formatItems[0];
    Format_Text_Item = formatItems[1];
    Format_Auto_Item = formatItems[2];
    // the list's port may have changed since: show what is kept for it
    connect(Format_Menu, &QMenu::aboutToShow, this, &LinkTools::showFormat);
    // Connected to toggled, so both a click and setChecked from setAutoReconnect reach the port
    // panel.
    Auto_Reconnect_Item = m->addAction(QStringLiteral("自动重连"));
    Auto_Reconnect_Item->setCheckable(true);
    Auto_Reconnect_Item->setChecked(ports_->autoReconnect());
    connect(Auto_Reconnect_Item, &QAction::toggled, this, &LinkTools::setAutoReconnect);

    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] {
        // The flush comes first so a write error it raises is caught by checkRecording within a
        // second, even when no data arrives to trigger it.
        if (recorder_.recording()) {
            recorder_.flush();
            checkRecording();
        }
        if (tooltip_)
            tooltip_->setToolTip(healthTextNow());
    });
    tick_.start();
    // Sets the format checks and the items' enabled states once at construction, before any signal
    // has fired.
    showFormat();
    updateItems();
}

LinkTools::~LinkTools()
{
    // The console and panel callbacks capture this, so they go first; a QPointer already cleared
    // gives null, and deleting null does nothing.
    delete panel_.data();  // it reads our figures
    delete console_.data();  // it reads our lines
    // Every pipeline hook into our members is removed before those members are destroyed.
    state_.pipeline.detachText(&consoleLines_);
    state_.pipeline.detach(&health_);
    state_.pipeline.detachTap(&recorder_);
    if (recorder_.recording())
        recorder_.finish();
    // The reopen question captures this; ports_ may already be null if the main window destroyed
    // the panel first.
    if (ports_)
        ports_->setReopenQuestion({});
}

void LinkTools::setDialogs(FileDialogs* dialogs)
{
    dialogs_ = dialogs;
    updateItems();
}

void LinkTools::setQuestion(Question ask)
{
    // An empty callback is ignored, so the question set earlier stays.
    if (ask)
        ask_ = std::move(ask);
}

void LinkTools::setTooltipTarget(QWidget* w)
{
    tooltip_ = w;
    // Set at once rather than waiting up to a second for the next tick.
    if (w)
        w->setToolTip(healthTextNow());
}

HealthSnapshot LinkTools::snapshot() const
{
    const RawReplaySource* replay = ports_ ? ports_->replaySource() : nullptr;
    // During a replay, the replay's clock keeps the last-second window on the same time line as
    // the replayed frames.
    const std::int64_t now = replay ? replay->clockUs() : steadyMicros();
    const SerialPort* comm = ports_ ? ports_->comm() : nullptr;
    // Queued bytes are read only from an open port; otherwise the snapshot reports 0.
    return health_.snapshot(now, comm && comm->isOpen() ? comm->queuedBytes() : 0);
}

QString LinkTools::healthTextNow() const
{
    QString t = healthText(snapshot());
    const SerialPort* comm = ports_ ? ports_->comm() : nullptr;
    if (comm && comm->isOpen())
        if (const QString note = comm->linkNote(); !note.isEmpty())
            t += QLatin1Char('\n') + note;
    for (const auto& source : statusSources_)
        if (const QString more = source(); !more.isEmpty())
            t += QLatin1Char('\n') + more;
    return t;
}

void LinkTools::say(const QString& text)
{
    if (messages_)
        messages_->showMessageBox(text);
}

void LinkTools::showHealthPanel()
{
    // Created on first use and reused; if the dialog has been destroyed the QPointer is null and a
    // new one is made.
    if (!panel_)
        panel_ = new LinkHealthPanel([this] { return healthTextNow(); }, parent_);
    panel_->show();
    panel_->raise();
}

TextConsoleWindow* LinkTools::console() const
{
    return console_.data();
}

void LinkTools::showConsole()
{
    if (!console_) {
        // lines are kept from the first showing on; a binary stream's text between frames too
        state_.pipeline.attachText(&consoleLines_);
        // Set together with the text attachment, so text between binary frames also reaches the
        // console's lines.
        state_.pipeline.setBinaryTextLines(true);
        console_ = new TextConsoleWindow(consoleLines_, [this] {
            const SerialPort* comm = ports_ ? ports_->comm() : nullptr;
            // The window gets the open port's native handle, or -1 when no port is open.
            return comm && comm->isOpen() ? comm->nativeHandle() : -1;
        }, parent_);
    }
    console_->show();
    console_->raise();
}

void LinkTools::startRawRecording()
{
    // Does nothing while already recording or with no dialog provider; the menu item is disabled
    // in both cases too.
    if (recorder_.recording() || !dialogs_)
        return;
    SaveDialogRequest r;
    r.title = QStringLiteral("开始原始录制");
    r.types = {kRawType};
    r.patterns = {QStringLiteral("*.wmxraw")};
    r.directory = state_.outputDirectory;
    // The proposed name is "raw-" followed by the local time as yyyyMMdd-hhmmss.
    r.proposedName = QStringLiteral("raw-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const std::optional<SaveDialogAnswer> a = dialogs_->askSavePath(r);
    if (!a || a->path.isEmpty())
        return;
    QString path = a->path;
    // The check ignores case: "cap.WMXRAW" stays as it is, while "cap" becomes "cap.wmxraw".
    if (!path.endsWith(kRawSuffix, Qt::CaseInsensitive))
        path += kRawSuffix;
    RawHeader h;
    // Milliseconds since the epoch times 1000 gives the header's microseconds.
    h.startUtcUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    const SerialPort* comm = ports_->comm();
    // Baud is 0 when no port is open, as during a replay.
    h.baud = comm && comm->isOpen() ? std::uint32_t(comm->actualBaud()) : 0;
    h.mode = state_.pipeline.decoder().mode();
    // a replay's chunks carry the capture's times: keep them on that time line
    const RawReplaySource* replay = ports_->replaySource();
    const QString why = recorder_.start(path, h, replay ? replay->clockUs() : steadyMicros());
    if (!why.isEmpty()) {
        say(QStringLiteral("无法开始原始录制：") + why);
        return;
    }
    // The tap is attached only after start succeeded, so the recorder sees bytes only while its
    // file is open.
    state_.pipeline.attachTap(&recorder_);
    updateItems();
}

void LinkTools::stopRawRecording()
{
    if (!recorder_.recording())
        return;
    // Detached before finish so no chunk reaches the writer after its file is closed.
    state_.pipeline.detachTap(&recorder_);
    const QString why = recorder_.finish();
    if (!why.isEmpty())
        say(QStringLiteral("原始录制未能保存：%1\r\n已录制的数据保留在：%2").arg(why, recorder_.partialPath()));
    updateItems();
}

void LinkTools::checkRecording()
{
    // Runs on every dataArrived and every tick; it acts only on a recording whose writer reports a
    // failure.
    if (!recorder_.recording() || !recorder_.failed())
        return;
    // a failed write ends the recording at once; the user hears it once
    state_.pipeline.detachTap(&recorder_);
    const QString why = recorder_.error();
    // finish's own result is not used here; the user is told the error that stopped the recording.
    recorder_.finish();
    say(QStringLiteral("原始录制已停止：%1\r\n已录制的数据保留在：%2").arg(why, recorder_.partialPath()));
    updateItems();
}

void LinkTools::replayRawCapture()
{
    if (!dialogs_)
        return;
    OpenDialogRequest r;
    r.title = QStringLiteral("回放原始录制");
    r.filter = QStringLiteral("原始录制(*.wmxraw)");
    r.directory = state_.outputDirectory;
    const QString path = dialogs_->askOpenPath(r);
    if (path.isEmpty())
        return;
    // An empty result means the replay started; the menu items are updated either way.
    const QString why = ports_->startReplay(path, speed_);
    if (!why.isEmpty())
        say(QStringLiteral("无法回放原始录制：") + why);
    updateItems();
}

void LinkTools::stopReplay()
{
    ports_->stopReplay();
}

void LinkTools::setReplaySpeed(double speed)
{
    speed_ = speed;
    // Remembered for the next replay and passed on to a replay already running.
    ports_->setReplaySpeed(speed);
}

void LinkTools::setAutoReconnect(bool on)
{
    ports_->setAutoReconnect(on);
    // setChecked only when the state differs, so the toggled signal it raises calls back here once
    // more and then stops.
    if (Auto_Reconnect_Item->isChecked() != on)
        Auto_Reconnect_Item->setChecked(on);
}

QString LinkTools::formatPortName() const
{
    return ports_ ? ports_->Chose_COM_Port_BOX->currentText() : QString();  // the list is locked while open
}

void LinkTools::streamStarted()
{
    // a port's stream is read as chosen for that port; a replay as chosen last
    // (without a settings store the choice made last stands)
    if (ports_ && ports_->isOpen() && !ports_->replaying() && settings_) {
        const std::optional<int> v = loadLineFormat(*settings_, formatPortName());
        state_.pipeline.setFormat(v ? FrameFormat(*v) : FrameFormat::Binary);
    }
    // Figures restart for the new stream after the format is settled.
    health_.reset();
    showFormat();
}

void LinkTools::setFrameFormat(FrameFormat f)
{
    // A choice made during a replay, or with no port name, is applied but not saved.
    if (ports_ && !ports_->replaying()) {
        const QString name = formatPortName();
        if (settings_ && !name.isEmpty())
            saveLineFormat(*settings_, name, int(f));
    }
    state_.pipeline.setFormat(f);  // the stream is read anew from here
    // The figures restart, since counts from the previous format would mix with the new ones.
    health_.reset();
    showFormat();
}

void LinkTools::showFormat()
{
    FrameFormat f = state_.pipeline.format();
    // With nothing open and nothing replaying, the pipeline is set to the listed port's saved
    // format, so the menu and the pipeline agree.
    if (ports_ && !ports_->isOpen() && !ports_->replaying() && settings_) {
        // closed: the menu is about the port in the list
        const std::optional<int> v = loadLineFormat(*settings_, formatPortName());
        f = v ? FrameFormat(*v) : FrameFormat::Binary;
        state_.pipeline.setFormat(f);
    }
    // All three are set so exactly one item shows the current format.
    Format_Binary_Item->setChecked(f == FrameFormat::Binary);
    Format_Text_Item->setChecked(f == FrameFormat::Text);
    Format_Auto_Item->setChecked(f == FrameFormat::Auto);
}

void LinkTools::replayEnded(const QString& note)
{
    // Items are updated before the note is shown, so the menu is already correct while the message
    // is up.
    updateItems();
    if (!note.isEmpty())
        say(note);
}

void LinkTools::updateItems()
{
    const bool recording = recorder_.recording();
    // Recording needs dialogs and no running recording; a replay can start only while no port is
    // open, and it can be stopped only while one runs.
    Raw_Start_Item->setEnabled(!recording && dialogs_);
    Raw_Stop_Item->setEnabled(recording);
    Replay_Item->setEnabled(dialogs_ && !ports_->isOpen());
    Replay_Stop_Item->setEnabled(ports_->replaying());
}

}  // namespace wmx
