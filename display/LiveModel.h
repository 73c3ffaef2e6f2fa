#pragma once
// The live channel model and the per-frame update: counters, the ten traces, the latest values,
// the horizontal axis rules and the readout values. It records state only; the windows repaint
// from it at their own pace, so a frame costs O(1) whatever the rate.
#include "Axis.h"
#include "Trace.h"

#include <array>
#include <cstdint>
#include <functional>

namespace wmx {

constexpr int kChannels = 10;

enum class HorizontalMode { Automatic = 0, Panning = 1, PageRefresh = 2 };

// Extension views fed after each frame (cube, indicator, point chart, channel view).
class FrameListener {
public:
    virtual ~FrameListener() = default;
    virtual void afterFrame(const std::array<float, kChannels>& values, int channels) = 0;
    virtual void chartCleared() {}
};

class LiveModel {
public:
    LiveModel();

    // Per-frame update for an accepted frame carrying `count` values (only the first ten are used).
    void perFrameUpdate(const float* values, int count);
    // Playback door: all ten channels, values already in channelValues.
    void playbackUpdate();

    void clearChart();                 // the clear operation of the chart menu
    void resetFrameCount() { frameCount = 0; ++revision; }
    void resetFrameRate() { frameRateCount = 0; ++revision; }
    void setHorizontalMode(HorizontalMode m);
    bool setPointsPerPage(int n);      // one of 50, 100, 150, 200, 500, 1000

    std::array<Trace, kChannels> traces;
    std::array<float, kChannels> channelValues{};
    std::array<float, kChannels> readoutValues{};
    std::array<bool, kChannels> channelOn{};  // trace active + readout powered
    Axis bottomAxis;
    Axis leftAxis;

    std::int32_t frameCount = 0;
    std::int32_t frameRateCount = 0;
    int pointsPerPage = 100;
    HorizontalMode horizontalMode = HorizontalMode::Automatic;
    bool pageStarted = false;
    bool clearingChart = false;
    bool paused = false;
    bool readoutsHidden = false;
    bool allChannelsOff = false;

    // Bumped on every change a window may want to show; windows compare it when they refresh.
    std::uint64_t revision = 0;

    void addListener(FrameListener* l) { listeners_.push_back(l); }
    std::size_t longestTrace() const;

private:
    void plot(int channels, bool fromFrame, const float* values);
    void updateHorizontalAxis();
    std::vector<FrameListener*> listeners_;
};

bool isValidPointsPerPage(int n);

}  // namespace wmx
