#pragma once
// Replays a loaded channel data grid through the per-frame path, one column (one value per
// channel) after another. Row r (1 ... K) feeds channel CHr; the columns 1 ... P are the points.
// Normal mode feeds every column at once; playback mode feeds one column per event-loop turn and
// asks for a repaint after each, so the window stays live and the user can stop it.
// Runs on the thread that owns it (the user-interface thread).
#include "display/LiveModel.h"
#include "files/ChannelDataFile.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>

class QTimer;

namespace wmx {

struct PlaybackEnd {
    int columnsFed = 0;
    bool stopped = false;  // left early because the sink asked for it
    // A cell that is present but not a number ends the playback; row and column count the file's
    // lines and fields from 1 (the header is line 1, the label field 1).
    int badLine = 0, badField = 0;
    QString badText;
    bool badCell() const { return badLine > 0; }
};

class PlaybackSink {
public:
    virtual ~PlaybackSink() = default;
    virtual void playbackStarted(int channels) = 0;                               // CH1 ... CHchannels carry data
    virtual void playbackColumn(const std::array<float, kChannels>& column) = 0;  // the playback door
    virtual void playbackRepaint() = 0;                                           // playback mode, after each point
    virtual bool playbackStopRequested() = 0;                                     // checked before each point
    virtual void playbackEnded(const PlaybackEnd& end) = 0;
};

class Playback : public QObject {
    Q_OBJECT
public:
    explicit Playback(PlaybackSink& sink, QObject* parent = nullptr);
    ~Playback() override;

    // The horizontal axis is switched to fixed spacing, panning when "many" (more than 600 grid
    // columns, so 600 points or more) and playback mode agree; otherwise it is left alone.
    static bool selectsPanning(int gridColumns, bool playbackMode) { return (gridColumns > 600) == playbackMode; }

    // Starts at once; in normal mode it has ended when this returns.
    void start(std::shared_ptr<const ChannelDataGrid> grid, bool playbackMode);
    bool running() const { return grid_ != nullptr; }
    int columnsFed() const { return column_ - 1; }

    // The text shown when a cell is not a number.
    static QString badCellMessage(const PlaybackEnd& end);

private:
    bool feedNext();  // false when the playback is over
    void feedAll();   // normal mode
    void tick();
    void finish();

    PlaybackSink& sink_;
    QTimer* timer_;
    std::shared_ptr<const ChannelDataGrid> grid_;
    std::array<float, kChannels> values_{};
    int channels_ = 0;
    int column_ = 1;
    PlaybackEnd end_;
};

}  // namespace wmx
