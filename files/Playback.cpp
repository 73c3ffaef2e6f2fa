#include "Playback.h"

#include <QTimer>

#include <algorithm>

namespace wmx {

Playback::Playback(PlaybackSink& sink, QObject* parent) : QObject(parent), sink_(sink), timer_(new QTimer(this))
{
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, &Playback::tick);
}

Playback::~Playback() = default;

void Playback::start(std::shared_ptr<const ChannelDataGrid> grid, bool playbackMode)
{
    if (running() || !grid)
        return;
    grid_ = std::move(grid);
    values_.fill(0.0f);
    channels_ = std::clamp(grid_->rows() - 1, 0, kChannels);
    column_ = 1;
    end_ = {};
    sink_.playbackStarted(channels_);
    if (playbackMode) {
        timer_->start();
        return;
    }
    while (feedNext()) {
    }
    finish();
}

bool Playback::feedNext()
{
    if (column_ >= grid_->columns)
        return false;
    if (sink_.playbackStopRequested()) {
        end_.stopped = true;
        return false;
    }
    const ChannelDataGrid& g = *grid_;
    for (int r = 1; r <= channels_; ++r) {
        // A line shorter than the header (the device changed its channel count) or an empty field
        // has no value for this point: the channel keeps its previous one.
        if (column_ >= g.fieldCount(r))
            continue;
        const std::string_view cell = g.cell(r, column_);
        if (cell.empty())
            continue;
        const std::optional<float> v = parseChannelValue(cell);
        if (!v) {
            if (cell.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos)
                continue;
            end_.badLine = r + 1;
            end_.badField = column_ + 1;
            end_.badText = QString::fromUtf8(cell.data(), qsizetype(std::min<std::size_t>(cell.size(), 40)));
            return false;
        }
        values_[std::size_t(r - 1)] = *v;
    }
    sink_.playbackColumn(values_);
    ++column_;
    return true;
}

void Playback::tick()
{
    if (!running())
        return;
    const bool more = feedNext();
    if (more)
        sink_.playbackRepaint();
    if (!more || column_ >= grid_->columns)
        finish();
}

void Playback::finish()
{
    timer_->stop();
    end_.columnsFed = column_ - 1;
    grid_.reset();
    sink_.playbackEnded(end_);
}

QString Playback::badCellMessage(const PlaybackEnd& end)
{
    return QStringLiteral("第%1行第%2列的数据“%3”不是数值，载入已停止！")
        .arg(end.badLine)
        .arg(end.badField)
        .arg(end.badText);
}

}  // namespace wmx
