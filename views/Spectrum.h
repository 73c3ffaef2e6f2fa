#pragma once
// "频谱分析": the magnitude spectrum of the chosen channels over the points shown on the main chart
// or the newest N points, live while frames arrive and frozen with the main chart's pause.
//
// A frame listener of the live model like the other extension views: while hidden it does
// nothing; while shown a frame only marks the data as new. At most ~30 times a second the chosen
// traces are copied on the user-interface thread (traces are only appended there) through their
// reading interface, and the spectra are computed on a worker thread that alone touches the
// analyzer while it runs; a newer request waits for it, so a slow long spectrum lowers the pace
// instead of queueing up.
#include "app/AppState.h"
#include "app/Platform.h"
#include "measure/BandStatistics.h"
#include "views/ReadoutTable.h"
#include "views/SpectrumAnalyzer.h"
#include "views/SpectrumData.h"
#include "views/SpectrumPlot.h"

#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace wmx {

class TSpectrum_Form : public QWidget, public FrameListener {
    Q_OBJECT
public:
    // Uses the platform's settings (typed rates per port), save dialog and message box when present.
    // The owner adds the window to state.live's listeners.
    TSpectrum_Form(AppState& state, const Platform& platform, QWidget* parent = nullptr);
    ~TSpectrum_Form() override;

    // What the "频谱分析" menu items do: show, or bring to the front when already shown.
    void showOrRaise();

    void afterFrame(const std::array<float, kChannels>&, int) override;
    void chartCleared() override;

    // Handlers
    void Copy_ButtonClick();
    void Save_ButtonClick();
    void Reset_ButtonClick();
    void Rate_EditChange();
    void settingsChanged();

    // Where copied text goes; the system clipboard unless replaced.
    void setClipboardSink(std::function<void(const QString&)> sink) { clipboard_ = std::move(sink); }

    bool isOpen() const { return open_; }
    bool busy() const { return running_; }
    double sampleRate() const;  // 0: unknown
    const std::vector<SpectrumReadout>& readouts() const { return readouts_; }
    QString readoutText() const;

    std::array<QCheckBox*, kChannels> CH_Box{};
    QComboBox* Source_Box = nullptr;       // 主图可见点 / 最近N点
    QComboBox* Points_Box = nullptr;       // 256 ... 1048576
    QComboBox* Rate_Source_Box = nullptr;  // 测得帧率 / 手动输入
    QDoubleSpinBox* Rate_Edit = nullptr;
    QComboBox* Window_Box = nullptr;
    QCheckBox* Mean_Box = nullptr;
    QComboBox* Scale_Box = nullptr;
    QDoubleSpinBox* Full_Scale_Edit = nullptr;
    QSpinBox* Average_Spin = nullptr;
    QComboBox* Average_Mode_Box = nullptr;
    QCheckBox* Peak_Hold_Box = nullptr;
    QComboBox* Freq_Axis_Box = nullptr;
    QPushButton* Reset_Button = nullptr;
    QPushButton* Copy_Button = nullptr;
    QPushButton* Save_Button = nullptr;
    SpectrumPlot* Plot = nullptr;
    ReadoutTable* Peak_Label = nullptr;
    QLabel* Cursor_Label = nullptr;
    QLabel* Status_Label = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct Job;
    struct Result;
    void buildWindow();
    void schedule();
    void tick();
    void rateTick();
    void startJob();
    void jobDone(std::shared_ptr<Result> r, std::shared_ptr<Job> job);
    void showResult(bool now = true);  // not now: the texts only when the last are a pace old
    void showCursor();
    void loadTypedRate();
    void restoreChoices();
    PointRange chosenRange(const Trace& t) const;
    SpectrumSettings chosenSettings() const;
    SpectrumPlot::View plotView() const;
    void say(const QString& text);

    AppState& state_;
    SettingsStore* settings_;
    FileDialogs* dialogs_;
    MessageBoxes* messages_;
    std::function<void(const QString&)> clipboard_;

    bool open_ = false;
    bool dirty_ = false;       // new frames or settings since the last spectrum
    bool resetWanted_ = false; // averages and held peaks start over with the next spectrum
    QTimer* paceTimer_ = nullptr;  // ~30 spectra a second at most
    QTimer* rateTimer_ = nullptr;  // frame rate, port name and a moving chart while shown
    QElapsedTimer clock_;
    // The crossing-based period beside each peak is a readout: measured afresh at the rate pace,
    // not for every spectrum (over the last N points it costs as much as the transform).
    QElapsedTimer bandClock_;
    std::array<BandStats, kChannels> bandCache_{};
    std::array<bool, kChannels> bandKnown_{};
    bool bandStale_ = false;  // a shown period is older than the spectrum beside it
    QElapsedTimer labelClock_;  // since the readout texts were last set
    FrameRateMeter meter_;
    double typedRate_ = 0;
    bool rateLoaded_ = false;
    bool restoring_ = false;
    std::optional<SpectrumChoices> storedChoices_;  // as in the settings: written only when they change
    QString ratePort_;
    PointRange lastVisible_;

    SpectrumAnalyzer analyzer_;  // touched only by the running job
    std::thread worker_;
    bool running_ = false;
    std::shared_ptr<Result> result_;
    // Buffers kept from one spectrum to the next: fresh ones for every spectrum cost more in page
    // faults and zeroing than the transform itself. The last job comes back with its point copies;
    // each channel's spectra alternate between two buffers, one of which the plot may still hold.
    std::shared_ptr<Job> spareJob_;
    std::array<std::array<std::shared_ptr<std::vector<float>>, 2>, kChannels> amplitudeBuffers_;
    std::vector<SpectrumReadout> readouts_;
    QString notice_;  // the outcome of a save or copy, shown for a few seconds
    qint64 noticeAt_ = 0;
    bool placed_ = false;
};

}  // namespace wmx
