/*
 * Implements the live model: each frame, whether from the pipeline through takeFrame or from
 * playback, goes through plot, which counts it, moves the bottom axis by the horizontal mode,
 * appends each value to its trace labelled with the frame count, updates the latest and readout
 * values and then feeds the listeners. Each setter changes one piece of state and bumps revision
 * so windows know to repaint. A held page overrides the horizontal rules until it is released, and
 * clearChart empties the traces, the readouts and both counters.
 */
#include "LiveModel.h"

#include <algorithm>

namespace wmx {

namespace {
// The 32-bit count wraps like the original counter, without signed-overflow undefined behaviour.
std::int32_t nextCount(std::int32_t c)
{
    // For example, 2147483647 becomes -2147483648 instead of overflowing.
    return std::int32_t(std::uint32_t(c) + 1u);
}
}  // namespace

bool isValidPointsPerPage(int n)
{
    // A linear search over the six menu choices, so 150 is accepted and 75 is rejected.
    return std::find(kPointsPerPageChoices.begin(), kPointsPerPageChoices.end(), n) != kPointsPerPageChoices.end();
}

LiveModel::LiveModel()
{
    // Every channel starts switched on.
    channelOn_.fill(true);
}

void LiveModel::perFrameUpdate(const float* values, int count)
{
    // Values past the tenth are ignored; a frame with fewer values updates only that many
    // channels, and the other traces get no point for it.
    plot(std::min(count, kChannels), values);
}

void LiveModel::playbackUpdate(const std::array<float, kChannels>& column)
{
    plot(kChannels, column.data());
}

void LiveModel::plot(int channels, const float* values)
{
    // A paused frame is not counted at all, so the frame-rate readout falls to zero while paused.
    if (paused_)
        return;
    frameRateCount_ = nextCount(frameRateCount_);
    frameCount_ = nextCount(frameCount_);
    ++revision_;
    // The counters have already moved, so frames arriving during a clear still count but add no
    // points.
    if (clearingChart_)
        return;
    // The axis is moved first, using the frame count just incremented, so the new point lands
    // inside the range it sets.
    updateHorizontalAxis();
    for (int k = 0; k < channels; ++k) {
        const float v = values[k];
        channelValues_[std::size_t(k)] = v;
        // The label is the frame count, which keeps trace positions in step with the bottom axis.
        traces_[std::size_t(k)].append(v, frameCount_);
        // Hidden readouts keep the last value they showed.
        if (!readoutsHidden_)
            readoutValues_[std::size_t(k)] = v;
    }
    for (FrameListener* l : listeners_)
        l->afterFrame(channelValues_, channels);
}

void LiveModel::updateHorizontalAxis()
{
    if (horizontalHeld_)
        return;
    switch (horizontalMode_) {
    case HorizontalMode::Automatic:
        pageStarted_ = false;
        break;
    case HorizontalMode::Panning:
        bottomAxis_.automatic = false;
        pageStarted_ = false;
        bottomAxis_.setMaximum(frameCount_);
        // With 100 points per page, frame 250 gives [150, 250] and frame 60 gives [0, 60].
        bottomAxis_.setMinimum(frameCount_ - std::int64_t(pointsPerPage_) > 0 ? double(frameCount_) - pointsPerPage_ : 0);
        break;
    case HorizontalMode::PageRefresh:
        bottomAxis_.automatic = false;
        // With 100 points per page, a page opened at frame 300 spans [300, 400]; frame 400 clears
        // the flag, and frame 401 opens [401, 501]. The minimum moves only when setMaximum returns
        // true.
        if (!pageStarted_) {
            if (bottomAxis_.setMaximum(double(frameCount_) + pointsPerPage_))
                bottomAxis_.setMinimum(frameCount_);
            pageStarted_ = true;
        }
        if (pageStarted_ && frameCount_ >= bottomAxis_.maximum())
            pageStarted_ = false;
        break;
    }
}

void LiveModel::holdHorizontal(double lo, double hi)
{
    // While held, updateHorizontalAxis returns at once, but plot still appends frames to the
    // traces.
    horizontalHeld_ = true;
    bottomAxis_.automatic = false;
    bottomAxis_.setMinMax(lo, hi);
    ++revision_;
}

void LiveModel::releaseHorizontal()
{
    if (!horizontalHeld_)
        return;
    horizontalHeld_ = false;
    pageStarted_ = false;  // a page-by-page axis starts its next page at the newest frame
    // Only the automatic mode gets its automatic flag back; the other modes set the axis again on
    // the next frame.
    if (horizontalMode_ == HorizontalMode::Automatic)
        bottomAxis_.automatic = true;
    ++revision_;
}

void LiveModel::clearChart()
{
    clearingChart_ = true;
    releaseHorizontal();  // the held page's points are about to go
    if (horizontalMode_ != HorizontalMode::Automatic) {
        bottomAxis_.automatic = false;
        // The minimum is set before the maximum, and both collapse to zero so the first new frame
        // starts from the left.
        bottomAxis_.setMinimum(0);
        bottomAxis_.setMaximum(0);
    }
    for (auto& t : traces_)
        t.clear();
    readoutValues_.fill(0.0f);
    // Listeners hear of the clear only after the traces are empty.
    for (FrameListener* l : listeners_)
        l->chartCleared();
    frameRateCount_ = 0;
    // Resetting here makes the next plotted frame carry label 1.
    frameCount_ = 0;
    clearingChart_ = false;
    ++revision_;
}

void LiveModel::resetFrameCount()
{
    frameCount_ = 0;
    ++revision_;
}

void LiveModel::resetFrameRate()
{
    frameRateCount_ = 0;
    ++revision_;
}

std::int32_t LiveModel::takeFrameRate()
{
    // Called once a second, this yields frames per second and starts the next second from zero.
    const std::int32_t n = frameRateCount_;
    frameRateCount_ = 0;
    return n;
}

void LiveModel::setChannelOn(int k, bool on)
{
    // There is no bounds check, so k must lie in 0 to 9.
    channelOn_[std::size_t(k)] = on;
    ++revision_;
}

void LiveModel::setPaused(bool p)
{
    paused_ = p;
    ++revision_;
}

void LiveModel::setReadoutsHidden(bool h)
{
    readoutsHidden_ = h;
    ++revision_;
}

void LiveModel::setGridVisible(bool v)
{
    leftAxis_.gridVisible = v;
    bottomAxis_.gridVisible = v;
    ++revision_;
}

void LiveModel::setHorizontalMode(HorizontalMode m)
{
    horizontalMode_ = m;
    // A held page keeps its fixed axis until it is released.
    if (m == HorizontalMode::Automatic && !horizontalHeld_)
        bottomAxis_.automatic = true;
    ++revision_;
}

bool LiveModel::setPointsPerPage(int n)
{
    // An invalid count leaves the setting and the revision unchanged.
    if (!isValidPointsPerPage(n))
        return false;
    pointsPerPage_ = n;
    ++revision_;
    return true;
}

void LiveModel::addListener(FrameListener* l)
{
    // Null and repeated listeners are ignored, so each one is called once per frame, in the order
    // it was added.
    if (l && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void LiveModel::removeListener(FrameListener* l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

std::size_t LiveModel::longestTrace() const
{
    // Returns 0 when every trace is empty.
    std::size_t n = 0;
    for (const auto& t : traces_)
        n = std::max(n, t.size());
    return n;
}

}  // namespace wmx
