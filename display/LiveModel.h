#pragma once
// The live channel model and the per-frame update: counters, the ten traces, the latest values,
// the horizontal axis rules and the readout values. It records state only; the windows repaint
// from it at their own pace, so a frame costs O(1) whatever the rate. Every change a window may
// want to show goes through a method that bumps revision().
#include "Axis.h"
#include "Trace.h"
#include "acquisition/Pipeline.h"

#include <array>
#include <cstdint>
#include <vector>

namespace wmx {

constexpr int kChannels = 10;

// Choices of the "设定每页点数" menu, in menu order.
constexpr std::array<int, 6> kPointsPerPageChoices = {50, 100, 150, 200, 500, 1000};
constexpr int kDefaultPointsPerPage = 100;
bool isValidPointsPerPage(int n);

// Trace colours CH1 ... CH10 as 0xRRGGBB.
constexpr std::array<std::uint32_t, kChannels> kChannelColours = {
    0xFF0000, 0xFFFFFF, 0xFFFF00, 0xFF0080, 0x00FFFF, 0xFF8000, 0x00FF00, 0x808000, 0x0080FF, 0x8000FF};

enum class HorizontalMode { Automatic = 0, Panning = 1, PageRefresh = 2 };

// Extension views fed after each plotted frame (cube, indicator, point chart, channel view), in
// the order they were added. `channels` is how many of the values the frame carried (at most 10).
class FrameListener {
public:
    virtual ~FrameListener() = default;
    virtual void afterFrame(const std::array<float, kChannels>& values, int channels) = 0;
    virtual void chartCleared() {}
};

class LiveModel : public FrameConsumer {
public:
    LiveModel();

    // Per-frame update for an accepted frame carrying `count` values (only the first ten are used).
    void perFrameUpdate(const float* values, int count);
    void takeFrame(const float* values, int count) override { perFrameUpdate(values, count); }
    // Playback door: all ten channels from the given column.
    void playbackUpdate(const std::array<float, kChannels>& column);

    void clearChart();  // the clear operation of the chart menu

    // Traces and values
    const std::array<Trace, kChannels>& traces() const { return traces_; }
    const Trace& trace(int k) const { return traces_[std::size_t(k)]; }  // k from 0
    std::size_t longestTrace() const;
    const std::array<float, kChannels>& channelValues() const { return channelValues_; }  // ChannelValues
    const std::array<float, kChannels>& readoutValues() const { return readoutValues_; }

    // Counters. FrameCount wraps from 2^31-1 to -2^31 like the 32-bit count it is.
    std::int32_t frameCount() const { return frameCount_; }
    std::int32_t frameRateCount() const { return frameRateCount_; }
    void resetFrameCount();
    void resetFrameRate();
    std::int32_t takeFrameRate();  // read and reset, for the once-a-second readout

    // Display controls
    bool channelOn(int k) const { return channelOn_[std::size_t(k)]; }
    void setChannelOn(int k, bool on);
    bool paused() const { return paused_; }
    void setPaused(bool p);
    bool readoutsHidden() const { return readoutsHidden_; }
    void setReadoutsHidden(bool h);
    bool allChannelsOff() const { return allChannelsOff_; }
    void setAllChannelsOff(bool off) { allChannelsOff_ = off; }
    void setGridVisible(bool v);

    // Horizontal axis rules
    HorizontalMode horizontalMode() const { return horizontalMode_; }
    void setHorizontalMode(HorizontalMode m);
    int pointsPerPage() const { return pointsPerPage_; }
    bool setPointsPerPage(int n);  // one of kPointsPerPageChoices
    bool pageStarted() const { return pageStarted_; }
    // A held page (a trigger's): the horizontal rules leave the bottom axis at [lo, hi] while frames
    // keep going into the traces; releasing hands the axis back to the horizontal mode.
    void holdHorizontal(double lo, double hi);
    void releaseHorizontal();
    bool horizontalHeld() const { return horizontalHeld_; }

    // The axes carry their own bound rules; zoom, the range dialog and the chart write them.
    Axis& bottomAxis() { return bottomAxis_; }
    const Axis& bottomAxis() const { return bottomAxis_; }
    Axis& leftAxis() { return leftAxis_; }
    const Axis& leftAxis() const { return leftAxis_; }

    // Bumped on every change a window may want to show; windows compare it when they refresh.
    std::uint64_t revision() const { return revision_; }
    void touch() { ++revision_; }  // an axis or a view setting changed outside the model

    void addListener(FrameListener* l);
    void removeListener(FrameListener* l);

    // While set, frames are counted but not plotted (the clear operation is under way).
    void setClearingChart(bool c) { clearingChart_ = c; }

private:
    void plot(int channels, const float* values);
    void updateHorizontalAxis();

    std::array<Trace, kChannels> traces_;
    std::array<float, kChannels> channelValues_{};
    std::array<float, kChannels> readoutValues_{};
    std::array<bool, kChannels> channelOn_{};  // trace active + readout powered
    Axis bottomAxis_;
    Axis leftAxis_;
    std::int32_t frameCount_ = 0;
    std::int32_t frameRateCount_ = 0;
    int pointsPerPage_ = kDefaultPointsPerPage;
    HorizontalMode horizontalMode_ = HorizontalMode::Automatic;
    bool pageStarted_ = false;
    bool horizontalHeld_ = false;
    bool clearingChart_ = false;
    bool paused_ = false;
    bool readoutsHidden_ = false;
    bool allChannelsOff_ = false;
    std::uint64_t revision_ = 0;
    std::vector<FrameListener*> listeners_;
};

}  // namespace wmx
