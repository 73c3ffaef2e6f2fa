/*
 * Decides, one sample at a time, whether and where a page is captured, and turns each decision
 * into a hold or release of the chart's horizontal axis. On a hit, Trigger moves from armed to
 * filling. It publishes the page once the page's last point has arrived, then re-arms, or stops in
 * single mode. In auto mode it also runs free after a page of samples with no hit. TriggerFeed
 * feeds it the trace's newest index once per frame and reports events and state changes through
 * changed.
 */
#include "measure/Trigger.h"

#include <algorithm>
#include <cmath>

namespace wmx {

void Trigger::setSettings(const TriggerSettings& s)
{
    const TriggerSettings was = s_;
    s_ = s;
    // Out-of-range settings are forced into range: a position of 150 becomes 100, and a negative
    // or non-finite hysteresis becomes 0.
    s_.positionPercent = std::clamp(s_.positionPercent, 0, 100);
    s_.hysteresis = std::isfinite(s_.hysteresis) ? std::max(0.0, s_.hysteresis) : 0.0;
    if (s_.mode == TriggerMode::Off) {
        armed_ = filling_ = freeRun_ = stopped_ = primed_ = false;
        page_.reset();
        return;
    }
    // A new level or edge needs the signal seen on the far side of it again.
    if (s_.type != was.type || s_.level != was.level || s_.hysteresis != was.hysteresis || s_.channel != was.channel)
        primed_ = false;
    // A change of level or hysteresis alone keeps the current capture going; a change of mode,
    // channel or type restarts it from armed.
    if (s_.mode != was.mode || s_.channel != was.channel || s_.type != was.type) {
        freeRun_ = false;
        arm();
    }
}

void Trigger::arm()
{
    armed_ = true;
    filling_ = false;
    stopped_ = false;
    sinceArmed_ = 0;
}

void Trigger::rearm()
{
    if (s_.mode == TriggerMode::Off)
        return;
    arm();
}

void Trigger::reset()
{
    page_.reset();
    filling_ = false;
    freeRun_ = false;
    primed_ = false;
    sinceArmed_ = 0;
    if (s_.mode != TriggerMode::Off && !stopped_)
        arm();
}

bool Trigger::edge(double v)
{
    switch (s_.type) {
    case TriggerType::Rising:
        // With level 1.0 and hysteresis 0.2, a sample below 0.8 primes the trigger, and the next
        // sample at or above 1.0 fires once and unprimes it. Samples between 0.8 and 1.0 leave the
        // priming as it was.
        if (v < s_.level - s_.hysteresis)
            primed_ = true;
        else if (primed_ && v >= s_.level) {
            primed_ = false;
            return true;
        }
        return false;
    case TriggerType::Falling:
        if (v > s_.level + s_.hysteresis)
            primed_ = true;
        else if (primed_ && v <= s_.level) {
            primed_ = false;
            return true;
        }
        return false;
    case TriggerType::Level:
        // Level fires on every sample at or above the level and ignores priming.
        return v >= s_.level;
    }
    return false;
}

Trigger::Event Trigger::take(float v, std::int64_t index, int pageWidth)
{
    if (s_.mode == TriggerMode::Off)
        return Event::None;
    // NaN says nothing about the level: the comparison goes on from the last number seen.
    const bool hit = !std::isnan(v) && edge(double(v));
    auto complete = [&] {
        filling_ = false;
        freeRun_ = false;
        page_ = pending_;
        if (s_.mode == TriggerMode::Single) {
            armed_ = false;
            stopped_ = true;
        } else {
            arm();
        }
        return Event::PageReady;
    };
    if (filling_)
        return index >= pending_.first + pending_.width ? complete() : Event::None;
    if (!armed_)
        return Event::None;
    const int width = std::max(1, pageWidth);
    ++sinceArmed_;
    if (hit) {
        // With width 1000 at 50 %, the page starts 500 points before the trigger: a hit at index
        // 2000 gives a page of 1500 … 2500, completed when index 2500 arrives. At 100 % the page
        // ends at the hit and completes at once.
        const std::int64_t pre = std::llround(width * (s_.positionPercent / 100.0));
        pending_ = {index - pre, index, width};
        filling_ = true;
        armed_ = false;
        return index >= pending_.first + width ? complete() : Event::None;
    }
    // Only one FreeRun event comes per wait: freeRun_ stays set until a page completes, the
    // settings re-arm the trigger or the chart is cleared. The trigger stays armed, so a late hit
    // still captures a page.
    if (s_.mode == TriggerMode::Auto && !freeRun_ && sinceArmed_ >= width) {
        freeRun_ = true;
        page_.reset();
        return Event::FreeRun;
    }
    return Event::None;
}

Trigger::State Trigger::state() const
{
    if (s_.mode == TriggerMode::Off)
        return State::Off;
    if (stopped_)
        return State::Stopped;
    if (freeRun_)
        return State::FreeRunning;
    if (page_)
        return State::Triggered;
    return State::Waiting;
}

TriggerFeed::TriggerFeed(LiveModel& model) : model_(model)
{
    model_.addListener(this);
}

TriggerFeed::~TriggerFeed()
{
    model_.removeListener(this);
}

void TriggerFeed::afterFrame(const std::array<float, kChannels>& values, int channels)
{
    const int k = trigger_.settings().channel;
    if (trigger_.settings().mode == TriggerMode::Off || k < 0 || k >= channels)
        return;
    const Trace& t = model_.trace(k);
    if (!t.size())
        return;
    const Trigger::State before = trigger_.state();
    // The sample's index is the trace's last one, so page bounds are counted in trace points.
    const Trigger::Event e = trigger_.take(values[std::size_t(k)], std::int64_t(t.size()) - 1, model_.pointsPerPage());
    apply(e);
    if (e != Trigger::Event::None || trigger_.state() != before)
        notify();
}

void TriggerFeed::apply(Trigger::Event e)
{
    if (e == Trigger::Event::PageReady && trigger_.page())
        model_.holdHorizontal(trigger_.page()->lo(), trigger_.page()->hi());
    else if (e == Trigger::Event::FreeRun)
        model_.releaseHorizontal();
}

void TriggerFeed::chartCleared()
{
    trigger_.reset();
    notify();
}

void TriggerFeed::setSettings(const TriggerSettings& s)
{
    TriggerSettings c = s;
    c.channel = std::clamp(c.channel, 0, kChannels - 1);
    trigger_.setSettings(c);
    if (c.mode == TriggerMode::Off)
        model_.releaseHorizontal();
    model_.touch();
    notify();
}

void TriggerFeed::rearm()
{
    trigger_.rearm();
    notify();
}

void TriggerFeed::notify()
{
    if (changed)
        changed();
}

}  // namespace wmx
