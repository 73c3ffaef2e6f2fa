#include "acquisition/MqttLink.h"

#include "acquisition/NetPort.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wmx {

namespace {

// Passed to mosquitto_connect as the keepalive interval.
constexpr int kKeepAliveSeconds = 30;
constexpr int kProbeMs = 15000;  // a broker that has not answered by then is taken as unreachable
// Also the upper bound for each mosquitto_loop wait and the step of pause's wait.
constexpr int kLoopMs = 10;         // the longest a batch waits to be sealed or sent
// Given to mosquitto_max_inflight_messages_set too, so the library and publishWaiting share the
// same cap.
constexpr std::size_t kInflight = 20;  // messages handed to the library at once (its own default)

void initLibraryOnce()
{
    // A function-local static is initialised once even with several threads; a failed init is not
    // reported from here.
    static const bool done = [] { return mosquitto_lib_init() == MOSQ_ERR_SUCCESS; }();
    (void)done;
}

}  // namespace

QString MqttAddress::text() const
{
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    QString t = (tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + h + QLatin1Char(':') +
                QString::number(port);
    if (!topic.isEmpty())
        t += QLatin1Char('/') + topic;
    return t;
}

bool isMqttAddress(const QString& text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("mqtt://"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("mqtts://"), Qt::CaseInsensitive);
}

QString parseMqttAddress(const QString& text, MqttAddress& out, bool needTopic)
{
    const QString forms = QStringLiteral("（应为 mqtt://主机:端口/主题 或 mqtts://主机:端口/主题）");
    auto bad = [&](const QString& what) { return QStringLiteral("MQTT 地址无效：%1\r\n%2").arg(what, forms); };
    const QString t = text.trimmed();
    if (!isMqttAddress(t))
        return bad(QStringLiteral("应以 mqtt:// 或 mqtts:// 开头"));
    const bool tls = t.startsWith(QLatin1String("mqtts://"), Qt::CaseInsensitive);
    // Drops the 8- or 7-character scheme.
    QString rest = t.mid(tls ? 8 : 7);
    // The first slash ends the host part, and the topic keeps any further slashes: "h:1883/a/b"
    // gives rest "h:1883" and topic "a/b".
    const int slash = rest.indexOf(QLatin1Char('/'));
    const QString topic = slash < 0 ? QString() : rest.mid(slash + 1);
    rest = slash < 0 ? rest : rest.left(slash);
    QString host, port;
    // Bracketed form: "[::1]:1884" gives host "::1" and port "1884"; "[::1]" leaves the port
    // empty, so the default applies.
    if (rest.startsWith(QLatin1Char('['))) {
        const int end = rest.indexOf(QLatin1Char(']'));
        if (end < 0)
            return bad(QStringLiteral("缺少“]”"));
        host = rest.mid(1, end - 1);
        const QString after = rest.mid(end + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return bad(QStringLiteral("“]”后应是“:端口”"));
        port = after.mid(1);
    } else {
        // Splits on the last colon; if the host still holds a colon after that, it was an
        // unbracketed IPv6 address and is refused below.
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        host = colon < 0 ? rest : rest.left(colon);
        port = colon < 0 ? QString() : rest.mid(colon + 1);
        if (colon >= 0 && port.isEmpty())
            return bad(QStringLiteral("缺少端口"));
        // Letters, digits, dots and hyphens, beginning and ending with a letter or digit.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
        if (host.contains(QLatin1Char(':')))
            return bad(QStringLiteral("IPv6 地址请写在方括号里，如 mqtt://[::1]:1883/主题"));
        if (!host.isEmpty() && !name.match(host).hasMatch())
            return bad(QStringLiteral("主机名“%1”含有不允许的字符").arg(host));
    }
    if (host.isEmpty())
        return bad(QStringLiteral("缺少主机"));
    // Without a port, 8883 is used for mqtts and 1883 for mqtt.
    int p = tls ? 8883 : 1883;
    if (!port.isEmpty()) {
        // Up to five digits pass here, so "99999" reaches the range check and fails there.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        if (!digits.match(port).hasMatch())
            return bad(QStringLiteral("端口“%1”不是数字").arg(port));
        p = port.toInt();
        if (p < 1 || p > 65535)
            return bad(QStringLiteral("端口应在 1 到 65535 之间"));
    }
    if (needTopic && topic.isEmpty())
        return bad(QStringLiteral("缺少主题"));
    // Checked as a subscription filter, so the wildcards "+" and "#" are accepted where the
    // library allows them.
    if (!topic.isEmpty() && mosquitto_sub_topic_check(topic.toUtf8().constData()) != MOSQ_ERR_SUCCESS)
        return bad(QStringLiteral("主题“%1”无效（“#”只能在末尾，“+”必须独占一级）").arg(topic));
    // out is written only on success; every error return leaves it untouched.
    out.tls = tls;
    out.host = host;
    out.port = std::uint16_t(p);
    out.topic = topic;
    return {};
}

QString passwordFromEnvironment(const QString& name, QByteArray& out)
{
    const QByteArray var = name.toLocal8Bit();
    const char* v = std::getenv(var.constData());
    // Only an unset variable is an error; a variable set to empty yields an empty password.
    if (!v)
        return QStringLiteral("环境变量 %1 未设置").arg(name);
    out = QByteArray(v);
    return {};
}

QString passwordFromFile(const QString& path, QByteArray& out)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    // The file is checked by stat before it is opened: it must be a regular file owned by the
    // effective user.
    if (::stat(p.constData(), &st) != 0)
        return QStringLiteral("无法读取密码文件 %1：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("密码文件 %1 不是普通文件").arg(path);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("密码文件 %1 不属于当前用户，拒绝使用").arg(path);
    // Any group or other permission bit refuses the file; mode 644 is shown as "0644", since its
    // octal digits are padded to four.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("密码文件 %1 的权限为 %2，同组或其他用户也能访问，拒绝使用；"
                              "请执行 chmod 600 %1 使它只有本人可读")
            .arg(path)
            .arg(QString::number(st.st_mode & 0777, 8).rightJustified(4, QLatin1Char('0')));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取密码文件 %1：%2").arg(path, f.errorString());
    // Reads at most 4096 bytes and keeps the first line without its trailing CR, so "secret\r\n"
    // gives "secret".
    QByteArray all = f.read(4096);
    const qsizetype nl = all.indexOf('\n');
    if (nl >= 0)
        all.truncate(nl);
    if (all.endsWith('\r'))
        all.chop(1);
    out = all;
    return {};
}

MqttLink::MqttLink() = default;

MqttLink::~MqttLink()
{
    // Joining the thread here means no callback runs on a destroyed object.
    stop();
}

QString MqttLink::start(const Options& o, Events events)
{
    if (running())
        return QStringLiteral("连接已经开始");
    // Every file and option is checked before any state changes or any thread starts.
    for (const QString& f : {o.security.caFile, o.security.certFile, o.security.keyFile})
        if (!f.isEmpty() && !QFileInfo(f).isReadable())
            return QStringLiteral("无法读取文件 %1").arg(f);
    if (o.security.certFile.isEmpty() != o.security.keyFile.isEmpty())
        return QStringLiteral("客户端证书和私钥需要一起给出");
    if ((!o.security.caFile.isEmpty() || !o.security.certFile.isEmpty()) && !o.address.tls)
        return QStringLiteral("证书只用于加密连接：地址请以 mqtts:// 开头");
    if (!o.security.password.isEmpty() && o.security.user.isEmpty())
        return QStringLiteral("有密码时需要用户名");
    initLibraryOnce();
    o_ = o;
    ev_ = std::move(events);
    refused_ = false;
    refusal_.clear();
    lastLog_.clear();
    {
        // Counters restart, but the queue limit and the batches queued before start survive, and
        // queuedBytes is rebuilt from those batches.
        std::lock_guard<std::mutex> lk(m_);
        const std::size_t limit = limit_;
        const std::deque<Batch> waiting = std::move(outbox_);
        c_ = MqttLinkCounters{};
        outbox_ = waiting;  // batches queued before the start go out first
        for (const Batch& b : outbox_)
            c_.queuedBytes += std::size_t(b.payload.size());
        c_.queuedBatches = outbox_.size();
        limit_ = limit;
        inflight_.clear();
    }
    // Cleared before the thread starts, so run does not see a stop left over from the last run.
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return {};
}

void MqttLink::stop()
{
    if (!thread_.joinable())
        return;
    // The flag plus notify_all wakes pause and waitSent; after the join, unacknowledged batches
    // return to the outbox, so a later start sends them first.
    stop_ = true;
    cv_.notify_all();
    thread_.join();
    takeBackInflight();
    std::lock_guard<std::mutex> lk(m_);
    c_.connected = false;
    // -1 means no retry is pending.
    c_.retryInSeconds = -1;
}

// What the library held unacknowledged goes back to the front of the outbox, in its order.
void MqttLink::takeBackInflight()
{
    std::lock_guard<std::mutex> lk(m_);
    std::vector<Batch> back;
    for (auto& [mid, b] : inflight_)
        back.push_back(std::move(b));
    inflight_.clear();
    // Sorted newest first and then each pushed to the front: sequences 5, 3, 4 sort to 5, 4, 3 and
    // end as 3, 4, 5 at the front, oldest first.
    std::sort(back.begin(), back.end(), [](const Batch& x, const Batch& y) { return x.seq > y.seq; });
    for (Batch& b : back)
        outbox_.push_front(std::move(b));
}

void MqttLink::setQueueLimit(std::size_t bytes)
{
    std::lock_guard<std::mutex> lk(m_);
    limit_ = bytes;
}

void MqttLink::enqueue(QByteArray payload, std::uint32_t frames)
{
    std::lock_guard<std::mutex> lk(m_);
    const std::size_t n = std::size_t(payload.size());
    // Oldest batches are dropped until the new one fits: limit 100, queued 50 + 30, new 40 drops
    // the 50 and leaves 30 + 40 = 70.
    while (!outbox_.empty() && c_.queuedBytes + n > limit_) {
        const Batch& old = outbox_.front();
        ++c_.batchesDropped;
        c_.framesDropped += old.frames;
        c_.bytesDropped += std::size_t(old.payload.size());
        c_.queuedBytes -= std::size_t(old.payload.size());
        outbox_.pop_front();
    }
    // queuedBytes also counts in-flight bytes until their acknowledgement, so a batch can be
    // refused here even with the outbox empty.
    if (c_.queuedBytes + n > limit_) {  // alone larger than the whole buffer
        ++c_.batchesDropped;
        c_.framesDropped += frames;
        c_.bytesDropped += n;
        return;
    }
    c_.queuedBytes += n;
    // Sequence numbers only grow, and takeBackInflight restores the order from them.
    outbox_.push_back({std::move(payload), frames, ++seq_});
    c_.queuedBatches = outbox_.size() + inflight_.size();
}

bool MqttLink::waitSent(int ms)
{
    std::unique_lock<std::mutex> lk(m_);
    // Wakes on all sent, not running, refused or stopping; it returns true only when both outbox
    // and inflight_ are empty, and a timeout gives false.
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] {
        return (outbox_.empty() && inflight_.empty()) || !running() || refused_ || stop_;
    }) && outbox_.empty() && inflight_.empty();
}

MqttLinkCounters MqttLink::counters() const
{
    std::lock_guard<std::mutex> lk(m_);
    MqttLinkCounters c = c_;
    // Recounted from the containers under the lock rather than trusting the stored figure.
    c.queuedBatches = outbox_.size() + inflight_.size();
    return c;
}

void MqttLink::setError(const QString& why)
{
    std::lock_guard<std::mutex> lk(m_);
    c_.lastError = why;
}

// The library's words for a failure, with what it logged (TLS says why a certificate failed there).
QString MqttLink::reasonOf(int rc) const
{
    QString why;
    // errno is read straight away, since the failing call set it.
    if (rc == MOSQ_ERR_ERRNO)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE)
        why = QStringLiteral("TLS 握手失败");
    else
        why = QString::fromUtf8(mosquitto_strerror(rc));
    // A logged certificate verify failure replaces the code's text; other TLS failures get the log
    // line appended.
    if (lastLog_.contains(QLatin1String("certificate verify failed"), Qt::CaseInsensitive))
        why = QStringLiteral("服务器证书未通过验证（%1）").arg(lastLog_);
    else if (!lastLog_.isEmpty() && (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE))
        why += QStringLiteral("（%1）").arg(lastLog_);
    return why;
}

void MqttLink::onConnect(mosquitto* mosq, void* self, int rc)
{
    auto* l = static_cast<MqttLink*>(self);
    // A nonzero code means the broker refused the connection in its answer.
    if (rc != 0) {
        // kept as the last error at once: a caller waiting for the queue to empty stops waiting
        // now, and may stop the link before the loop gets round to report the refusal
        const QString why = QStringLiteral("服务器拒绝连接：%1").arg(QString::fromUtf8(mosquitto_connack_string(rc)));
        {
            std::lock_guard<std::mutex> lk(l->m_);
            l->refusal_ = why;
            l->c_.lastError = why;
            l->refused_ = true;
        }
        l->cv_.notify_all();
        return;
    }
    if (l->o_.subscribe)
        mosquitto_subscribe(mosq, nullptr, l->o_.address.topic.toUtf8().constData(), 1);
    {
        std::lock_guard<std::mutex> lk(l->m_);
        l->c_.connected = true;
        ++l->c_.connections;
        l->c_.retryInSeconds = -1;
    }
    // The event runs on the worker thread, outside the lock.
    if (l->ev_.connected)
        l->ev_.connected(l->o_.address.text());
}

void MqttLink::onDisconnect(mosquitto*, void* self, int)
{
    auto* l = static_cast<MqttLink*>(self);
    std::lock_guard<std::mutex> lk(l->m_);
    // Only the flag changes here; run sees the loss through mosquitto_loop's return code.
    l->c_.connected = false;
}

void MqttLink::onPublish(mosquitto*, void* self, int mid)
{
    auto* l = static_cast<MqttLink*>(self);
    {
        std::lock_guard<std::mutex> lk(l->m_);
        const auto it = l->inflight_.find(mid);
        // The mid is not in inflight_ yet while mosquitto_publish is still running, so it is
        // parked for publishWaiting to count.
        if (it == l->inflight_.end()) {
            l->earlyAcks_.push_back(mid);  // QoS 0 is reported sent within mosquitto_publish itself
            return;
        }
        ++l->c_.batchesSent;
        l->c_.framesSent += it->second.frames;
        // In-flight bytes stay in queuedBytes until this acknowledgement.
        l->c_.queuedBytes -= std::size_t(it->second.payload.size());
        l->inflight_.erase(it);
    }
    l->cv_.notify_all();
}

void MqttLink::onMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* l = static_cast<MqttLink*>(self);
    {
        std::lock_guard<std::mutex> lk(l->m_);
        // Every message is counted, but only non-empty payloads reach the message event.
        ++l->c_.messagesIn;
        l->c_.bytesIn += std::uint64_t(m->payloadlen);
    }
    if (l->ev_.message && m->payloadlen > 0)
        l->ev_.message(static_cast<const char*>(m->payload), std::size_t(m->payloadlen));
}

void MqttLink::onLog(mosquitto*, void* self, int level, const char* text)
{
    // Only error-level lines are kept, and reasonOf reads them.
    if (level == MOSQ_LOG_ERR && text)
        static_cast<MqttLink*>(self)->lastLog_ = QString::fromUtf8(text);
}

// Hands queued batches to the library while connected, at most kInflight at once.
void MqttLink::publishWaiting()
{
    const QByteArray topic = o_.publishTopic.toUtf8();
    for (;;) {
        Batch b;
        {
            std::lock_guard<std::mutex> lk(m_);
            // Stops when disconnected, when the outbox is empty, or when kInflight batches await
            // acknowledgement.
            if (!c_.connected || outbox_.empty() || inflight_.size() >= kInflight)
                return;
            b = std::move(outbox_.front());
            outbox_.pop_front();
        }
        int mid = 0;
        // Called without the lock, since the library may call onPublish from inside, and onPublish
        // takes m_.
        const int rc = mosquitto_publish(mosq_, &mid, topic.constData(), int(b.payload.size()), b.payload.constData(),
                                         o_.qos, false);
        {
            std::lock_guard<std::mutex> lk(m_);
            if (rc != MOSQ_ERR_SUCCESS) {
                // A failed publish goes back to the front, so the order is kept.
                outbox_.push_front(std::move(b));  // tried again after the reconnection
                return;
            }
            // If the acknowledgement already arrived during the call, the batch is counted sent
            // now instead of entering inflight_.
            const auto early = std::find(earlyAcks_.begin(), earlyAcks_.end(), mid);
            if (early == earlyAcks_.end()) {
                inflight_.emplace(mid, std::move(b));
                continue;
            }
            earlyAcks_.erase(early);
            ++c_.batchesSent;
            c_.framesSent += b.frames;
            c_.queuedBytes -= std::size_t(b.payload.size());
        }
        cv_.notify_all();
    }
}

bool MqttLink::pause(int seconds)
{
    std::unique_lock<std::mutex> lk(m_);
    // retryInSeconds shows the wait while it lasts and is set back to -1 at the end.
    c_.retryInSeconds = seconds;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Waits in kLoopMs steps, running tick each time, and returns false once stop_ is set.
    while (!stop_ && std::chrono::steady_clock::now() < until) {
        lk.unlock();
        if (ev_.tick)
            ev_.tick();  // batches keep being sealed (and counted when dropped) meanwhile
        lk.lock();
        cv_.wait_for(lk, std::chrono::milliseconds(kLoopMs), [&] { return bool(stop_); });
    }
    c_.retryInSeconds = -1;
    return !stop_;
}

// A new client per connection: nothing of the last one (unsent packets, message ids) carries
// over, and what it did not get acknowledged is sent again from the outbox.
bool MqttLink::makeClient(QString& why)
{
    const MqttSecurity& s = o_.security;
    const bool fixedId = !s.clientId.isEmpty();
    // With no client id, the library picks one and the session is clean; a fixed id asks for a
    // persistent session. this is the userdata each static callback casts back.
    mosq_ = mosquitto_new(fixedId ? s.clientId.toUtf8().constData() : nullptr, !fixedId, this);
    if (!mosq_) {
        why = QStringLiteral("无法创建 MQTT 客户端：%1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &MqttLink::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttLink::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttLink::onPublish);
    mosquitto_message_callback_set(mosq_, &MqttLink::onMessage);
    mosquitto_log_callback_set(mosq_, &MqttLink::onLog);
    mosquitto_max_inflight_messages_set(mosq_, unsigned(kInflight));
    if (!s.user.isEmpty())
        mosquitto_username_pw_set(mosq_, s.user.toUtf8().constData(),
                                  s.password.isEmpty() ? nullptr : s.password.constData());
    if (!o_.address.tls)
        return true;
    int rc = MOSQ_ERR_SUCCESS;
    // With no CA file, the system's certificates are trusted.
    if (s.caFile.isEmpty())
        mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    // When only a client certificate is given, the system certificate directory is passed, so the
    // library still has somewhere to find CAs.
    if (!s.caFile.isEmpty() || !s.certFile.isEmpty())
        rc = mosquitto_tls_set(mosq_, s.caFile.isEmpty() ? nullptr : QFile::encodeName(s.caFile).constData(),
                               s.caFile.isEmpty() ? "/etc/ssl/certs" : nullptr,
                               s.certFile.isEmpty() ? nullptr : QFile::encodeName(s.certFile).constData(),
                               s.keyFile.isEmpty() ? nullptr : QFile::encodeName(s.keyFile).constData(), nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);  // the broker's certificate must verify
    if (rc != MOSQ_ERR_SUCCESS) {
        why = QStringLiteral("TLS 设置无效：%1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
        // The client is destroyed on a TLS setup failure, so mosq_ is not left half-configured.
        dropClient();
        return false;
    }
    return true;
}

void MqttLink::dropClient()
{
    // After destroying the client, connected is cleared, early acknowledgements are forgotten
    // because their mids belonged to it, and in-flight batches return to the outbox.
    if (mosq_)
        mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_);
        c_.connected = false;
        earlyAcks_.clear();
    }
    takeBackInflight();
}

bool MqttLink::reachable(QString& why)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // The port is numeric, so no service lookup is made.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const QByteArray host = o_.address.host.toUtf8(), port = QByteArray::number(o_.address.port);
    if (const int e = getaddrinfo(host.constData(), port.constData(), &hints, &res); e != 0) {
        why = QString::fromLocal8Bit(gai_strerror(e));
        return false;
    }
    // If no address is tried, or every attempt times out, the error reads as a timeout.
    int err = ETIMEDOUT;
    for (addrinfo* ai = res; ai && !stop_; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            err = errno;
            continue;
        }
        // A non-blocking connect usually returns EINPROGRESS; the result is then polled in 100 ms
        // slices, so stop() waits at most about one slice.
        err = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            err = ETIMEDOUT;
            for (int waited = 0; waited < kProbeMs && !stop_; waited += 100) {
                pollfd p = {fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) > 0) {
                    socklen_t len = sizeof err;
                    // SO_ERROR holds the connect's outcome, 0 on success.
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    break;
                }
            }
        }
        ::close(fd);
        // The first address that accepts ends the probe; otherwise the next one is tried.
        if (err == 0)
            break;
    }
    freeaddrinfo(res);
    if (err != 0)
        why = QString::fromLocal8Bit(std::strerror(err));
    // A stop during the probe reports failure even if the connect succeeded.
    return err == 0 && !stop_;
}

void MqttLink::run()
{
    pthread_setname_np(pthread_self(), "mqtt-link");
    // The terminal path drops the client, records the reason, sets refused_ so waitSent returns,
    // and reports failed unless stop() asked for the end.
    auto endWith = [this](const QString& why) {
        dropClient();
        setError(why);
        {
            std::lock_guard<std::mutex> lk(m_);
            refused_ = true;
        }
        cv_.notify_all();
        if (ev_.failed && !stop_)
            ev_.failed(why);
    };
    const QByteArray host = o_.address.host.toUtf8();
    ReconnectBackoff backoff;
    bool everConnected = false;
    while (!stop_) {
        QString why;
        // A fresh client on every pass.
        if (!makeClient(why))
            return endWith(why);
        // Cleared so reasonOf reads only this attempt's log.
        lastLog_.clear();
        // libmosquitto's connect blocks until the system gives up on a host that does not answer
        // (minutes): a probe that stop() can interrupt goes first
        if (!reachable(why)) {
            if (stop_)
                break;
            why = QStringLiteral("%1：%2").arg(o_.address.text(), why);
            // Before any successful connection, an unreachable broker ends the link; after one, it
            // is retried after the backoff.
            if (!everConnected)
                return endWith(QStringLiteral("无法连接 ") + why);
            dropClient();
            why = QStringLiteral("连接已断开 ") + why;
            setError(why);
            const int wait = backoff.nextSeconds();
            if (ev_.lost)
                ev_.lost(why, wait);
            if (!pause(wait))
                break;
            continue;
        }
        int rc = mosquitto_connect(mosq_, host.constData(), o_.address.port, kKeepAliveSeconds);
        while (rc == MOSQ_ERR_SUCCESS && !stop_) {
            // The wait is clamped to 1..kLoopMs by when the next tick is due: 3 ms due waits 3 ms,
            // 50 ms due waits 10.
            rc = mosquitto_loop(mosq_, ev_.tickDueMs ? std::clamp(ev_.tickDueMs(), 1, kLoopMs) : kLoopMs, 1);
            // A refusal reported by onConnect ends the thread rather than being retried.
            if (refused_)
                return endWith(refusal_);
            {
                std::lock_guard<std::mutex> lk(m_);
                // everConnected is set, and the backoff reset, only once the broker has accepted
                // the connection.
                if (c_.connected) {
                    everConnected = true;
                    backoff.reset();
                }
            }
            if (ev_.tick)
                ev_.tick();
            publishWaiting();
        }
        if (stop_) {
            if (rc == MOSQ_ERR_SUCCESS) {
                // QoS 1: what the broker has not acknowledged yet gets a last chance
                for (int i = 0; i < 50 && mosquitto_loop(mosq_, kLoopMs, 1) == MOSQ_ERR_SUCCESS; ++i) {
                    std::lock_guard<std::mutex> lk(m_);
                    if (inflight_.empty())
                        break;
                }
                mosquitto_disconnect(mosq_);
                mosquitto_loop(mosq_, kLoopMs, 1);
            }
            break;
        }
        // The loop ended on an error code, and reasonOf turns it into text.
        why = QStringLiteral("%1：%2").arg(o_.address.text(), reasonOf(rc));
        if (!everConnected)
            return endWith(QStringLiteral("无法连接 ") + why);
        dropClient();
        why = QStringLiteral("连接已断开 ") + why;
        setError(why);
        const int wait = backoff.nextSeconds();
        if (ev_.lost)
            ev_.lost(why, wait);
        if (!pause(wait))
            break;
    }
    // The last drop returns in-flight batches to the outbox, so a later start resends them.
    dropClient();
    cv_.notify_all();
}

}  // namespace wmx
