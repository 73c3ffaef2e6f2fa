#include "Playback.h"

#include "measure/LargeBlock.h"

#include <QTimer>

#include <algorithm>
#include <thread>
#include <vector>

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
    feedAll();
    finish();
}

namespace {

// One channel's values for columns [first, last): a cell converts to its value, a missing or blank
// cell keeps the channel's previous value. Stops at a cell that is no number and returns its
// column, else `last`.
int convertRow(const ChannelDataGrid& g, int row, int first, int last, float& previous, float* out)
{
    const int fields = std::min(last, g.fieldCount(row));
    for (int c = first; c < last; ++c) {
        if (c < fields) {
            const std::string_view cell = g.cell(row, c);
            if (!cell.empty()) {
                if (const std::optional<float> v = parseChannelValue(cell))
                    previous = *v;
                else if (cell.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos)
                    return c;
            }
        }
        out[c - first] = previous;
    }
    return last;
}

}  // namespace

// Normal mode: the cells of a block of columns are converted channel by channel (each channel
// depends only on its own earlier values), then the block's columns go through the per-frame path
// in order, exactly as one column at a time would. The next block is converted on other threads
// while this one is fed, so conversion and feeding overlap.
void Playback::feedAll()
{
    const ChannelDataGrid& g = *grid_;
    if (column_ >= g.columns)
        return;
    constexpr int kBlock = 1 << 16;
    const int rows = std::max(1, channels_);
    struct Converted {
        int first = 0, last = 0;
        int stopAt = 0, badRow = -1;  // first column not to feed, and the row of the bad cell there
        std::vector<float, LargeBlockAllocator<float>> values;
    };
    std::array<Converted, 2> blocks;
    for (Converted& b : blocks)
        b.values.resize(std::size_t(kBlock) * std::size_t(rows));
    std::array<float, kChannels> carry = values_;  // each channel's value before the next block
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    auto convert = [&](Converted& b, int first, int threads) {
        b.first = first;
        b.last = int(std::min<std::int64_t>(g.columns, std::int64_t(first) + kBlock));
        std::array<int, kChannels> badAt{};
        threads = std::max(1, std::min(threads, channels_));
        auto rowsOf = [&](int w) {
            for (int r = w; r < channels_; r += threads)
                badAt[std::size_t(r)] = convertRow(g, r + 1, b.first, b.last, carry[std::size_t(r)],
                                                   b.values.data() + std::size_t(r) * kBlock);
        };
        std::vector<std::thread> helpers;
        for (int w = 1; w < threads; ++w)
            helpers.emplace_back(rowsOf, w);
        rowsOf(0);
        for (std::thread& t : helpers)
            t.join();
        b.stopAt = b.last;
        b.badRow = -1;
        for (int r = 0; r < channels_; ++r)
            if (badAt[std::size_t(r)] < b.stopAt)
                b.stopAt = badAt[std::size_t(r)], b.badRow = r;
    };

    convert(blocks[0], column_, cores);  // nothing to feed yet: every core converts
    for (int cur = 0;; cur ^= 1) {
        const Converted& b = blocks[std::size_t(cur)];
        std::thread next;
        if (b.badRow < 0 && b.last < g.columns)
            next = std::thread(convert, std::ref(blocks[std::size_t(cur ^ 1)]), b.last, std::max(1, cores - 1));
        const bool fedAll = [&] {
            for (int c = b.first; c < b.stopAt; ++c) {
                if (sink_.playbackStopRequested()) {
                    end_.stopped = true;
                    return false;
                }
                std::array<float, kChannels> column{};
                for (int r = 0; r < channels_; ++r)
                    column[std::size_t(r)] = b.values[std::size_t(r) * kBlock + std::size_t(c - b.first)];
                sink_.playbackColumn(column);
                ++column_;
            }
            return true;
        }();
        if (next.joinable())
            next.join();
        if (!fedAll)
            return;
        if (b.badRow >= 0) {
            if (sink_.playbackStopRequested()) {
                end_.stopped = true;
                return;
            }
            const std::string_view cell = g.cell(b.badRow + 1, b.stopAt);
            end_.badLine = b.badRow + 2;
            end_.badField = b.stopAt + 1;
            end_.badText = QString::fromUtf8(cell.data(), qsizetype(std::min<std::size_t>(cell.size(), 40)));
            return;
        }
        if (b.last >= g.columns)
            return;
    }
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
