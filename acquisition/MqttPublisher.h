#pragma once
// Publishes the frames the pipeline decodes to an MQTT topic. Attached to the pipeline as a frame
// consumer: takeFrame only appends to the open batch (a mutex held for a few copies), the link's
// thread seals batches by age and sends them. Payloads:
//   frames  the exact bytes of the frames ("$", N float32, trailer 4·N+1), concatenated; a message
//           every 10 ms or every 64 KiB, whichever comes first
//   json    {"t":[arrival times],"ch1":[...],...} every 100 ms; t in seconds since 1970-01-01 UTC
//           with microseconds, a value the frame did not carry, NaN and infinities as null
// Retain is off. While the broker is away, sealed batches wait in a bounded buffer (64 MiB by
// default); past it the oldest are dropped and counted, never anything of the window's traces.
#include "acquisition/MqttLink.h"
#include "acquisition/Pipeline.h"

#include <QObject>

#include <atomic>
#include <mutex>
#include <vector>

namespace wmx {

enum class MqttPayload { Frames = 0, Json = 1 };

struct MqttPublishSettings {
    MqttAddress broker;  // its topic is used when `topic` is empty
    QString topic;
    MqttPayload payload = MqttPayload::Frames;
    int qos = 0;  // 0 or 1
    std::size_t bufferBytes = 64u << 20;
    MqttSecurity security;
};

struct MqttPublishCounters {
    MqttLinkCounters link;
    std::uint64_t framesIn = 0;  // frames taken from the pipeline
};

class MqttPublisher : public QObject, public FrameConsumer {
    Q_OBJECT
public:
    static constexpr std::int64_t kFramesPeriodUs = 10000;
    static constexpr std::int64_t kJsonPeriodUs = 100000;
    static constexpr std::size_t kFramesBatchBytes = 64u << 10;

    // Arrival times (the json payload) are read from `pipeline` while a frame is delivered.
    explicit MqttPublisher(const Pipeline& pipeline, QObject* parent = nullptr);
    ~MqttPublisher() override;

    // Checks the settings and starts connecting. Empty on success, else the reason.
    QString start(const MqttPublishSettings& s);
    // Seals the open batch, waits up to `flushMs` for what is queued to be sent, then disconnects.
    // True when nothing was left unsent.
    bool stop(int flushMs = 0);
    bool running() const { return link_.running(); }
    const MqttPublishSettings& settings() const { return settings_; }

    void takeFrame(const float* values, int count) override;

    MqttPublishCounters counters() const;
    // For the link health: where, the connection, sent, queued, dropped.
    QString statusText() const;

    // The json payload of frames (times in microseconds since 1970 UTC), as it is published.
    static QByteArray jsonPayload(const std::vector<std::int64_t>& timesUs, const std::vector<float>& values,
                                  const std::vector<std::uint8_t>& counts);

signals:
    // From the link's thread: connected, lost (with the wait), or given up.
    void notice(const QString& text);
    void failed(const QString& reason);

private:
    struct Open {
        QByteArray bytes;                  // frames
        std::vector<std::int64_t> times;   // json
        std::vector<float> values;
        std::vector<std::uint8_t> counts;
        std::uint32_t frames = 0;
        std::int64_t openedUs = 0;
    };
    void seal(std::unique_lock<std::mutex>& lk);  // hands the open batch to the link; unlocks
    void sealIfOld();

    const Pipeline& pipeline_;
    MqttPublishSettings settings_;
    MqttLink link_;
    std::int64_t wallOffsetUs_ = 0;  // system clock minus steady clock
    std::atomic<bool> active_{false};
    std::atomic<std::uint64_t> framesIn_{0};

    std::mutex openM_;
    Open open_;
};

}  // namespace wmx
