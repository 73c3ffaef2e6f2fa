#include "LiveModel.h"

#include <algorithm>

namespace wmx {

bool isValidPointsPerPage(int n)
{
    return n == 50 || n == 100 || n == 150 || n == 200 || n == 500 || n == 1000;
}

LiveModel::LiveModel()
{
    channelOn.fill(true);
}

void LiveModel::perFrameUpdate(const float* values, int count)
{
    plot(std::min(count, kChannels), true, values);
}

void LiveModel::playbackUpdate()
{
    plot(kChannels, false, nullptr);
}

void LiveModel::plot(int channels, bool fromFrame, const float* values)
{
    if (paused)
        return;
    ++frameRateCount;
    ++frameCount;
    ++revision;
    if (clearingChart)
        return;
    updateHorizontalAxis();
    for (int k = 0; k < channels; ++k) {
        if (fromFrame)
            channelValues[std::size_t(k)] = values[k];
        const float v = channelValues[std::size_t(k)];
        traces[std::size_t(k)].append(v, frameCount);
        if (!readoutsHidden)
            readoutValues[std::size_t(k)] = v;
    }
    for (FrameListener* l : listeners_)
        l->afterFrame(channelValues, channels);
}

void LiveModel::updateHorizontalAxis()
{
    switch (horizontalMode) {
    case HorizontalMode::Automatic:
        pageStarted = false;
        break;
    case HorizontalMode::Panning:
        bottomAxis.automatic = false;
        pageStarted = false;
        bottomAxis.setMaximum(frameCount);
        bottomAxis.setMinimum(frameCount - pointsPerPage > 0 ? frameCount - pointsPerPage : 0);
        break;
    case HorizontalMode::PageRefresh:
        bottomAxis.automatic = false;
        if (!pageStarted) {
            if (bottomAxis.setMaximum(double(frameCount) + pointsPerPage))
                bottomAxis.setMinimum(frameCount);
            pageStarted = true;
        }
        if (pageStarted && frameCount >= bottomAxis.maximum())
            pageStarted = false;
        break;
    }
}

void LiveModel::clearChart()
{
    clearingChart = true;
    if (horizontalMode != HorizontalMode::Automatic) {
        bottomAxis.automatic = false;
        bottomAxis.setMinimum(0);
        bottomAxis.setMaximum(0);
    }
    for (auto& t : traces)
        t.clear();
    readoutValues.fill(0.0f);
    for (FrameListener* l : listeners_)
        l->chartCleared();
    frameRateCount = 0;
    frameCount = 0;
    clearingChart = false;
    ++revision;
}

void LiveModel::setHorizontalMode(HorizontalMode m)
{
    horizontalMode = m;
    if (m == HorizontalMode::Automatic)
        bottomAxis.automatic = true;
    ++revision;
}

bool LiveModel::setPointsPerPage(int n)
{
    if (!isValidPointsPerPage(n))
        return false;
    pointsPerPage = n;
    return true;
}

std::size_t LiveModel::longestTrace() const
{
    std::size_t n = 0;
    for (const auto& t : traces)
        n = std::max(n, t.size());
    return n;
}

}  // namespace wmx
