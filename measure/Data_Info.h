#pragma once
// "Data Info": descriptive statistics of one channel of the main chart, computed when the user
// picks a channel or presses "刷新", never live.
//
// The report is a snapshot: the chosen trace is copied on the user-interface thread (traces are
// only appended to there, so the copy is consistent), and a long copy is reduced on a worker
// thread while the window stays responsive. Short traces are reduced at once. A newer request
// makes an older one useless: only the latest request's report is shown, a running worker is told
// to stop, and at most one further snapshot waits for it.
#include "measure/ChannelStatistics.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace wmx {

class LiveModel;

class TData_Info_Form : public QDialog {
    Q_OBJECT
  public:
    // Traces with more points than this are reduced on the worker thread.
    static constexpr std::size_t kInlinePoints = std::size_t(1) << 16;

    explicit TData_Info_Form(const LiveModel &live, QWidget *parent = nullptr);
    ~TData_Info_Form() override;

    QLabel *Data_S_Label;
    QComboBox *Data_S_Box;
    QPushButton *Refresh_Info_Button;
    QPlainTextEdit *Info_Show_Box;

    void FormCreate();
    void Data_S_BoxChange();
    void Refresh_Info_ButtonClick();

    // Shows the window modeless or brings it to the front; the report stays as it was.
    void showModeless();
    // A report has been asked for and is still being computed.
    bool reportPending() const { return running_ || queued_.has_value(); }

  private:
    void reportStep();
    void startWorker(SeriesValues values, std::uint64_t generation);
    void workerDone(std::uint64_t generation, const std::optional<ChannelStatistics> &result);
    void showReport(const ChannelStatistics &s);

    const LiveModel &live_;
    std::uint64_t generation_ = 0; // of the latest request; older results are dropped
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> stop_; // of the running worker
    bool running_ = false;
    std::optional<SeriesValues> queued_; // newest snapshot waiting for the worker
    std::uint64_t queuedGeneration_ = 0;
};

} // namespace wmx
