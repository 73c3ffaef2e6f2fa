/*
 * Carries out the main window's save, quick-save, screen-capture and load commands against the
 * shared AppState, reaching the window through SaveLoadHost, the dialogs through FileDialogs and
 * the screen through ScreenCapture. Loading runs in stages: Normal_Load_ItemClick reads the file
 * and shows the data-in form modally, the form's confirm action stores the grid through
 * loadConfirmed, and Loading_Data_Pro, queued to run after the command returns, hands the grid to
 * Playback. Playback reports back through the PlaybackSink overrides, which set and clear
 * state_.playbackRunning. The save and load commands return early while that flag is set.
 */
#include "SaveLoadController.h"

#include "files/Data_In_Form.h"
#include "files/OutputNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace wmx {

SaveLoadController::SaveLoadController(AppState& state, SaveLoadHost& host, FileDialogs& dialogs, ScreenCapture& screen,
                                       QWidget* dialogParent)
    : QObject(dialogParent), state_(state), host_(host), dialogs_(dialogs), screen_(screen), now_([] { return QDateTime::currentDateTime(); }),
      form_(new TData_In_Form(dialogParent)), playback_(*this)
{
    // When no output directory is set, the default is taken and whether it exists is recorded
    // once. ensureOutputDirectory later receives both the path and this flag.
    if (state_.outputDirectory.isEmpty()) {
        state_.outputDirectory = defaultOutputDirectory();
        state_.outputDirectoryExists = QFileInfo(state_.outputDirectory).isDir();
    }
    // The form gets four actions in order: pick a file with the same dialog the load command uses,
    // clear the chart, show a message, and hand a confirmed grid and its mode to loadConfirmed.
    form_->setActions({
        [this] {
            return dialogs_.askOpenPath(
                {QStringLiteral("打开数据文件"), QStringLiteral("文本表格(*.csv)"), openDialogDirectory()});
        },
        [this] { host_.clearChart(); },
        [this](const QString& text) { host_.showMessage(text); },
        [this](std::shared_ptr<const ChannelDataGrid> g, bool mode) { loadConfirmed(std::move(g), mode); },
    });
}

SaveLoadController::~SaveLoadController()
{
    // The form is deleted here only when it has no Qt parent. A parented form is left to its
    // parent, and a form already destroyed leaves the QPointer null, so it is skipped.
    if (form_ && !form_->parent())
        delete form_.data();
}

bool SaveLoadController::ensureOutputDirectory()
{
    return wmx::ensureOutputDirectory(state_.outputDirectory, state_.outputDirectoryExists);
}

// Where the program's own folder would be: the output folder when it is there, else the user's
// documents or home folder.
QString SaveLoadController::saveDialogDirectory() const
{
    if (QFileInfo(state_.outputDirectory).isDir())
        return state_.outputDirectory;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(docs).isDir() ? docs : QDir::homePath();
}

QString SaveLoadController::openDialogDirectory() const
{
    // lastOpenFolder_ is set when a file is picked in Normal_Load_ItemClick. If that folder no
    // longer exists, the save dialog's folder choice applies instead.
    if (!lastOpenFolder_.isEmpty() && QFileInfo(lastOpenFolder_).isDir())
        return lastOpenFolder_;
    return saveDialogDirectory();
}

// ---- save dialog ---------------------------------------------------------------------------

void SaveLoadController::Menu_Save_ItemClick()
{
    if (state_.playbackRunning)
        return;
    host_.releaseStayOnTop();
    if (allTracesEmpty(state_.live.traces())) {
        host_.showMessage(QStringLiteral("没有数据可以保存！"));
        return;
    }
    // pauseDisplay and setReadoutsHidden are called only when they would change something, as
    // SaveLoadHost expects. The display stays paused after the dialog closes.
    if (!state_.live.paused())
        host_.pauseDisplay();
    if (!state_.live.readoutsHidden())
        host_.setReadoutsHidden(true);

    // The counter rises before the dialog opens, so a cancelled dialog still uses up a number in
    // the proposed name.
    ++saveAsCount_;
    SaveDialogRequest req;
    req.title = QStringLiteral("保存通道数据");
    for (const SaveTypeInfo& t : kSaveTypes) {
        req.types << QString::fromUtf8(t.label);
        req.patterns << QStringLiteral("*") + QLatin1String(t.extension);
    }
    // The type list is built in kSaveTypes order, so the answer's index maps straight back to a
    // SaveType. An index out of range keeps the previous type.
    req.selectedType = int(lastType_);
    req.directory = saveDialogDirectory();
    req.proposedName = outputStem(now_(), saveAsCount_);
    if (const auto answer = dialogs_.askSavePath(req)) {
        if (answer->type >= 0 && answer->type < int(kSaveTypes.size()))
            lastType_ = SaveType(answer->type);
        const SaveType type = lastType_;
        const QString path = withTypeExtension(answer->path, type);
        // Image types save a render of the chart as it is drawn now, while the other types write
        // the live traces. An empty result means success, and only data saves get a confirming
        // box.
        const QString why = isImageType(type) ? saveImage(path, renderWidgetImage(host_.chartWidget()), type)
                                              : saveChannelsAs(type, path, state_.live.traces(), now_());
        if (!why.isEmpty())
            host_.showMessage(QStringLiteral("保存失败：") + why);
        else if (!isImageType(type))
            host_.showMessageBox(QStringLiteral("数据保存完毕！"));
    }
    // Shown again after every save dialog, also when they were hidden before and when it failed.
    if (state_.live.readoutsHidden())
        host_.setReadoutsHidden(false);
}

// ---- quick save and capture ----------------------------------------------------------------

QString SaveLoadController::Save_Channel_Data()
{
    if (allTracesEmpty(state_.live.traces()))
        return {};
    // One timestamp is used both to name the file and for the saved data, so the two cannot
    // differ.
    const QDateTime now = now_();
    const QString path = nextFreeOutputPath(state_.outputDirectory, now, quickSaveCount_, QStringLiteral(".csv"));
    const QString why = saveChannelsAs(SaveType::Csv, path, state_.live.traces(), now);
    if (!why.isEmpty()) {
        host_.showMessage(QStringLiteral("保存失败：") + why);
        return {};
    }
    return path;
}

void SaveLoadController::Quick_Save_Data()
{
    if (state_.playbackRunning || !ensureOutputDirectory())
        return;
    // A notice appears only when a path came back. Empty traces end the command silently.
    if (Save_Channel_Data().isEmpty())
        return;
    host_.showNotice(QStringLiteral("数据已保存在：") + state_.outputDirectory + QStringLiteral(" 目录下"));
}

void SaveLoadController::Quick_Screen_Capture()
{
    if (!ensureOutputDirectory())
        return;
    const QRect r = host_.windowFrame();
    // The frame is turned into right and bottom edges, and snapscreen turns them back into a size.
    // For example, left 100 with width 800 gives right 900, and 900 − 100 gives width 800 again.
    snapscreen(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

bool SaveLoadController::snapscreen(int left, int top, int right, int bottom)
{
    // A capture asked for while another is in progress returns false at once. The flag is cleared
    // on every path out, because nothing between here and the reset returns early.
    if (captureBusy_)
        return false;
    captureBusy_ = true;
    bool saved = false;
    const QImage shot = screen_.grab(QRect(left, top, right - left, bottom - top));
    if (!shot.isNull()) {
        const QString path =
            nextFreeOutputPath(state_.outputDirectory, now_(), quickSaveCount_, QStringLiteral(".bmp"));
        saved = saveImage(path, shot, SaveType::Bmp).isEmpty();
        if (saved)
            host_.showNotice(QStringLiteral("图像已保存在：") + state_.outputDirectory + QStringLiteral(" 目录下"));
    }
    captureBusy_ = false;
    return saved;
}

// ---- load and playback ---------------------------------------------------------------------

void SaveLoadController::Normal_Load_ItemClick()
{
    if (state_.playbackRunning || state_.replayRunning)  // one stream into the chart at a time
        return;
    host_.releaseStayOnTop();
    if (!state_.live.paused())
        host_.pauseDisplay();
    if (state_.portOpen)
        host_.closePort();
    const QString path = dialogs_.askOpenPath(
        {QStringLiteral("打开数据文件"), QStringLiteral("文本表格(*.csv)"), openDialogDirectory()});
    if (path.isEmpty())
        return;
    // The folder is remembered as soon as a path is chosen, even if reading the file then fails.
    lastOpenFolder_ = QFileInfo(path).absolutePath();
    LoadedText loaded = readChannelDataFile(path);
    if (!loaded.error.isEmpty()) {
        host_.showMessage(loaded.error);
        return;
    }
    host_.clearChart();
    form_->setSource(path, std::make_shared<ChannelDataGrid>(std::move(loaded.grid)));
    // confirmed_ is cleared before exec, so only a confirmation made during this showing of the
    // form can start playback.
    confirmed_.reset();
    const int result = form_->exec();
    // The playback starts once this command has returned to the event loop.
    if (result == QDialog::Accepted && confirmed_)
        QMetaObject::invokeMethod(this, &SaveLoadController::Loading_Data_Pro, Qt::QueuedConnection);
}

void SaveLoadController::loadConfirmed(std::shared_ptr<const ChannelDataGrid> grid, bool playbackMode)
{
    if (Playback::selectsPanning(grid->columns, playbackMode))
        host_.selectFixedPanning();
    confirmed_ = std::move(grid);
    confirmedPlaybackMode_ = playbackMode;
}

void SaveLoadController::Loading_Data_Pro()
{
    // This guards a queued call against having nothing confirmed or a playback already running.
    // Moving the grid out makes any second call do nothing.
    if (!confirmed_ || playback_.running())
        return;
    std::shared_ptr<const ChannelDataGrid> g = std::move(confirmed_);
    confirmed_.reset();
    playback_.start(std::move(g), confirmedPlaybackMode_);
}

void SaveLoadController::playbackStarted(int channels)
{
    host_.playbackStarted(channels);
    // The flag is set after the host has prepared its controls. playbackStopRequested and
    // playbackEnded read it.
    state_.playbackRunning = true;
}

void SaveLoadController::playbackColumn(const std::array<float, kChannels>& column)
{
    host_.playbackColumn(column);
}

void SaveLoadController::playbackRepaint()
{
    host_.repaintNow();
}

bool SaveLoadController::playbackStopRequested()
{
    // "终止载入" is the pause button; closing the main window clears the flag.
    return state_.live.paused() || !state_.playbackRunning;
}

void SaveLoadController::playbackEnded(const PlaybackEnd& end)
{
    host_.playbackEnded();
    // If the flag was already cleared, the end message is skipped, but the host's cleanup above
    // still runs.
    if (!state_.playbackRunning)
        return;
    state_.playbackRunning = false;
    host_.showMessage(end.badCell() ? Playback::badCellMessage(end) : QStringLiteral("数据载入完毕！"));
}

}  // namespace wmx
