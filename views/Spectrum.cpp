/*
 * A window that computes and shows spectra of the chosen channels of the live chart. Frames, chart
 * clears and setting changes only mark it dirty and arm a single-shot 33 ms pace timer. tick then
 * hands a Job of copied points to one worker thread, which runs the analyzer and posts a Result
 * back through the event loop to jobDone. Only one job runs at a time: running_ stops tick, and
 * jobDone schedules again if changes arrived meanwhile. A 250 ms rate timer samples the frame
 * rate, follows port changes and chart zoom, and refreshes readouts, which showResult throttles to
 * that pace.
 */
#include "views/Spectrum.h"

#include "views/CentreOnMainWindow.h"

#include "files/FileDialogs.h"
#include "files/SafeSave.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace wmx {

namespace {
constexpr int kPaceMs = 33;   // the other views' pace: 30 pictures a second
constexpr int kRateMs = 250;  // frame-rate samples, port name and a moving chart
constexpr qint64 kNoticeMs = 4000;  // how long a notice stays in the status line
// The combo index is cast straight to WindowFunction, so these names must stay in the enum's
// order.
const char* const kWindowNames[kWindowFunctions] = {"矩形窗", "汉宁窗", "汉明窗", "布莱克曼-哈里斯窗", "平顶窗"};

QString shown(double v)
{
    // Six significant digits; NaN or an infinity shows as "-".
    return std::isfinite(v) ? QString::number(v, 'g', 6) : QStringLiteral("-");
}

QColor channelColour(int k)
{
    return QColor::fromRgb(kChannelColours[std::size_t(k)]);
}
}  // namespace

// What the worker gets: copies of the chosen points, made on the user-interface thread.
struct TSpectrum_Form::Job {
    // The job object is kept in spareJob_ after each run and reused, so its input vectors keep
    // their capacity.
    SpectrumSettings settings;
    bool reset = false;
    struct Input {
        int channel;
        std::vector<float> points;
        BandStats band;
        std::shared_ptr<std::vector<float>> amplitude;  // where the worker puts the spectrum
    };
    std::vector<Input> inputs;
    std::size_t used = 0;  // inputs [0, used) are this job's; the rest keep their memory for later
};

struct TSpectrum_Form::Result {
    struct Channel {
        int channel;
        // Shared with the plot's curves; the plot keeps a spectrum alive even after its buffer is
        // replaced in the pool.
        std::shared_ptr<const std::vector<float>> amplitude;
        std::size_t n = 0;
        std::size_t invalid = 0;
        int averaged = 0, depth = 0;
        SpectrumPeak peak;
        BandStats band;
    };
    std::vector<Channel> channels;
    WindowFunction window = WindowFunction::Hann;
};

TSpectrum_Form::TSpectrum_Form(AppState& state, const Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), settings_(platform.settings), dialogs_(platform.dialogs),
      messages_(platform.messages)
{
    setObjectName(QStringLiteral("Spectrum_Form"));
    // Closing this window does not count towards quitting the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    clipboard_ = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    paceTimer_ = new QTimer(this);
    // Single-shot: one pending tick at most, however many changes arrive.
    paceTimer_->setSingleShot(true);
    paceTimer_->setInterval(kPaceMs);
    connect(paceTimer_, &QTimer::timeout, this, &TSpectrum_Form::tick);
    rateTimer_ = new QTimer(this);
    rateTimer_->setInterval(kRateMs);
    connect(rateTimer_, &QTimer::timeout, this, &TSpectrum_Form::rateTick);
    clock_.start();
    buildWindow();
}

TSpectrum_Form::~TSpectrum_Form()
{
    // The listener is removed first so no more frame callbacks arrive. The worker uses this
    // object, so it must finish before the members go.
    state_.live.removeListener(this);
    if (worker_.joinable())
        worker_.join();
}

void TSpectrum_Form::buildWindow()
{
    setWindowTitle(QStringLiteral("频谱分析"));
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    auto* row1 = new QHBoxLayout;
    for (int k = 0; k < kChannels; ++k) {
        QCheckBox* b = new QCheckBox(QStringLiteral("CH%1").arg(k + 1), this);
        b->setObjectName(QStringLiteral("CH%1_Box").arg(k + 1));
        // on black, as on the charts: CH2's trace is white
        b->setStyleSheet(QStringLiteral("QCheckBox { color: %1; background: black; padding: 1px 4px; }")
                             .arg(channelColour(k).name()));
        // CH1 alone is chosen at first, unless restoreChoices brings back stored channels.
        b->setChecked(k == 0);
        CH_Box[std::size_t(k)] = b;
        row1->addWidget(b);
        connect(b, &QCheckBox::toggled, this, &TSpectrum_Form::settingsChanged);
    }
    row1->addStretch(1);
    layout->addLayout(row1);

    auto combo = [this](const char* name, const QStringList& items) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->addItems(items);
        return c;
    };
    auto label = [this](const QString& text) { return new QLabel(text, this); };

    auto* row2 = new QHBoxLayout;
    Source_Box = combo("Source_Box", {QStringLiteral("主图可见点"), QStringLiteral("最近N点")});
    QStringList lengths;
    // The lengths double from 256 up to kMaxSpectrumPoints.
    for (std::size_t n = 256; n <= kMaxSpectrumPoints; n *= 2)
        lengths << QString::number(n);
    Points_Box = combo("Points_Box", lengths);
    Points_Box->setCurrentText(QStringLiteral("4096"));
    Rate_Source_Box = combo("Rate_Source_Box", {QStringLiteral("测得帧率"), QStringLiteral("手动输入")});
    Rate_Edit = new QDoubleSpinBox(this);
    Rate_Edit->setObjectName(QStringLiteral("Rate_Edit"));
    Rate_Edit->setRange(0, 1e9);
    Rate_Edit->setDecimals(3);
    Rate_Edit->setSuffix(QStringLiteral(" Hz"));
    // A value of 0 shows this text and stands for no typed rate.
    Rate_Edit->setSpecialValueText(QStringLiteral("未设定"));
    // valueChanged fires only when editing ends, so a half-typed number is not saved or applied.
    Rate_Edit->setKeyboardTracking(false);
    Window_Box = combo("Window_Box", {});
    for (const char* w : kWindowNames)
        Window_Box->addItem(QString::fromUtf8(w));
    Window_Box->setCurrentIndex(int(WindowFunction::Hann));
    Mean_Box = new QCheckBox(QStringLiteral("去除均值"), this);
    Mean_Box->setObjectName(QStringLiteral("Mean_Box"));
    Mean_Box->setChecked(true);
    row2->addWidget(label(QStringLiteral("数据：")));
    row2->addWidget(Source_Box);
    row2->addWidget(Points_Box);
    row2->addWidget(label(QStringLiteral("采样率：")));
    row2->addWidget(Rate_Source_Box);
    row2->addWidget(Rate_Edit);
    row2->addWidget(label(QStringLiteral("窗函数：")));
    row2->addWidget(Window_Box);
    row2->addWidget(Mean_Box);
    row2->addStretch(1);
    layout->addLayout(row2);

    auto* row3 = new QHBoxLayout;
    Scale_Box = combo("Scale_Box", {QStringLiteral("线性幅度"), QStringLiteral("dBFS"), QStringLiteral("dB(相对1)")});
    Full_Scale_Edit = new QDoubleSpinBox(this);
    Full_Scale_Edit->setObjectName(QStringLiteral("Full_Scale_Edit"));
    Full_Scale_Edit->setRange(1e-9, 1e30);
    Full_Scale_Edit->setDecimals(6);
    Full_Scale_Edit->setValue(1.0);
    Full_Scale_Edit->setPrefix(QStringLiteral("满量程 "));
    Average_Spin = new QSpinBox(this);
    Average_Spin->setObjectName(QStringLiteral("Average_Spin"));
    Average_Spin->setRange(1, kMaxAverages);
    Average_Spin->setPrefix(QStringLiteral("平均 "));
    Average_Mode_Box = combo("Average_Mode_Box", {QStringLiteral("线性平均"), QStringLiteral("指数平均")});
    Peak_Hold_Box = new QCheckBox(QStringLiteral("峰值保持"), this);
    Peak_Hold_Box->setObjectName(QStringLiteral("Peak_Hold_Box"));
    Freq_Axis_Box = combo("Freq_Axis_Box", {QStringLiteral("线性频率轴"), QStringLiteral("对数频率轴")});
    Reset_Button = new QPushButton(QStringLiteral("复位"), this);
    Copy_Button = new QPushButton(QStringLiteral("复制统计"), this);
    Save_Button = new QPushButton(QStringLiteral("保存频谱"), this);
    for (QPushButton* b : {Reset_Button, Copy_Button, Save_Button})
        b->setAutoDefault(false);
    Reset_Button->setObjectName(QStringLiteral("Reset_Button"));
    Copy_Button->setObjectName(QStringLiteral("Copy_Button"));
    Save_Button->setObjectName(QStringLiteral("Save_Button"));
    // Without a dialog service there is no way to ask for a path.
    Save_Button->setEnabled(dialogs_ != nullptr);
    for (QWidget* w : std::initializer_list<QWidget*>{Scale_Box, Full_Scale_Edit, Average_Spin, Average_Mode_Box,
                                                      Peak_Hold_Box, Freq_Axis_Box, Reset_Button, Copy_Button,
                                                      Save_Button})
        row3->addWidget(w);
    row3->addStretch(1);
    layout->addLayout(row3);

    Plot = new SpectrumPlot(this);
    layout->addWidget(Plot, 1);

    Peak_Label = new ReadoutTable(this);
    Peak_Label->setObjectName(QStringLiteral("Peak_Label"));
    Peak_Label->setPlaceholder(QStringLiteral("未选择通道"));
    Cursor_Label = new QLabel(this);
    Cursor_Label->setObjectName(QStringLiteral("Cursor_Label"));
    Cursor_Label->setTextFormat(Qt::RichText);
    Status_Label = new QLabel(this);
    Status_Label->setObjectName(QStringLiteral("Status_Label"));
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Readout_Panel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#Readout_Panel { background: black; } QLabel { color: #c0c0c0; }"));
    // ReadoutTable paints with its palette's text colour and is not a QLabel, so the style sheet
    // rule does not reach it; the grey is set on its palette instead.
    QPalette readoutColours = Peak_Label->palette();
    readoutColours.setColor(QPalette::WindowText, QColor(0xc0, 0xc0, 0xc0));
    Peak_Label->setPalette(readoutColours);
    auto* grid = new QVBoxLayout(panel);
    grid->setContentsMargins(4, 2, 4, 2);
    auto* readouts = new QHBoxLayout;
    readouts->addWidget(Peak_Label, 3, Qt::AlignTop);
    readouts->addWidget(Cursor_Label, 2, Qt::AlignTop);
    grid->addLayout(readouts);
    grid->addWidget(Status_Label);
    for (QWidget* l : std::initializer_list<QWidget*>{Peak_Label, Cursor_Label, Status_Label})
        l->setParent(panel);
    layout->addWidget(panel);

    for (QComboBox* c : {Source_Box, Points_Box, Rate_Source_Box, Window_Box, Scale_Box, Average_Mode_Box, Freq_Axis_Box})
        connect(c, &QComboBox::currentIndexChanged, this, &TSpectrum_Form::settingsChanged);
    for (QCheckBox* c : {Mean_Box, Peak_Hold_Box})
        connect(c, &QCheckBox::toggled, this, &TSpectrum_Form::settingsChanged);
    connect(Average_Spin, &QSpinBox::valueChanged, this, &TSpectrum_Form::settingsChanged);
    connect(Full_Scale_Edit, &QDoubleSpinBox::valueChanged, this, &TSpectrum_Form::settingsChanged);
    // The typed rate goes through Rate_EditChange, which saves it for the port before applying.
    connect(Rate_Edit, &QDoubleSpinBox::valueChanged, this, &TSpectrum_Form::Rate_EditChange);
    connect(Reset_Button, &QPushButton::clicked, this, &TSpectrum_Form::Reset_ButtonClick);
    connect(Copy_Button, &QPushButton::clicked, this, &TSpectrum_Form::Copy_ButtonClick);
    connect(Save_Button, &QPushButton::clicked, this, &TSpectrum_Form::Save_ButtonClick);
    connect(Plot, &SpectrumPlot::cursorMoved, this, &TSpectrum_Form::showCursor);
    // This comes last because it ends in settingsChanged, which reads every widget and the plot.
    restoreChoices();
}

// restoring_ stops each setChecked from saving half-restored choices; the single settingsChanged
// at the end applies them all. storedChoices_ is set first, so that call finds nothing new to
// write. A stored length that is not in the list leaves Points_Box unchanged.
void TSpectrum_Form::restoreChoices()
{
    if (!settings_)
        return;
    const auto c = loadSpectrumChoices(*settings_);
    if (!c)
        return;
    storedChoices_ = c;
    restoring_ = true;
    for (int k = 0; k < kChannels; ++k)
        CH_Box[std::size_t(k)]->setChecked((c->channels >> k) & 1u);
    Source_Box->setCurrentIndex(c->source);
    const int at = Points_Box->findText(QString::number(c->points));
    if (at >= 0)
        Points_Box->setCurrentIndex(at);
    restoring_ = false;
    settingsChanged();
}

void TSpectrum_Form::showOrRaise()
{
    showOrRaiseWindow(*this);
}

void TSpectrum_Form::showEvent(QShowEvent* e)
{
    // Walks up to the topmost ancestor and centres the frame on it, only at the first showing.
    if (!placed_) {  // centred on the main window the first time
        placed_ = true;
        QWidget* main = parentWidget();
        while (main && main->parentWidget())
            main = main->parentWidget();
        if (main) {
            QRect g = frameGeometry();
            g.moveCenter(main->frameGeometry().center());
            move(g.topLeft());
        }
    }
    QWidget::showEvent(e);
    open_ = true;
    // The frame-rate measurement starts afresh at each showing.
    meter_.reset();
    if (!rateLoaded_ || state_.portName != ratePort_)
        loadTypedRate();
    rateTimer_->start();
    // Runs one rate tick at once so the readouts need not wait 250 ms. A fresh spectrum is
    // requested because frames were ignored while hidden.
    rateTick();
    dirty_ = true;
    schedule();
}

void TSpectrum_Form::closeEvent(QCloseEvent* e)
{
    // Hidden, not destroyed: the last spectrum stays for the next showing.
    open_ = false;
    // open_ = false makes afterFrame, chartCleared, rateTick, schedule and tick do nothing. A job
    // already running still finishes, and jobDone keeps its result.
    rateTimer_->stop();
    paceTimer_->stop();
    e->accept();
}

// Called for each frame; it only marks the window dirty, so all frames within one pace interval
// lead to one job.
void TSpectrum_Form::afterFrame(const std::array<float, kChannels>&, int)
{
    if (!open_)
        return;
    dirty_ = true;
    schedule();
}

void TSpectrum_Form::chartCleared()
{
    if (!open_)
        return;
    // The next job resets the analyzer's averaging, and every channel's band statistics are
    // measured again.
    resetWanted_ = true;
    bandKnown_.fill(false);
    dirty_ = true;
    schedule();
}

void TSpectrum_Form::schedule()
{
    // A timer already running is left alone rather than restarted. A steady stream of frames
    // therefore still ticks every 33 ms instead of pushing the tick back for ever.
    if (open_ && !paceTimer_->isActive())
        paceTimer_->start();
}

SpectrumSettings TSpectrum_Form::chosenSettings() const
{
    SpectrumSettings s;
    // The index is clamped into the enum's range, so an unexpected index still gives a valid
    // window.
    s.window = WindowFunction(std::clamp(Window_Box->currentIndex(), 0, kWindowFunctions - 1));
    s.removeMean = Mean_Box->isChecked();
    s.averages = Average_Spin->value();
    s.averaging = Average_Mode_Box->currentIndex() == 1 ? Averaging::Exponential : Averaging::Linear;
    s.peakHold = Peak_Hold_Box->isChecked();
    return s;
}

SpectrumPlot::View TSpectrum_Form::plotView() const
{
    SpectrumPlot::View v;
    v.rate = sampleRate();
    v.logFrequency = Freq_Axis_Box->currentIndex() == 1;
    v.scale = MagnitudeScale(std::clamp(Scale_Box->currentIndex(), 0, 2));
    v.fullScale = Full_Scale_Edit->value();
    return v;
}

double TSpectrum_Form::sampleRate() const
{
    const auto source = Rate_Source_Box->currentIndex() == 1 ? RateSource::Typed : RateSource::Measured;
    return chooseSampleRate(source, meter_.rate(), typedRate_, state_.playbackRunning);
}

PointRange TSpectrum_Form::chosenRange(const Trace& t) const
{
    // Source 1 takes the length from Points_Box over the whole trace; source 0 uses the points the
    // main chart shows.
    if (Source_Box->currentIndex() == 1)
        return spectrumPoints({0, t.size()}, Points_Box->currentText().toULongLong());
    return spectrumPoints(visiblePoints(state_.live, t.size()));
}

// Saves the choices only when they differ from the last saved ones. storedChoices_ moves on only
// after a successful save, so a failed save is tried again at the next change. It then enables the
// dependent edits, pushes the view to the plot and asks for a new spectrum.
void TSpectrum_Form::settingsChanged()
{
    if (restoring_)
        return;
    if (settings_) {
        SpectrumChoices c;
        c.channels = 0;
        for (int k = 0; k < kChannels; ++k)
            if (CH_Box[std::size_t(k)]->isChecked())
                c.channels |= 1u << k;
        c.source = Source_Box->currentIndex();
        c.points = Points_Box->currentText().toInt();
        // a choice that cannot be kept still applies now
        if (c != storedChoices_ && saveSpectrumChoices(*settings_, c))
            storedChoices_ = c;
    }
    Full_Scale_Edit->setEnabled(Scale_Box->currentIndex() == int(MagnitudeScale::DbFullScale));
    Points_Box->setEnabled(Source_Box->currentIndex() == 1);
    Rate_Edit->setEnabled(Rate_Source_Box->currentIndex() == 1 || state_.playbackRunning);
    Plot->setView(plotView());
    showResult();
    bandKnown_.fill(false);  // another range: its periods are measured with the next spectrum
    dirty_ = true;
    schedule();
}

void TSpectrum_Form::Reset_ButtonClick()
{
    resetWanted_ = true;
    dirty_ = true;
    schedule();
}

void TSpectrum_Form::Rate_EditChange()
{
    typedRate_ = Rate_Edit->value();
    // A failed save is reported as a notice; the typed rate still applies.
    if (settings_ && !saveSpectrumRate(*settings_, ratePort_, typedRate_))
        say(QStringLiteral("采样率未能保存"));
    settingsChanged();
}

// Loads the rate stored for the current port, or 0 (shown as not set) if there is none. The
// blocker keeps the load from reaching Rate_EditChange, which would save the value straight back.
void TSpectrum_Form::loadTypedRate()
{
    rateLoaded_ = true;
    ratePort_ = state_.portName;
    double rate = 0;
    if (settings_)
        if (const auto stored = loadSpectrumRate(*settings_, ratePort_))
            rate = *stored;
    typedRate_ = rate;
    const QSignalBlocker quiet(Rate_Edit);
    Rate_Edit->setValue(rate);
}

void TSpectrum_Form::rateTick()
{
    if (!open_)
        return;
    if (state_.portName != ratePort_)
        loadTypedRate();
    // The meter gets seconds since construction and the total frame count.
    meter_.sample(double(clock_.elapsed()) / 1000.0, state_.live.frameCount());
    Rate_Edit->setEnabled(Rate_Source_Box->currentIndex() == 1 || state_.playbackRunning);
    Plot->setView(plotView());
    // The chart may be zoomed or moved while no frames arrive (a paused display).
    if (Source_Box->currentIndex() == 0) {
        const PointRange v = visiblePoints(state_.live, state_.live.longestTrace());
        // Only the first and last visible points are compared; a change in either asks for a new
        // spectrum.
        if (v.first != lastVisible_.first || v.last != lastVisible_.last) {
            lastVisible_ = v;
            dirty_ = true;
            schedule();
        }
    }
    if (bandStale_ && !dirty_) {  // no new frames (a pause): one more spectrum brings the periods up to date
        dirty_ = true;
        schedule();
    }
    showResult();
}

void TSpectrum_Form::tick()
{
    if (!open_ || running_ || !dirty_)
        return;  // a running job asks again when it is done
    startJob();
}

void TSpectrum_Form::startJob()
{
    // Reuses the last job when there is one. Inputs beyond `used` keep their vectors for later
    // jobs.
    std::shared_ptr<Job> job = spareJob_ ? std::move(spareJob_) : std::make_shared<Job>();
    job->used = 0;
    job->settings = chosenSettings();
    job->reset = resetWanted_;
    // Band statistics are measured at most every 250 ms. Between those times a channel reuses its
    // cached value unless bandKnown_ was cleared, and bandStale_ records that a reused value is
    // waiting for an update.
    const bool freshBands = !bandClock_.isValid() || bandClock_.elapsed() >= kRateMs;
    if (freshBands) {
        bandClock_.start();
        bandStale_ = false;
    }
    for (int k = 0; k < kChannels; ++k) {
        if (!CH_Box[std::size_t(k)]->isChecked())
            continue;
        const Trace& t = state_.live.trace(k);
        const PointRange r = chosenRange(t);
        if (job->used == job->inputs.size())
            job->inputs.emplace_back();
        Job::Input& in = job->inputs[job->used];
        in.channel = k;
        in.band = {};
        // Copying a large range can run out of memory. That channel is then left out with a
        // notice, and the others still go into the job.
        try {
            tracePoints(t, r, in.points);
        } catch (const std::bad_alloc&) {
            in.points = {};
            say(QStringLiteral("内存不足"));
            continue;
        }
        // the buffer the plot does not hold (the pool's is then the only reference)
        auto& pair = amplitudeBuffers_[std::size_t(k)];
        auto free = std::find_if(pair.begin(), pair.end(), [](const auto& b) { return !b || b.use_count() == 1; });
        if (free == pair.end())
            free = pair.begin();  // both still shown somewhere: let go of one, the shown copy lives on
        // When both buffers were still held, the pool's reference is replaced by a new vector, and
        // the old one lives on where it is shown.
        if (!*free || free->use_count() > 1)
            *free = std::make_shared<std::vector<float>>();
        in.amplitude = *free;
        // With an empty range the band stays empty. Otherwise the statistics cover first to last -
        // 1, the last point inside the range.
        if (r.size()) {
            if (freshBands || !bandKnown_[std::size_t(k)]) {
                bandCache_[std::size_t(k)] = bandStatistics(t, double(r.first), double(r.last - 1));
                bandKnown_[std::size_t(k)] = true;
            } else {
                bandStale_ = true;
            }
            in.band = bandCache_[std::size_t(k)];
        }
        ++job->used;
    }
    // The flags are cleared before the thread starts, so changes made while it runs mark the
    // window dirty again for the next job.
    dirty_ = false;
    resetWanted_ = false;
    running_ = true;
    // Normally jobDone has already joined. Assigning over a joinable std::thread would terminate
    // the program, so this join makes sure that cannot happen.
    if (worker_.joinable())
        worker_.join();
    // The analyzer is touched only here, and only one worker runs at a time, so it is never used
    // from two threads at once.
    worker_ = std::thread([this, job] {
        auto result = std::make_shared<Result>();
        result->window = job->settings.window;
        try {
            analyzer_.setSettings(job->settings);
            if (job->reset)
                analyzer_.reset();
            // a channel left out starts afresh when it is chosen again
            std::array<bool, kChannels> chosen{};
            for (std::size_t i = 0; i < job->used; ++i)
                chosen[std::size_t(job->inputs[i].channel)] = true;
            for (int k = 0; k < kChannels; ++k)
                if (!chosen[std::size_t(k)])
                    analyzer_.reset(k);
            for (std::size_t i = 0; i < job->used; ++i) {
                const Job::Input& in = job->inputs[i];
                Result::Channel c{in.channel, nullptr, 0, 0, 0, 0, {}, in.band};
                // If add fails, amplitude stays null, and the channel shows the row for too few
                // points.
                if (!in.points.empty() && analyzer_.add(in.channel, in.points.data(), in.points.size())) {
                    *in.amplitude = analyzer_.amplitude(in.channel);
                    c.amplitude = in.amplitude;
                    c.n = analyzer_.points(in.channel);
                    c.averaged = analyzer_.averaged(in.channel);
                    c.depth = analyzer_.averageDepth(in.channel);
                    c.peak = analyzer_.peak(in.channel);
                }
                c.invalid = in.points.empty() ? 0 : analyzer_.invalidPoints(in.channel);
                // A channel with no points loses its averaging history, as one left out does.
                if (in.points.empty())
                    analyzer_.reset(in.channel);
                result->channels.push_back(std::move(c));
            }
        } catch (const std::bad_alloc&) {
            // A null result tells jobDone to report the lack of memory; the last good result stays
            // shown.
            result.reset();
        }
        // Dropping the job's references lets the pool's use_count test on a later job see only the
        // pool and the plot.
        for (std::size_t i = 0; i < job->used; ++i)
            job->inputs[i].amplitude.reset();
        // The result is handed to the user-interface thread; jobDone runs there.
        QMetaObject::invokeMethod(this, [this, result, job] { jobDone(result, job); }, Qt::QueuedConnection);
    });
}

void TSpectrum_Form::jobDone(std::shared_ptr<Result> r, std::shared_ptr<Job> job)
{
    // The worker has posted its last call by now, so this join only waits for the thread to end.
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    spareJob_ = std::move(job);
    if (r) {
        result_ = std::move(r);
        std::vector<SpectrumPlot::Curve> curves;
        for (const Result::Channel& c : result_->channels)
            if (c.amplitude)
                curves.push_back({c.channel, channelColour(c.channel), c.amplitude, c.n});
        Plot->setCurves(std::move(curves));
    } else {
        say(QStringLiteral("内存不足，频谱未能计算"));
    }
    // Passing false throttles the labels, so a run of fast jobs does not rewrite them each time.
    showResult(false);
    // Changes made while the job ran start the next one.
    if (dirty_)
        schedule();
}

// Rebuilds readouts_ on every call, so copying always gets the latest values. The labels change
// only when `now` is set or 250 ms have passed since the last update. Without a sample rate,
// frequencies are given in cycles per frame. The status line takes the first channel that has a
// spectrum.
void TSpectrum_Form::showResult(bool now)
{
    readouts_.clear();
    const double rate = sampleRate();
    const SpectrumPlot::View v = plotView();
    // The crossing frequency is multiplied by the rate to give Hz; with no rate it stays unscaled,
    // in cycles per frame.
    const double unit = rate > 0 ? rate : 1.0;
    std::vector<ReadoutTable::Row> rows;
    QString status;
    if (result_) {
        for (const Result::Channel& c : result_->channels) {
            SpectrumReadout r;
            r.channel = c.channel;
            r.points = c.n;
            r.invalid = c.invalid;
            r.peakValid = c.peak.valid;
            r.peakFrequency = binFrequency(c.peak.bin, c.n, rate);
            r.peakMagnitude = scaledMagnitude(c.peak.amplitude, v.scale, v.fullScale);
            r.crossingPeriod = c.band.period;
            r.crossingFrequency = c.band.frequency * unit;
            readouts_.push_back(r);
            const QString f = rate > 0 ? QStringLiteral(" Hz") : QStringLiteral(" 周期/帧");
            ReadoutTable::Row row{channelColour(c.channel), {QStringLiteral("CH%1").arg(c.channel + 1)}};
            if (!c.amplitude)
                row.cells << QStringLiteral("点数不足");
            else
                row.cells << QStringLiteral("峰值 %1%2").arg(r.peakValid ? shown(r.peakFrequency) : QStringLiteral("-"), f)
                          << QStringLiteral("%1 %2").arg(r.peakValid ? shown(r.peakMagnitude) : QStringLiteral("-"),
                                                         magnitudeUnit(v.scale))
                          << QStringLiteral("过零 %1").arg(r.crossingFrequency > 0 ? shown(r.crossingFrequency) + f
                                                                                   : QStringLiteral("-"));
            rows.push_back(std::move(row));
            if (status.isEmpty() && c.amplitude)
                status = QStringLiteral("点数 %1   平均 %2/%3   无效点 %4")
                             .arg(c.n)
                             .arg(c.averaged)
                             .arg(c.depth)
                             .arg(c.invalid);
        }
    }
    // The readouts are read, not watched: new texts at the rate pace, not with every spectrum.
    if (!now && labelClock_.isValid() && labelClock_.elapsed() < kRateMs)
        return;
    labelClock_.start();
    Peak_Label->setRows(std::move(rows));
    QString rateText;
    if (rate > 0)
        rateText = QStringLiteral("采样率 %1 Hz").arg(shown(rate));
    else
        rateText = QStringLiteral("采样率未知：频率单位为 周期/帧");
    if (meter_.rate() > 0)
        rateText += QStringLiteral("   (测得帧率 %1 帧/秒)").arg(shown(meter_.rate()));
    if (state_.live.paused())
        rateText += QStringLiteral("   主图已暂停");
    QString line = status.isEmpty() ? rateText : status + QStringLiteral("   ") + rateText;
    // A notice is put in front of the status line for 4 seconds after say().
    if (!notice_.isEmpty() && clock_.elapsed() - noticeAt_ < kNoticeMs)
        line = notice_ + QStringLiteral("   ") + line;
    Status_Label->setText(line);
    showCursor();
}

// Lists each curve's magnitude at the cursor frequency, in the curve's colour, as rich text.
void TSpectrum_Form::showCursor()
{
    if (!Plot->cursorShown()) {
        Cursor_Label->setText(QStringLiteral("光标：-"));
        return;
    }
    const double f = Plot->cursorFrequency();
    const SpectrumPlot::View& v = Plot->view();
    QString text = QStringLiteral("光标：%1 %2").arg(shown(f), v.rate > 0 ? QStringLiteral("Hz") : QStringLiteral("周期/帧"));
    for (const SpectrumPlot::Curve& c : Plot->curves())
        text += QStringLiteral("<br><span style='color:%1'>CH%2</span> %3 %4")
                    .arg(c.colour.name())
                    .arg(c.channel + 1)
                    .arg(shown(Plot->magnitudeAt(c, f)), magnitudeUnit(v.scale));
    Cursor_Label->setText(text);
}

QString TSpectrum_Form::readoutText() const
{
    // Uses the readouts from the last showResult with the current magnitude scale.
    return spectrumReadoutText(readouts_, sampleRate(), MagnitudeScale(std::clamp(Scale_Box->currentIndex(), 0, 2)));
}

void TSpectrum_Form::Copy_ButtonClick()
{
    clipboard_(readoutText());
}

void TSpectrum_Form::Save_ButtonClick()
{
    if (!dialogs_ || !result_)
        return;
    const SpectrumPlot::View v = plotView();
    std::vector<SpectrumColumn> columns;
    std::size_t n = 0;
    // The first channel with a spectrum sets the length n, and spectra of other lengths are left
    // out, so one frequency column fits them all. Magnitudes are written in the scale the plot
    // currently shows.
    for (const Result::Channel& c : result_->channels) {
        if (!c.amplitude || (n && c.n != n))
            continue;  // one frequency column: spectra of one length
        n = c.n;
        SpectrumColumn col{c.channel, {}};
        col.magnitude.reserve(c.amplitude->size());
        for (float a : *c.amplitude)
            col.magnitude.push_back(float(scaledMagnitude(a, v.scale, v.fullScale)));
        columns.push_back(std::move(col));
    }
    if (columns.empty()) {
        say(QStringLiteral("没有可保存的频谱"));
        return;
    }
    SaveDialogRequest req;
    req.title = QStringLiteral("保存频谱");
    req.types = {QStringLiteral("文本表格(.csv)")};
    req.patterns = {QStringLiteral("*.csv")};
    req.directory = state_.outputDirectory;
    req.proposedName = QStringLiteral("频谱_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const auto answer = dialogs_->askSavePath(req);
    if (!answer)
        return;
    QString path = answer->path;
    // A path without the extension gets ".csv" added; the check ignores case.
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        path += QStringLiteral(".csv");
    // saveAtomically returns an empty string on success or the reason it failed.
    const QString why = saveAtomically(path, spectrumCsv(columns, n, v.rate, v.scale));
    if (why.isEmpty())
        say(QStringLiteral("频谱已保存：") + QFileInfo(path).fileName());
    else if (messages_)
        messages_->showMessageBox(QStringLiteral("保存失败：") + why);
    else
        say(QStringLiteral("保存失败：") + why);
}

// The notice is time-stamped and shown through the throttled path; if that is skipped, it appears
// at the next rate tick within its 4 seconds.
void TSpectrum_Form::say(const QString& text)
{
    notice_ = text;
    noticeAt_ = clock_.elapsed();
    showResult();
}

}  // namespace wmx
