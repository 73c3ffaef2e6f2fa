#pragma once
// State shared by the windows, owned by the application and handed to each window when it is built.
#include "acquisition/Pipeline.h"
#include "display/LiveModel.h"
#include "online/FeedState.h"

#include <QString>

namespace wmx {

struct AppState {
    AppState() { pipeline.attach(&live); }
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    LiveModel live;
    Pipeline pipeline;  // bytes -> frames -> live model and the other consumers

    bool portOpen = false;         // PortOpen
    int portCount = 0;             // PortCount
    QString portName;              // PortName, restored from the settings
    bool playbackRunning = false;  // PlaybackRunning
    bool replayRunning = false;    // a raw capture is being replayed through the pipeline
    double launchCount = 0;        // LaunchCount
    FeedState feed;                // FeedStatus, the feed lines and the link values
    QString outputDirectory;       // OutputDirectory
    bool outputDirectoryExists = false;
    bool agreementAccepted = true;
    unsigned channelMask = 0;      // ChannelMask

    bool channelViewOpen = false, cubeViewOpen = false, indicatorOpen = false, pointChartOpen = false;
};

}  // namespace wmx
