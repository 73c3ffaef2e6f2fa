/*
 * Turns a subscribed broker topic into a byte source behind the port interface. The link's thread
 * hands each message to push, which cuts it into queued chunks, and the reader drains them with
 * takeChunk or takeTimedChunk after a chunksReady signal. The queue, its byte total, the limit and
 * the stop flag share one mutex. A condition variable makes the link's thread wait while the queue
 * is full, and wakes it once the reader has drained below half the limit or close() runs.
 */
#include "acquisition/MqttPort.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace wmx {

namespace {

// Each open() copies these settings, so a change reaches sources opened afterwards and leaves a
// running link as it is.
std::mutex g_securityMutex;
MqttSecurity g_security;

constexpr std::size_t kQueueLimit = 32u << 20;

class MqttSourcePort final : public MqttPort {
public:
    ~MqttSourcePort() override { close(); }

    QString open(const QString& path, const LineSettings& s) override
    {
        // A second open without a close is refused. open_ turns true only after the link starts,
        // so a failed start leaves the port closed.
        if (open_)
            return QStringLiteral("此端口已经打开！");
        MqttLink::Options o;
        if (QString why = parseMqttAddress(path, o.address); !why.isEmpty())
            return why;
        o.security = mqttSourceSecurity();
        o.subscribe = true;
        readInterval_ = s.readIntervalMs;
        {
            std::lock_guard<std::mutex> lk(m_);
            queue_.clear();  // anything the last stream left untaken is not part of this one
            payload_ = 0;
            signalled_ = false;
        }
        address_ = o.address;
        // Cleared before link_.start, so a flag left set by the last close does not make push
        // throw away every message.
        stop_ = false;
        MqttLink::Events ev;
        ev.connected = [this](const QString& broker) { emit notice(QStringLiteral("已连接 %1").arg(broker)); };
        ev.lost = [this](const QString& why, int wait) {
            emit notice(QStringLiteral("%1，%2 秒后重连").arg(why).arg(wait));
        };
        ev.failed = [this](const QString& why) {
            // wake() runs first so that chunks already queued are announced and can still be
            // drained after the failure.
            wake();
            emit failed(why);
        };
        ev.message = [this](const char* data, std::size_t n) { push(data, n); };
        if (QString why = link_.start(o, std::move(ev)); !why.isEmpty())
            return why;
        open_ = true;
        return {};
    }

    void close() override
    {
        if (!open_)
            return;
        {
            std::lock_guard<std::mutex> lk(m_);
            // stop_ is set under the lock and the waiters are notified before link_.stop() joins
            // the thread. A push blocked on a full queue would otherwise never return, and the
            // join would hang.
            stop_ = true;
        }
        spaceCv_.notify_all();
        link_.stop();
        open_ = false;
    }

    bool isOpen() const override { return open_; }
    int actualBaud() const override { return 0; }
    int readIntervalMs() const override { return readInterval_; }

    bool takeChunk(QByteArray& out) override
    {
        std::int64_t arrived;
        return takeTimedChunk(out, arrived);
    }

    bool takeTimedChunk(QByteArray& out, std::int64_t& arrivedUs) override
    {
        std::lock_guard<std::mutex> lk(m_);
        if (queue_.empty()) {
            signalled_ = false;  // the next message tells the window again
            return false;
        }
        out = std::move(queue_.front().bytes);
        arrivedUs = queue_.front().arrivedUs;
        queue_.pop_front();
        payload_ -= std::size_t(out.size());
        // A blocked push is woken only once the queue is below half the limit. With the 32 MiB
        // default, 31 MiB queued and a 2 MiB message waiting, push resumes once the reader has
        // drained the queue to under 16 MiB.
        if (payload_ < limit_ / 2)
            spaceCv_.notify_all();
        return true;
    }

    std::size_t queuedBytes() const override
    {
        std::lock_guard<std::mutex> lk(m_);
        return payload_;
    }

    MqttLinkCounters counters() const override { return link_.counters(); }

    void setQueueLimit(std::size_t bytes) override
    {
        std::lock_guard<std::mutex> lk(m_);
        // The limit is never set below kMaxChunk, the size push cuts messages into.
        limit_ = std::max<std::size_t>(bytes, kMaxChunk);
    }

    QString linkNote() const override
    {
        if (!open_)
            return {};
        const MqttLinkCounters c = link_.counters();
        // A retry countdown shows only while the link waits to reconnect. Otherwise, not being
        // connected means an attempt is under way.
        QString state = c.connected ? QStringLiteral("已连接")
                        : c.retryInSeconds >= 0 ? QStringLiteral("%1 秒内重连").arg(c.retryInSeconds)
                                                : QStringLiteral("正在连接");
        QString t = QStringLiteral("MQTT 服务器：%1（%2，已连接 %3 次）\n收到的消息：%4（%5 字节）")
                        .arg(address_.text(), state)
                        .arg(c.connections)
                        .arg(c.messagesIn)
                        .arg(c.bytesIn);
        if (!c.connected && !c.lastError.isEmpty())
            t += QStringLiteral("\n上次断开：%1").arg(c.lastError);
        return t;
    }

private:
    struct Chunk {
        QByteArray bytes;
        std::int64_t arrivedUs;
    };

    // On the link's thread. A window that does not keep up makes the link wait (the broker then
    // holds the messages), as a serial reader stops reading: nothing is dropped here.
    void push(const char* data, std::size_t n)
    {
        const std::int64_t now = steadyMicros();
        bool tell = false;
        {
            std::unique_lock<std::mutex> lk(m_);
            // The payload_ == 0 clause lets a message larger than the whole limit through when the
            // queue is empty, instead of waiting forever.
            spaceCv_.wait(lk, [&] { return stop_ || payload_ + n <= limit_ || payload_ == 0; });
            if (stop_)
                return;
            // Pieces are at most kMaxChunk bytes and all carry the same arrival time, while
            // payload_ grows by the whole message.
            for (std::size_t off = 0; off < n; off += kMaxChunk) {
                const std::size_t len = std::min<std::size_t>(kMaxChunk, n - off);
                queue_.push_back({QByteArray(data + off, qsizetype(len)), now});
            }
            payload_ += n;
            // Only the first message after the queue was emptied emits chunksReady, and it does so
            // outside the lock, so a burst costs one signal.
            tell = !signalled_;
            signalled_ = true;
        }
        if (tell)
            emit chunksReady();
    }

    void wake()
    {
        bool tell;
        {
            std::lock_guard<std::mutex> lk(m_);
            tell = !queue_.empty();
        }
        if (tell)
            emit chunksReady();
    }

    MqttLink link_;
    MqttAddress address_;
    bool open_ = false;
    int readInterval_ = 1;

    mutable std::mutex m_;
    std::condition_variable spaceCv_;
    std::deque<Chunk> queue_;
    std::size_t payload_ = 0;
    std::size_t limit_ = kQueueLimit;
    bool signalled_ = false;  // chunksReady was sent and the queue has not been emptied since
    bool stop_ = false;
};

}  // namespace

void setMqttSourceSecurity(const MqttSecurity& s)
{
    std::lock_guard<std::mutex> lk(g_securityMutex);
    g_security = s;
}

MqttSecurity mqttSourceSecurity()
{
    std::lock_guard<std::mutex> lk(g_securityMutex);
    return g_security;
}

std::unique_ptr<MqttPort> createMqttPort()
{
    return std::make_unique<MqttSourcePort>();
}

}  // namespace wmx
