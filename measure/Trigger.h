#pragma once
// The trigger of the main chart, like a bench oscilloscope's: an edge (rising or falling) or a
// level on one channel, the trigger point placed at a share of the page, and three modes: auto
// (runs free when no trigger comes within a page), normal (holds the last triggered page) and
// single (arms once, holds, re-armed by hand).
//
// `Trigger` decides on one sample at a time in O(1). `TriggerFeed` is the frame listener that
// feeds it the trigger channel and holds the chart's horizontal axis on each triggered page;
// frames keep going into the traces while a page is held, only what the chart shows stays.
#include "display/LiveModel.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace wmx {

enum class TriggerMode { Off, Auto, Normal, Single };
enum class TriggerType { Rising, Falling, Level };

struct TriggerSettings {
    TriggerMode mode = TriggerMode::Off;
    TriggerType type = TriggerType::Rising;
    int channel = 0;  // from 0
    double level = 0;
    // An edge counts only after the signal was more than this far on the other side of the level,
    // so noise around the level does not trigger again and again.
    double hysteresis = 0;
    int positionPercent = 50;  // share of the page before the trigger point, 0 ... 100
    bool operator==(const TriggerSettings&) const = default;
};

// A page of `width` + 1 points from `first`, the trigger point `pre` points in.
struct TriggerPage {
    std::int64_t first = 0;
    std::int64_t trigger = 0;
    int width = 0;
    double lo() const { return double(first); }
    double hi() const { return double(first) + width; }
};

class Trigger {
public:
    enum class Event { None, PageReady, FreeRun };
    // What the chart shows: waiting for a trigger (the live page, or the last triggered page in
    // normal mode), running free (auto mode without a trigger), a triggered page, or stopped on
    // the page of a single shot.
    enum class State { Off, Waiting, FreeRunning, Triggered, Stopped };

    void setSettings(const TriggerSettings& s);
    const TriggerSettings& settings() const { return s_; }

    // One sample of the trigger channel at trace index `index`, on pages of `pageWidth` points.
    Event take(float v, std::int64_t index, int pageWidth);
    void rearm();  // single mode: arm again; the page on show stays until the next one is ready
    void reset();  // the traces were cleared

    State state() const;
    bool armed() const { return armed_; }
    bool filling() const { return filling_; }
    const std::optional<TriggerPage>& page() const { return page_; }  // the triggered page on show

private:
    bool edge(double v);
    void arm();

    TriggerSettings s_;
    bool primed_ = false;   // the signal was on the far side of the level (edges)
    bool armed_ = false;
    bool filling_ = false;  // triggered, waiting for the points after the trigger point
    bool freeRun_ = false;
    bool stopped_ = false;
    std::int64_t sinceArmed_ = 0;
    TriggerPage pending_;
    std::optional<TriggerPage> page_;
};

class TriggerFeed : public FrameListener {
public:
    explicit TriggerFeed(LiveModel& model);
    ~TriggerFeed() override;
    TriggerFeed(const TriggerFeed&) = delete;
    TriggerFeed& operator=(const TriggerFeed&) = delete;

    void afterFrame(const std::array<float, kChannels>& values, int channels) override;
    void chartCleared() override;

    void setSettings(const TriggerSettings& s);
    const TriggerSettings& settings() const { return trigger_.settings(); }
    void rearm();
    const Trigger& trigger() const { return trigger_; }

    // Called after every change of state or page, on the thread that feeds the model.
    std::function<void()> changed;

private:
    void apply(Trigger::Event e);
    void notify();

    LiveModel& model_;
    Trigger trigger_;
};

}  // namespace wmx
