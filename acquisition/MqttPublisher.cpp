/*
 * Collects decoded frames into one open batch and hands sealed batches to the link's outbox, from
 * which the link's thread publishes them. takeFrame appends under openM_. A batch is sealed when
 * the next frame would take a frames batch past 64 KiB, when the link's tick finds it older than
 * its period, or by stop(). seal moves the batch out and unlocks before it builds the payload and
 * enqueues it, so formatting json never holds up takeFrame. Frames are ignored until start() sets
 * active_.
 */
#include "acquisition/MqttPublisher.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace wmx {

MqttPublisher::MqttPublisher(const Pipeline& pipeline, QObject* parent) : QObject(parent), pipeline_(pipeline) {}

MqttPublisher::~MqttPublisher()
{
    stop();
}

QString MqttPublisher::start(const MqttPublishSettings& s)
{
    if (running())
        return QStringLiteral("已经在发布");
    MqttLink::Options o;
    o.address = s.broker;
    o.security = s.security;
    o.qos = s.qos;
    // The topic given apart wins, and the address's topic is the fallback.
    o.publishTopic = s.topic.isEmpty() ? s.broker.topic : s.topic;
    if (o.publishTopic.isEmpty())
        return QStringLiteral("请给出发布的主题");
    // "#" and "+" are MQTT wildcards, allowed in subscriptions but not in the topic of a published
    // message.
    if (o.publishTopic.contains(QLatin1Char('#')) || o.publishTopic.contains(QLatin1Char('+')))
        return QStringLiteral("发布的主题不能含有“#”或“+”：%1").arg(o.publishTopic);
    if (s.qos != 0 && s.qos != 1)
        return QStringLiteral("QoS 应为 0 或 1");
    settings_ = s;
    // The resolved topic is stored so that statusText shows where messages go.
    settings_.topic = o.publishTopic;
    o.address.topic = o.publishTopic;  // shown with the address in the texts
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // Wall clock minus steady clock, taken once per start. Adding it to steady arrival times turns
    // them into system-clock times for the json payload.
    wallOffsetUs_ = wall - steadyMicros();
    {
        std::lock_guard<std::mutex> lk(openM_);
        open_ = Open{};
    }
    framesIn_ = 0;
    link_.setQueueLimit(s.bufferBytes);
    MqttLink::Events ev;
    ev.connected = [this](const QString& broker) { emit notice(QStringLiteral("已连接 %1").arg(broker)); };
    ev.lost = [this](const QString& why, int wait) { emit notice(QStringLiteral("%1，%2 秒后重连").arg(why).arg(wait)); };
    ev.failed = [this](const QString& why) {
        // Clearing active_ makes takeFrame ignore frames once the link has given up.
        active_ = false;
        emit failed(why);
    };
    ev.tick = [this] { sealIfOld(); };
    ev.tickDueMs = [this] {
        std::lock_guard<std::mutex> lk(openM_);
        if (!open_.frames)
            return 10;
        const std::int64_t period = settings_.payload == MqttPayload::Frames ? kFramesPeriodUs : kJsonPeriodUs;
        // Milliseconds until the open batch reaches its period, rounded up and kept within 1 to
        // 10. A frames batch opened 3.5 ms ago has 6500 µs left, so (6500 + 999) / 1000 gives 7
        // ms.
        return int(std::clamp<std::int64_t>((open_.openedUs + period - steadyMicros() + 999) / 1000, 1, 10));
    };
    // Set before start so that frames arriving while the link begins connecting are kept. It is
    // reset when start fails.
    active_ = true;
    if (QString why = link_.start(o, std::move(ev)); !why.isEmpty()) {
        active_ = false;
        return why;
    }
    return {};
}

bool MqttPublisher::stop(int flushMs)
{
    if (!running())
        return true;
    {
        std::unique_lock<std::mutex> lk(openM_);
        active_ = false;
        // The open batch is sealed while the lock is held. seal releases the lock itself.
        if (open_.frames)
            seal(lk);
    }
    // With flushMs 0 there is no wait, so the result rests only on queuedBatches being 0 after
    // stop. Batches left queued stay counted.
    const bool sent = flushMs > 0 ? link_.waitSent(flushMs) : false;
    link_.stop();
    const MqttLinkCounters c = link_.counters();
    return sent || (c.queuedBatches == 0);
}

void MqttPublisher::takeFrame(const float* values, int count)
{
    // Checked before taking the lock. framesIn_ counts every frame accepted, whichever payload is
    // chosen.
    if (!active_)
        return;
    ++framesIn_;
    std::unique_lock<std::mutex> lk(openM_);
    if (settings_.payload == MqttPayload::Frames) {
        // One frame is "$", count float32 values, and a trailer byte of 4·count + 1. With 8 values
        // that makes 34 bytes and a trailer of 33.
        const int len = 2 + 4 * count;
        // If the frame would push a non-empty batch past 64 KiB, that batch is sealed first (seal
        // unlocks) and the lock is taken again for the new one. A single frame larger than that
        // still goes in alone.
        if (open_.frames && std::size_t(open_.bytes.size() + len) > kFramesBatchBytes) {
            seal(lk);
            lk.lock();
        }
        if (open_.frames == 0) {
            // The first frame of a batch starts its age and reserves the full batch size once.
            open_.openedUs = steadyMicros();
            open_.bytes.reserve(qsizetype(kFramesBatchBytes));
        }
        const qsizetype at = open_.bytes.size();
        open_.bytes.resize(at + len);
        char* p = open_.bytes.data() + at;
        p[0] = '$';
        std::memcpy(p + 1, values, std::size_t(count) * 4);
        p[len - 1] = char(4 * count + 1);
    } else {
        if (open_.frames == 0)
            open_.openedUs = steadyMicros();
        const std::int64_t at = pipeline_.chunkArrivalUs();
        // Uses the arrival time of the chunk being delivered, or now when the pipeline gives a
        // negative one, moved onto the system clock.
        open_.times.push_back((at >= 0 ? at : steadyMicros()) + wallOffsetUs_);
        open_.values.insert(open_.values.end(), values, values + count);
        // Values are kept flat, and counts records how many of them belong to each frame.
        open_.counts.push_back(std::uint8_t(count));
    }
    ++open_.frames;
}

void MqttPublisher::sealIfOld()
{
    std::unique_lock<std::mutex> lk(openM_);
    const std::int64_t period = settings_.payload == MqttPayload::Frames ? kFramesPeriodUs : kJsonPeriodUs;
    // Called from the link's tick. It seals only a non-empty batch that is at least one period
    // old.
    if (open_.frames && steadyMicros() - open_.openedUs >= period)
        seal(lk);
}

void MqttPublisher::seal(std::unique_lock<std::mutex>& lk)
{
    // Requires lk to hold openM_. The batch is moved out and reset before unlocking, so frames
    // taken meanwhile start a fresh batch.
    Open b = std::move(open_);
    open_ = Open{};
    lk.unlock();
    QByteArray payload =
        settings_.payload == MqttPayload::Frames ? std::move(b.bytes) : jsonPayload(b.times, b.values, b.counts);
    link_.enqueue(std::move(payload), b.frames);
}

namespace {

void appendNumber(QByteArray& out, float v)
{
    // NaN and infinities have no JSON form and are written as null.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    // std::to_chars without a precision writes the shortest text that reads back as the same
    // float.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, qsizetype(r.ptr - buf));
}

}  // namespace

QByteArray MqttPublisher::jsonPayload(const std::vector<std::int64_t>& timesUs, const std::vector<float>& values,
                                      const std::vector<std::uint8_t>& counts)
{
    QByteArray out;
    out.reserve(qsizetype(timesUs.size() * 20 + values.size() * 12 + 64));
    out += "{\"t\":[";
    char buf[40];
    for (std::size_t i = 0; i < timesUs.size(); ++i) {
        if (i)
            out += ',';
        // seconds with six decimals, written from the integer so nothing is rounded
        const std::int64_t us = timesUs[i];
        // Whole seconds and a six-digit remainder come from integer arithmetic: 1234567 µs is
        // written as "1" followed by ".234567".
        const std::int64_t sec = us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
        const std::int64_t frac = us - sec * 1000000;
        const auto r = std::to_chars(buf, buf + sizeof buf, sec);
        out.append(buf, qsizetype(r.ptr - buf));
        std::snprintf(buf, sizeof buf, ".%06lld", (long long)frac);
        out += buf;
    }
    out += ']';
    int channels = 0;
    // There are as many channels as the widest frame has values, and each chN array has one entry
    // per frame.
    for (std::uint8_t c : counts)
        channels = std::max(channels, int(c));
    // starts[i] is where frame i's values begin in the flat vector: counts {2, 3} give starts {0,
    // 2}.
    std::vector<std::size_t> starts(counts.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        starts[i] = at;
        at += counts[i];
    }
    for (int k = 0; k < channels; ++k) {
        out += ",\"ch";
        out += QByteArray::number(k + 1);
        out += "\":[";
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (i)
                out += ',';
            // A frame with fewer values than the channel count gets null in that slot. With counts
            // {2, 3}, ch3 is [null, values[4]].
            if (k < counts[i])
                appendNumber(out, values[starts[i] + std::size_t(k)]);
            else
                out += "null";
        }
        out += ']';
    }
    out += '}';
    return out;
}

MqttPublishCounters MqttPublisher::counters() const
{
    MqttPublishCounters c;
    c.link = link_.counters();
    c.framesIn = framesIn_;
    return c;
}

QString MqttPublisher::statusText() const
{
    // Empty only when stopped and no frame was taken since the last start.
    if (!running() && framesIn_ == 0)
        return {};
    const MqttPublishCounters c = counters();
    MqttAddress where = settings_.broker;
    where.topic = settings_.topic;
    // Being stopped outranks the link state, and a retry countdown shows only while the link waits
    // to reconnect.
    const QString state = !running()                   ? QStringLiteral("已停止")
                          : c.link.connected           ? QStringLiteral("已连接")
                          : c.link.retryInSeconds >= 0 ? QStringLiteral("%1 秒内重连").arg(c.link.retryInSeconds)
                                                       : QStringLiteral("正在连接");
    QString t = QStringLiteral("MQTT 发布：%1（%2，QoS %3，%4）\n已发送：%5 帧（%6 条消息）\n排队：%7 条消息（%8 字节）\n"
                               "缓冲满丢弃：%9 帧（%10 条消息）")
                    .arg(where.text(), state)
                    .arg(settings_.qos)
                    .arg(settings_.payload == MqttPayload::Frames ? QStringLiteral("frames") : QStringLiteral("json"))
                    .arg(c.link.framesSent)
                    .arg(c.link.batchesSent)
                    .arg(c.link.queuedBatches)
                    .arg(c.link.queuedBytes)
                    .arg(c.link.framesDropped)
                    .arg(c.link.batchesDropped);
    if (!c.link.connected && !c.link.lastError.isEmpty())
        t += QStringLiteral("\n上次断开：%1").arg(c.link.lastError);
    return t;
}

}  // namespace wmx
