/*
 * Dialog that shows the fifteen-line report for the selected channel. Creation, a change of
 * selection and the refresh button all go through reportStep(), which snapshots the trace. Small
 * snapshots are computed inline on the GUI thread; larger ones go to a single worker thread. A
 * request made while the worker is busy waits in queued_, and each new request replaces the one
 * already waiting. generation_ tags every request, so results from superseded requests are
 * dropped, and the shared stop flag tells a running worker to give up early.
 */
#include "Data_Info.h"

#include "display/LiveModel.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace wmx {

TData_Info_Form::TData_Info_Form(const LiveModel &live, QWidget *parent) : QDialog(parent), live_(live) {
    setWindowTitle(QStringLiteral("Data Info"));
    setFixedSize(208, 246);

    Data_S_Label = new QLabel(QStringLiteral("数据来源："), this);
    QFont bold = Data_S_Label->font();
    bold.setBold(true);
    Data_S_Label->setFont(bold);
    Data_S_Label->move(5, 5);
    Data_S_Label->adjustSize();

    Data_S_Box = new QComboBox(this);
    Data_S_Box->setEditable(false);
    Data_S_Box->addItems({QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"),
                          QStringLiteral("CH4"), QStringLiteral("CH5"), QStringLiteral("CH6"),
                          QStringLiteral("Ch7"), QStringLiteral("CH8"), QStringLiteral("CH9"),
                          QStringLiteral("CH10")});
    Data_S_Box->setCurrentIndex(0);
    Data_S_Box->setMaxVisibleItems(8);
    Data_S_Box->setGeometry(68, 1, 60, 20);

    Refresh_Info_Button = new QPushButton(QStringLiteral("刷新"), this);
    Refresh_Info_Button->setGeometry(133, 1, 75, 20);
    Refresh_Info_Button->setAutoDefault(false);

    Info_Show_Box = new QPlainTextEdit(this);
    Info_Show_Box->setReadOnly(true);
    Info_Show_Box->setLineWrapMode(QPlainTextEdit::NoWrap);
    Info_Show_Box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Info_Show_Box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Info_Show_Box->setGeometry(0, 23, 210, 222);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    Info_Show_Box->setFont(tahoma);
    QPalette pal = Info_Show_Box->palette();
    pal.setColor(QPalette::Text, Qt::black);
    Info_Show_Box->setPalette(pal);

    // Connected after the items exist, so filling the list does not run a report.
    connect(Data_S_Box, &QComboBox::currentIndexChanged, this, [this] { Data_S_BoxChange(); });
    connect(Refresh_Info_Button, &QPushButton::clicked, this, [this] { Refresh_Info_ButtonClick(); });

    // The first report is computed while the dialog is being constructed.
    FormCreate();
}

TData_Info_Form::~TData_Info_Form() {
    // The worker captures this, so it is told to stop and joined before the members go away.
    if (stop_)
        stop_->store(true);
    if (worker_.joinable())
        worker_.join();
}

void TData_Info_Form::FormCreate() {
    reportStep();
}

void TData_Info_Form::Data_S_BoxChange() {
    reportStep();
}

void TData_Info_Form::Refresh_Info_ButtonClick() {
    reportStep();
}

void TData_Info_Form::showModeless() {
    show();
    raise();
    activateWindow();
}

void TData_Info_Form::reportStep() {
    const int i = Data_S_Box->currentIndex();
    if (i < 0 || i >= kChannels)
        return;
    Info_Show_Box->clear();
    // Bumped on every request, so any result still in flight no longer matches and will not be
    // shown.
    ++generation_;
    if (stop_)
        stop_->store(true); // whatever is running now answers an older request
    try {
        SeriesValues values = snapshotValues(live_.trace(i));
        // An inline result supersedes anything waiting, so the queued snapshot is discarded.
        if (values.size() <= kInlinePoints) {
            queued_.reset();
            if (const auto s = computeStatistics(std::move(values)))
                showReport(*s);
        } else if (running_) {
            // Replaces any snapshot already waiting; workerDone starts it when the running worker
            // finishes.
            queued_ = std::move(values);
            queuedGeneration_ = generation_;
        } else {
            startWorker(std::move(values), generation_);
        }
    } catch (const std::exception &) {
        // Out of memory or threads: the report ends where it is, as any failed report does.
        queued_.reset();
    }
}

void TData_Info_Form::startWorker(SeriesValues values, std::uint64_t generation) {
    // Assigning to a joinable std::thread calls std::terminate, so the finished previous thread is
    // joined first.
    if (worker_.joinable())
        worker_.join();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The posted result is dropped by Qt if the window is gone; the destructor joins first anyway.
    worker_ = std::thread([this, values = std::move(values), stop, generation]() mutable {
        std::optional<ChannelStatistics> result;
        try {
            result = computeStatistics(std::move(values), stop.get());
        } catch (const std::exception &) {
        }
        // An empty result is posted too, so running_ is cleared and a queued request still starts
        // after a failure or a stop.
        QMetaObject::invokeMethod(
            this, [this, generation, result] { workerDone(generation, result); }, Qt::QueuedConnection);
    });
    stop_ = std::move(stop);
    running_ = true;
}

void TData_Info_Form::workerDone(std::uint64_t generation, const std::optional<ChannelStatistics> &result) {
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    stop_.reset();
    // Results from stopped runs are empty, and stale generations are skipped.
    if (result && generation == generation_)
        showReport(*result);
    if (queued_) {
        SeriesValues next = std::move(*queued_);
        queued_.reset();
        try {
            // The queued snapshot keeps the generation it was queued under; if another request
            // came in since then, its result will be dropped.
            startWorker(std::move(next), queuedGeneration_);
        } catch (const std::exception &) {
        }
    }
}

void TData_Info_Form::showReport(const ChannelStatistics &s) {
    // The widget's locale supplies the decimal point and group separators.
    Info_Show_Box->setPlainText(statisticsReport(s, locale()).join(QLatin1Char('\n')));
}

} // namespace wmx
