/*
 * Implements network port adapters on POSIX sockets, plus the router that picks a serial, network
 * or MQTT adapter from the text of the address. parseNetAddress turns the typed text into a
 * NetAddress. PosixNetPort::open connects, listens or binds on the caller's thread, then starts
 * one reader thread that polls the socket and a wake pipe. Received bytes go into a mutex-guarded
 * deque bounded by a cost limit, and the consumer drains it through takeTimedChunk. The reader
 * batches chunksReady notifications by time and size and reports connects and disconnects through
 * notice. close() sets stop_, wakes both the poll and any wait for queue space, joins the reader
 * and only then closes the descriptors.
 */
#include "NetPort.h"

#include "acquisition/MqttPort.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wmx {

QString NetAddress::text() const
{
    const QString scheme = kind == Kind::Udp ? QStringLiteral("udp://") : QStringLiteral("tcp://");
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return scheme + h + QLatin1Char(':') + QString::number(port);
}

bool isNetAddress(const QString& text)
{
    const QString t = text.trimmed();
    // MQTT addresses also count as network addresses, so a caller that must tell them apart has to
    // test isMqttAddress first, as PortRouter does.
    return t.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("udp://"), Qt::CaseInsensitive) || isMqttAddress(t);
}

QString parseNetAddress(const QString& text, NetAddress& out)
{
    const QString forms = QStringLiteral("（应为 tcp://主机:端口、tcp://:端口 或 udp://:端口）");
    auto bad = [&](const QString& what) { return QStringLiteral("网络地址无效：%1\r\n%2").arg(what, forms); };
    const QString t = text.trimmed();
    // A broker address is reduced to its host and port and treated as a TCP client; the MQTT
    // parser supplies its own error text.
    if (MqttAddress m; isMqttAddress(t)) {  // a broker: a client connection as far as the window cares
        if (QString why = parseMqttAddress(t, m); !why.isEmpty())
            return why;
        out.kind = NetAddress::Kind::TcpClient;
        out.host = m.host;
        out.port = m.port;
        return {};
    }
    if (!isNetAddress(t))
        return bad(QStringLiteral("应以 tcp:// 或 udp:// 开头"));
    const bool udp = t.startsWith(QLatin1String("udp"), Qt::CaseInsensitive);
    const QString rest = t.mid(6);
    QString host, port;
    if (rest.startsWith(QLatin1Char('['))) {
        const int end = rest.indexOf(QLatin1Char(']'));
        if (end < 0)
            return bad(QStringLiteral("缺少“]”"));
        // For "[::1]:5000", end is 4, the host is "::1", the character after "]" must be ":", and
        // the port is "5000".
        host = rest.mid(1, end - 1);
        if (rest.mid(end + 1, 1) != QLatin1String(":"))
            return bad(QStringLiteral("缺少端口"));
        port = rest.mid(end + 2);
        static const QRegularExpression v6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
        if (!v6.match(host).hasMatch())
            return bad(QStringLiteral("方括号里应是 IPv6 地址"));
    } else {
        // The last colon separates the port; if the host part still holds a colon, it is an
        // unbracketed IPv6 address and is rejected.
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return bad(QStringLiteral("缺少端口"));
        host = rest.left(colon);
        port = rest.mid(colon + 1);
        if (host.contains(QLatin1Char(':')))
            return bad(QStringLiteral("IPv6 地址请写在方括号里，如 tcp://[::1]:5000"));
        // Letters, digits, dots and hyphens, not starting or ending with a dot or hyphen; an empty
        // host skips the check and means every local address.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
        if (!host.isEmpty() && !name.match(host).hasMatch())
            return bad(QStringLiteral("主机名“%1”含有不允许的字符").arg(host));
    }
    // At most five digits keeps toInt well inside int; the range check then rejects "0" and
    // "65536".
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch())
        return bad(port.isEmpty() ? QStringLiteral("缺少端口") : QStringLiteral("端口“%1”不是数字").arg(port));
    const int p = port.toInt();
    if (p < 1 || p > 65535)
        return bad(QStringLiteral("端口应在 1 到 65535 之间"));
    // UDP is always Udp whatever the host; for TCP an empty host means listen, so a named host is
    // only possible for a client.
    out.kind = udp ? NetAddress::Kind::Udp : host.isEmpty() ? NetAddress::Kind::TcpServer : NetAddress::Kind::TcpClient;
    out.host = host;
    out.port = std::uint16_t(p);
    return {};
}

namespace {

// Default queue bound, 32 MiB counted as payload plus kChunkCost per chunk.
constexpr std::size_t kQueueLimit = 32u << 20;
// Once this much payload is queued, the window is told at once instead of after kNotifyDelay.
constexpr std::size_t kNotifyBytes = 64u << 10;
constexpr auto kNotifyDelay = std::chrono::milliseconds(16);  // as the serial reader
// Each queued chunk costs its bytes and a little bookkeeping; counted so that a flood of tiny
// datagrams is bounded by memory, not only by payload.
constexpr std::size_t kChunkCost = 64;
constexpr int kBatch = 16;                 // datagrams taken per system call
// The largest possible datagram, so each of the kBatch receive slots can hold any datagram in
// full; the UDP buffer is 16 × 65536 = 1 MiB.
constexpr std::size_t kDatagramMax = 65536;

QString sysReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Numeric only, so no slow name lookup on the reader thread; falls back to "?" when the address
// cannot be formatted.
QString endpointText(const sockaddr* sa, socklen_t len)
{
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return QStringLiteral("?");
    QString h = QString::fromLatin1(host);
    if (h.startsWith(QLatin1String("::ffff:")) && h.count(QLatin1Char('.')) == 3)
        h = h.mid(7);  // a v4 peer on a dual-stack socket
    else if (h.contains(QLatin1Char(':')))
        h = QLatin1Char('[') + h + QLatin1Char(']');
    return h + QLatin1Char(':') + QString::fromLatin1(serv);
}

// A silent peer that vanished (a board switched off) is noticed within about half a minute.
void keepAlive(int fd)
{
    // A dead peer is given up after 10 s of silence plus 3 unanswered probes 5 s apart, about 25 s
    // in all.
    int on = 1, idle = 10, intvl = 5, cnt = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof cnt);
}

// A resolved address copied out of addrinfo so it can outlive freeaddrinfo and be passed between
// threads.
struct Endpoint {
    sockaddr_storage addr{};
    socklen_t len = 0;
    int family = AF_INET;
};

std::vector<Endpoint> toEndpoints(addrinfo* res)
{
    std::vector<Endpoint> v;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        Endpoint e;
        std::memcpy(&e.addr, ai->ai_addr, ai->ai_addrlen);
        e.len = ai->ai_addrlen;
        e.family = ai->ai_family;
        v.push_back(e);
    }
    return v;
}

// A name lookup may take seconds: it runs on a thread of its own, which close() never waits for.
struct Lookup {
    // Written once by the lookup thread when it is done; the reader polls the read end next to its
    // wake pipe.
    int pipe[2] = {-1, -1};
    std::mutex m;
    int error = 0;
    std::vector<Endpoint> found;
    // Shared by the reader and the detached lookup thread, so the pipe is closed only when the
    // last of the two drops it, and the thread's final write never hits a closed descriptor.
    ~Lookup()
    {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
};

class PosixNetPort final : public NetPort {
public:
    ~PosixNetPort() override { close(); }

    // Sets up the socket on the caller's thread, so an invalid address, a port already in use or a
    // refused numeric connection is returned as the error of open(); only the slower steps move to
    // the reader.
    QString open(const QString& path, const LineSettings& s) override
    {
        if (open_)
            return QStringLiteral("此端口已经打开！");
        NetAddress a;
        if (QString why = parseNetAddress(path, a); !why.isEmpty())
            return why;
        // a write to a peer that left (the terminal's send box) must fail with EPIPE, not end the program
        static const bool noSigPipe = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
        (void)noSigPipe;
        // Non-blocking wake pipe: close() writes one byte to its write end to end any poll the
        // reader is in.
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            return QStringLiteral("Unable to create event");
        addr_ = a;
        lookup_.reset();
        readInterval_ = s.readIntervalMs;
        connected_ = false;
        QString err;
        switch (a.kind) {
        case NetAddress::Kind::TcpClient: err = startConnect(); break;
        case NetAddress::Kind::TcpServer: err = listenOn(); break;
        case NetAddress::Kind::Udp: err = bindUdp(); break;
        }
        // On failure the socket and wake pipe are released so that a later open() starts from
        // nothing.
        if (!err.isEmpty()) {
            closeFd(sock_);
            ::close(wake_[0]);
            ::close(wake_[1]);
            return err;
        }
        {
            std::lock_guard<std::mutex> lk(m_);
            queue_.clear();  // anything the last stream left untaken is not part of this one
            queued_ = 0;
            payload_ = 0;
            counters_ = NetCounters{};
            senders_.clear();
        }
        // stop_ is cleared and the state set before the thread starts, because run() reads addr_,
        // sock_ and stop_ with no lock.
        stop_ = false;
        open_ = true;
        reader_ = std::thread([this] { run(); });
        return {};
    }

    void close() override
    {
        if (!open_)
            return;
        // Set before the notify and the wake byte, so a reader woken by either sees it and leaves.
        stop_ = true;
        {
            // Notifying under the lock means a push() between its predicate check and its wait
            // cannot miss the wakeup.
            std::lock_guard<std::mutex> lk(m_);
            spaceCv_.notify_all();
        }
        const char c = 1;
        (void)!::write(wake_[1], &c, 1);
        // Descriptors are closed only after the join, so the reader never polls or reads a closed
        // or reused descriptor.
        if (reader_.joinable())
            reader_.join();
        writeFd_ = -1;
        closeFd(conn_);
        closeFd(sock_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        lookup_.reset();
        open_ = false;
    }

    bool isOpen() const override { return open_; }
    // The terminal's send box writes to the connected peer; a datagram source has no one to write to.
    int nativeHandle() const override { return open_ ? writeFd_.load() : -1; }
    int actualBaud() const override { return 0; }
    int readIntervalMs() const override { return readInterval_; }

    // Same as takeTimedChunk with the arrival time discarded.
    bool takeChunk(QByteArray& out) override
    {
        std::int64_t arrived;
        return takeTimedChunk(out, arrived);
    }

    bool takeTimedChunk(QByteArray& out, std::int64_t& arrivedUs) override
    {
        std::lock_guard<std::mutex> lk(m_);
        if (queue_.empty())
            return false;
        out = std::move(queue_.front().bytes);
        arrivedUs = queue_.front().arrivedUs;
        queue_.pop_front();
        // Each dequeued chunk gives back its bytes plus one kChunkCost, matching what push()
        // charged per chunk.
        queued_ -= std::size_t(out.size()) + kChunkCost;
        payload_ -= std::size_t(out.size());
        // Waking a waiting stream reader only below half the limit lets it refill in larger steps
        // instead of after every chunk.
        if (queued_ < limit_ / 2)
            spaceCv_.notify_all();
        return true;
    }

    std::size_t queuedBytes() const override
    {
        std::lock_guard<std::mutex> lk(m_);
        return payload_;
    }

    NetCounters counters() const override
    {
        std::lock_guard<std::mutex> lk(m_);
        return counters_;
    }

    void setQueueLimit(std::size_t bytes) override
    {
        std::lock_guard<std::mutex> lk(m_);
        // Never below one full chunk plus its bookkeeping, so at least one chunk can always be
        // queued.
        limit_ = std::max<std::size_t>(bytes, kMaxChunk + kChunkCost);
    }

    QString linkNote() const override
    {
        if (!open_)
            return {};
        const NetCounters c = counters();
        switch (addr_.kind) {
        case NetAddress::Kind::TcpClient:
            return connected_ ? QStringLiteral("对端：%1").arg(c.peer)
                              : QStringLiteral("正在连接 %1").arg(addr_.text());
        case NetAddress::Kind::TcpServer:
            return QStringLiteral("监听：%1\n对端：%2（已接受连接 %3 次）")
                .arg(addr_.text(), connected_ ? c.peer : QStringLiteral("等待连接"))
                .arg(c.connections);
        case NetAddress::Kind::Udp:
            // UDP falls through to the longer text after the switch, which lists senders and
            // drops.
            break;
        }
        return QStringLiteral("监听：%1\n发送方：%2（共 %3 个）\n数据报：%4\n丢弃的数据报：%5（队列满 %6，系统缓冲满 %7）")
            .arg(addr_.text(), c.peer.isEmpty() ? QStringLiteral("-") : c.peer)
            .arg(c.senders)
            .arg(c.datagrams)
            .arg(c.droppedQueueFull + c.droppedBySystem)
            .arg(c.droppedQueueFull)
            .arg(c.droppedBySystem);
    }

private:
    struct Chunk {
        QByteArray bytes;
        std::int64_t arrivedUs;
    };

    static void closeFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    QString connectFailed(int err) const
    {
        return QStringLiteral("无法连接 %1：%2").arg(addr_.text(), sysReason(err));
    }

    // A numeric address is tried at once, so a refusal is said like a port that cannot be opened;
    // a name is looked up, and a slow connection completed, on the reader's side.
    QString startConnect()
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* res = nullptr;
        const QByteArray host = addr_.host.toUtf8(), port = QByteArray::number(addr_.port);
        if (getaddrinfo(host.constData(), port.constData(), &hints, &res) != 0) {
            auto l = std::make_shared<Lookup>();
            if (pipe2(l->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
                return QStringLiteral("Unable to create event");
            lookup_ = l;
            std::thread([l, host, port] {
                addrinfo h{};
                h.ai_socktype = SOCK_STREAM;
                h.ai_flags = AI_NUMERICSERV;
                addrinfo* r = nullptr;
                const int e = getaddrinfo(host.constData(), port.constData(), &h, &r);
                {
                    std::lock_guard<std::mutex> lk(l->m);
                    l->error = e;
                    if (e == 0)
                        l->found = toEndpoints(r);
                }
                if (r)
                    freeaddrinfo(r);
                const char c = 1;
                (void)!::write(l->pipe[1], &c, 1);
            }).detach();
            return {};
        }
        const std::vector<Endpoint> eps = toEndpoints(res);
        freeaddrinfo(res);
        // Only the first numeric result is tried; a numeric host yields one address.
        const Endpoint& e = eps.front();
        sock_ = ::socket(e.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (sock_ < 0)
            return connectFailed(errno);
        if (::connect(sock_, reinterpret_cast<const sockaddr*>(&e.addr), e.len) == 0)
            return {};
        if (errno != EINPROGRESS)
            return connectFailed(errno);
        // a peer on the same network answers within this; a slow one is waited for by the reader
        pollfd p = {sock_, POLLOUT, 0};
        // If the connection completes within 100 ms, SO_ERROR shows a refusal now; otherwise the
        // reader's waitConnected finishes the job, where a socket that is already connected passes
        // at once.
        if (::poll(&p, 1, 100) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err)
                return connectFailed(err);
        }
        return {};
    }

    QString listenFailed(int err) const
    {
        return QStringLiteral("无法在 %1 上接收：%2").arg(addr_.text(), sysReason(err));
    }

    // Every local address, v4 and v6, unless a host was named (UDP only).
    QString bindAny(int type)
    {
        std::vector<Endpoint> eps;
        if (addr_.host.isEmpty()) {
            Endpoint e6;
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&e6.addr);
            a6->sin6_family = AF_INET6;
            a6->sin6_addr = in6addr_any;
            a6->sin6_port = htons(addr_.port);
            e6.len = sizeof(sockaddr_in6);
            e6.family = AF_INET6;
            Endpoint e4;
            auto* a4 = reinterpret_cast<sockaddr_in*>(&e4.addr);
            a4->sin_family = AF_INET;
            a4->sin_addr.s_addr = htonl(INADDR_ANY);
            a4->sin_port = htons(addr_.port);
            e4.len = sizeof(sockaddr_in);
            eps = {e6, e4};
        } else {
            addrinfo hints{};
            hints.ai_socktype = type;
            hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
            addrinfo* res = nullptr;
            const QByteArray port = QByteArray::number(addr_.port);
            if (getaddrinfo(addr_.host.toUtf8().constData(), port.constData(), &hints, &res) != 0)
                return QStringLiteral("无法在 %1 上接收：本机地址应写成数字形式").arg(addr_.text());
            eps = toEndpoints(res);
            freeaddrinfo(res);
        }
        int err = 0;
        for (const Endpoint& e : eps) {
            sock_ = ::socket(e.family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (sock_ < 0) {
                err = errno;
                continue;  // no v6 on this machine: v4 follows
            }
            const int on = 1, off = 0;
            setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (e.family == AF_INET6)
                setsockopt(sock_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            if (::bind(sock_, reinterpret_cast<const sockaddr*>(&e.addr), e.len) == 0)
                return {};
            err = errno;
            closeFd(sock_);
            // These two errors depend on the port rather than the family, so trying v4 would only
            // repeat them.
            if (err == EADDRINUSE || err == EACCES)
                break;  // v4 would say the same
        }
        return listenFailed(err);
    }

    QString listenOn()
    {
        if (QString err = bindAny(SOCK_STREAM); !err.isEmpty())
            return err;
        // A backlog of 4 is enough because only one connection is kept and newer ones replace it.
        if (::listen(sock_, 4) != 0)
            return listenFailed(errno);
        return {};
    }

    QString bindUdp()
    {
        if (QString err = bindAny(SOCK_DGRAM); !err.isEmpty())
            return err;
        // room for bursts while the reader is not running; the system may grant less
        const int want = 4 << 20, on = 1;
        setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
        // With this option every datagram carries the kernel's count of drops, which readDatagrams
        // reads.
        setsockopt(sock_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);  // how many it dropped
        return {};
    }

    // The reader loop: it waits on the wake pipe, the data socket and, for a server, the listener,
    // and it also wakes at the pending notification deadline. The thread ends when stop_ is set,
    // when the wake pipe is readable, or when a client or the poll fails.
    void run()
    {
        pthread_setname_np(pthread_self(), "net-reader");
        if (addr_.kind == NetAddress::Kind::TcpClient && !finishConnect())
            return;
        // UDP needs one kDatagramMax slot for each message in a batch; a stream reads into a
        // single 64 KiB buffer.
        std::vector<char> buf(addr_.kind == NetAddress::Kind::Udp ? kBatch * kDatagramMax : 64 * 1024);
        while (!stop_) {
            int timeout = -1;
            if (notifyPending_) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(notifyAt_ -
                                                                                       std::chrono::steady_clock::now());
                timeout = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            }
            const bool server = addr_.kind == NetAddress::Kind::TcpServer;
            const int dataFd = server ? conn_ : sock_;
            // A server with no connection has conn_ = -1, an entry poll ignores; the listener
            // entry is also -1 for a client or UDP.
            pollfd fds[3] = {{wake_[0], POLLIN, 0}, {dataFd, POLLIN, 0}, {server ? sock_ : -1, POLLIN, 0}};
            const int r = ::poll(fds, 3, timeout);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return fail(sysReason(errno));
            }
            // Timeout: the deferred notification is now due.
            if (r == 0) {
                notifyNow();
                continue;
            }
            if (stop_ || (fds[0].revents & POLLIN))
                return;
            if (fds[2].revents & POLLIN)
                acceptOne();
            // acceptOne already read out and closed the descriptor fds[1] refers to, so its
            // revents are stale.
            if (server && conn_ != dataFd)
                continue;  // replaced just now: the old connection is read out and closed already
            // Any revents, including hangup or error, leads to a read, and that read reports the
            // end of the stream or its error.
            if (dataFd >= 0 && fds[1].revents) {
                if (addr_.kind == NetAddress::Kind::Udp) {
                    readDatagrams(buf.data());
                    continue;
                }
                const QString ended = readStream(dataFd, buf.data(), buf.size());
                if (ended.isEmpty())
                    continue;
                // A client does not reconnect here: the reader reports the end and returns.
                if (!server)
                    return fail(ended);
                notifyNow();  // what the old peer sent comes before the news
                const QString peer = counters().peer;
                writeFd_ = -1;
                closeFd(conn_);
                // The server returns to waiting for a new connection, with the listener still
                // polled.
                connected_ = false;
                emit notice(QStringLiteral("%1 已断开（%2），等待新连接").arg(peer, ended));
            }
        }
    }

    // The reader's side of a connection: the name looked up, the connection waited for.
    bool finishConnect()
    {
        // Waits for the lookup result or close(); a byte on either pipe ends the poll.
        if (lookup_) {
            pollfd fds[2] = {{wake_[0], POLLIN, 0}, {lookup_->pipe[0], POLLIN, 0}};
            while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
            }
            if (stop_)
                return false;
            std::vector<Endpoint> found;
            int e;
            {
                std::lock_guard<std::mutex> lk(lookup_->m);
                e = lookup_->error;
                found = lookup_->found;
            }
            // A failed lookup is described by gai_strerror of its code, not by errno.
            if (e != 0 || found.empty()) {
                fail(QStringLiteral("无法连接 %1：%2").arg(addr_.text(), QString::fromLocal8Bit(gai_strerror(e))));
                return false;
            }
            int err = 0;
            // Each resolved address is tried in order, for example v6 and then v4, and the first
            // one that connects is kept.
            for (const Endpoint& ep : found) {
                sock_ = ::socket(ep.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (sock_ < 0) {
                    err = errno;
                    continue;
                }
                if (::connect(sock_, reinterpret_cast<const sockaddr*>(&ep.addr), ep.len) == 0)
                    break;
                err = errno == EINPROGRESS ? waitConnected() : errno;
                if (err == 0)
                    break;
                closeFd(sock_);
                // -1 from waitConnected means close() is under way, so nothing is reported.
                if (err < 0)
                    return false;  // closing
            }
            if (sock_ < 0) {
                fail(connectFailed(err));
                return false;
            }
        } else if (const int err = waitConnected(); err != 0) {
            if (!stop_)
                fail(connectFailed(err));
            return false;
        }
        keepAlive(sock_);
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        getpeername(sock_, reinterpret_cast<sockaddr*>(&peer), &len);
        const QString who = endpointText(reinterpret_cast<sockaddr*>(&peer), len);
        {
            std::lock_guard<std::mutex> lk(m_);
            counters_.peer = who;
            ++counters_.connections;
        }
        // writeFd_ is set only once connected, so the terminal's send box cannot write to a socket
        // that is still connecting.
        writeFd_ = sock_;
        connected_ = true;
        emit notice(QStringLiteral("已连接 %1").arg(who));
        return true;
    }

    // 0 once the socket is connected, else the reason (close() ends the wait: -1).
    int waitConnected()
    {
        // Loops only to retry after EINTR; otherwise the first readiness or error decides the
        // result.
        for (;;) {
            pollfd fds[2] = {{wake_[0], POLLIN, 0}, {sock_, POLLOUT, 0}};
            const int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (stop_ || r < 0 || (fds[0].revents & POLLIN))
                return -1;
            int err = 0;
            socklen_t len = sizeof err;
            // A socket that becomes writable, or a connect that fails, leaves its outcome in
            // SO_ERROR, which is 0 on success.
            getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len);
            return err;
        }
    }

    void acceptOne()
    {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(sock_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;  // the peer gave up before we took it, or out of descriptors: the next try says
        keepAlive(fd);
        const QString who = endpointText(reinterpret_cast<sockaddr*>(&peer), len);
        QString old;
        if (conn_ >= 0) {
            // What the old connection still holds is read first: it arrived before the new one.
            char buf[16 * 1024];
            // Non-blocking reads until it would block, the peer closed or an error occurred; push
            // waits for room and fails only when stopping.
            for (ssize_t n; (n = ::read(conn_, buf, sizeof buf)) > 0;)
                if (!push(buf, std::size_t(n), steadyMicros(), true))
                    break;
            old = counters().peer;
            writeFd_ = -1;
            closeFd(conn_);
            // The old peer's bytes are announced before the notice of the new connection.
            notifyNow();
        }
        conn_ = fd;
        writeFd_ = fd;
        connected_ = true;
        {
            std::lock_guard<std::mutex> lk(m_);
            counters_.peer = who;
            ++counters_.connections;
        }
        emit notice(old.isEmpty() ? QStringLiteral("已连接 %1").arg(who)
                                  : QStringLiteral("新连接 %1 取代了 %2").arg(who, old));
    }

    // Reads what is there; returns why the stream ended, empty while it goes on.
    QString readStream(int fd, char* buf, std::size_t size)
    {
        // At most 16 reads per wake, about 1 MiB with the 64 KiB buffer, so the wake pipe and the
        // listener are polled again even under constant input.
        for (int round = 0; round < 16 && !stop_; ++round) {
            const ssize_t n = ::read(fd, buf, size);
            if (n > 0) {
                push(buf, std::size_t(n), steadyMicros(), true);
                // A short read means the socket is drained for now; a full buffer means more may
                // be waiting.
                if (std::size_t(n) < size)
                    return {};
                continue;
            }
            if (n == 0)
                return QStringLiteral("对端关闭了连接");
            if (errno == EAGAIN || errno == EINTR)
                return {};
            return sysReason(errno);
        }
        return {};
    }

    void readDatagrams(char* buf)
    {
        mmsghdr msgs[kBatch];
        iovec iov[kBatch];
        sockaddr_storage from[kBatch];
        alignas(cmsghdr) char ctrl[kBatch][CMSG_SPACE(sizeof(std::uint32_t))];
        // Up to 64 rounds of 16 datagrams, 1024 per wake, before the poll gets a turn again.
        for (int round = 0; round < 64 && !stop_; ++round) {
            for (int i = 0; i < kBatch; ++i) {
                iov[i] = {buf + std::size_t(i) * kDatagramMax, kDatagramMax};
                // recvmmsg overwrites the name and control lengths, so every header is set up
                // again before each call.
                msgs[i] = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
                msgs[i].msg_hdr.msg_name = &from[i];
                msgs[i].msg_hdr.msg_namelen = sizeof from[i];
                msgs[i].msg_hdr.msg_control = ctrl[i];
                msgs[i].msg_hdr.msg_controllen = sizeof ctrl[i];
            }
            const int n = ::recvmmsg(sock_, msgs, kBatch, MSG_DONTWAIT, nullptr);
            if (n <= 0)
                return;  // nothing more now (a datagram socket has no end to report)
            const std::int64_t now = steadyMicros();
            for (int i = 0; i < n; ++i) {
                const msghdr& h = msgs[i].msg_hdr;
                for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&h), c))
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                        std::uint32_t dropped;
                        std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                        std::lock_guard<std::mutex> lk(m_);
                        // The system reports a running total, so it is assigned rather than added.
                        counters_.droppedBySystem = dropped;  // the system's running count
                    }
                noteSender(from[i], h.msg_namelen);
                const std::size_t len = msgs[i].msg_len;
                // An empty datagram still counts its sender but queues nothing.
                if (len == 0)
                    continue;
                if (push(static_cast<const char*>(iov[i].iov_base), len, now, false)) {
                    std::lock_guard<std::mutex> lk(m_);
                    ++counters_.datagrams;
                } else if (!stop_) {
                    std::lock_guard<std::mutex> lk(m_);
                    ++counters_.droppedQueueFull;
                    counters_.droppedBytes += len;
                }
            }
            // Fewer than kBatch messages means the socket is empty for now.
            if (n < kBatch)
                return;
        }
    }

    void noteSender(const sockaddr_storage& from, socklen_t len)
    {
        // Consecutive datagrams from the same sender skip formatting and the list search.
        if (len == lastSenderLen_ && std::memcmp(&from, &lastSender_, len) == 0)
            return;
        lastSender_ = from;
        lastSenderLen_ = len;
        const QString who = endpointText(reinterpret_cast<const sockaddr*>(&from), len);
        std::lock_guard<std::mutex> lk(m_);
        counters_.peer = who;
        // Only the first 256 distinct senders are remembered, so counters_.senders stops at 256.
        if (senders_.size() < 256 && std::find(senders_.begin(), senders_.end(), who) == senders_.end()) {
            senders_.push_back(who);
            counters_.senders = senders_.size();
        }
    }

    // Queues the bytes. A stream waits for room (nothing lost, the peer's sending waits meanwhile);
    // a datagram does not: false when it found no room (or the reader is stopping).
    bool push(const char* data, std::size_t n, std::int64_t arrivedUs, bool wait)
    {
        std::unique_lock<std::mutex> lk(m_);
        // Each kMaxChunk piece costs kChunkCost on top of its bytes; data of 2 × kMaxChunk + 1
        // bytes makes 3 chunks and costs n + 192.
        const std::size_t cost = n + ((n + kMaxChunk - 1) / kMaxChunk) * kChunkCost;
        if (queued_ + cost > limit_) {
            if (!wait)
                return false;
            // Without this flush the consumer might not be told to drain, and the reader would
            // wait for room that never comes.
            if (notifyPending_) {  // the window has not been told yet: tell it before waiting
                lk.unlock();
                notifyNow();
                lk.lock();
            }
            // An empty queue always admits the data, so a single read larger than the limit still
            // goes through instead of waiting forever.
            spaceCv_.wait(lk, [&] { return stop_ || queued_ + cost <= limit_ || queued_ == 0; });
            if (stop_)
                return false;
        }
        for (std::size_t off = 0; off < n; off += kMaxChunk) {
            const std::size_t len = std::min<std::size_t>(kMaxChunk, n - off);
            queue_.push_back({QByteArray(data + off, qsizetype(len)), arrivedUs});
        }
        queued_ += cost;
        payload_ += n;
        const std::size_t queued = payload_;
        lk.unlock();
        const auto now = std::chrono::steady_clock::now();
        // The first data after a notification starts a 16 ms timer; run()'s poll timeout sends the
        // notification if nothing else does first.
        if (!notifyPending_) {
            notifyPending_ = true;
            notifyAt_ = now + kNotifyDelay;
        }
        // Notifies early once 64 KiB is queued or the timer has passed, so large bursts are not
        // held back.
        if (queued >= kNotifyBytes || now >= notifyAt_)
            notifyNow();
        return true;
    }

    void notifyNow()
    {
        // Called only on the reader thread, which alone uses notifyPending_, so one chunksReady
        // covers everything queued since the last one.
        if (!notifyPending_)
            return;
        notifyPending_ = false;
        emit chunksReady();
    }

    void fail(const QString& why)
    {
        // Queued data is announced before the failure, so it is read first.
        notifyNow();
        if (!stop_)
            emit failed(why);
    }

    NetAddress addr_;
    int sock_ = -1;  // the connection (client), the listener (server) or the datagram socket
    int conn_ = -1;  // the server's current connection
    // Read end polled by the reader, write end written by close(); a single byte wakes it.
    int wake_[2] = {-1, -1};
    // Only stored and reported back through readIntervalMs; the reader never uses it.
    int readInterval_ = 1;
    bool open_ = false;
    // Atomic because linkNote and nativeHandle read these from other threads while the reader
    // changes them.
    std::atomic<bool> connected_{false};
    std::atomic<int> writeFd_{-1};  // the connected peer's socket, for the terminal's send box
    std::atomic<bool> stop_{false};
    std::shared_ptr<Lookup> lookup_;
    std::thread reader_;
    // the reader's own
    bool notifyPending_ = false;
    std::chrono::steady_clock::time_point notifyAt_;
    sockaddr_storage lastSender_{};
    socklen_t lastSenderLen_ = 0;
    std::vector<QString> senders_;

    mutable std::mutex m_;
    std::condition_variable spaceCv_;
    std::deque<Chunk> queue_;
    // Compared with limit_ on push; payload_ alone would let a flood of tiny datagrams grow
    // without bound.
    std::size_t queued_ = 0;   // what the queue costs: payload and bookkeeping, bounded by limit_
    std::size_t payload_ = 0;  // the bytes themselves, as the link health shows them
    std::size_t limit_ = kQueueLimit;
    NetCounters counters_;
};

// Serial paths and network addresses behind one adapter; the window and the logger hold one.
class PortRouter final : public SerialPort {
public:
    PortRouter()
        : serial_(createSystemSerialPort()), net_(createNetPort()), mqtt_(createMqttPort()), active_(serial_.get())
    {
        // All three adapters forward to this router with a direct connection, so listeners receive
        // the signals on each adapter's own thread.
        for (SerialPort* p : {serial_.get(), static_cast<SerialPort*>(net_.get()), static_cast<SerialPort*>(mqtt_.get())}) {
            // emitted from the reader thread as before: the receivers choose how to be called
            connect(p, &SerialPort::chunksReady, this, &SerialPort::chunksReady, Qt::DirectConnection);
            connect(p, &SerialPort::failed, this, &SerialPort::failed, Qt::DirectConnection);
            connect(p, &SerialPort::notice, this, &SerialPort::notice, Qt::DirectConnection);
        }
    }
    ~PortRouter() override { close(); }

    QString open(const QString& path, const LineSettings& s) override
    {
        // Only the adapter currently active is asked, so a new open is refused until it is closed.
        if (active_->isOpen())
            return QStringLiteral("此端口已经打开！");
        // MQTT is tested first because isNetAddress also accepts MQTT addresses; anything that is
        // not network text is handed to the serial port.
        active_ = isMqttAddress(path) ? static_cast<SerialPort*>(mqtt_.get())
                  : isNetAddress(path) ? static_cast<SerialPort*>(net_.get())
                                       : serial_.get();
        // active_ stays switched even if this open fails, so later calls go to the adapter that
        // was just tried.
        return active_->open(path, s);
    }
    // Every other call delegates to whichever adapter the last open selected, which is serial
    // until then.
    void close() override { active_->close(); }
    bool isOpen() const override { return active_->isOpen(); }
    bool takeChunk(QByteArray& out) override { return active_->takeChunk(out); }
    bool takeTimedChunk(QByteArray& out, std::int64_t& arrivedUs) override
    {
        return active_->takeTimedChunk(out, arrivedUs);
    }
    std::size_t queuedBytes() const override { return active_->queuedBytes(); }
    int actualBaud() const override { return active_->actualBaud(); }
    int readIntervalMs() const override { return active_->readIntervalMs(); }
    QString linkNote() const override { return active_->linkNote(); }
    int nativeHandle() const override { return active_->nativeHandle(); }

private:
    std::unique_ptr<SerialPort> serial_;
    std::unique_ptr<NetPort> net_;
    std::unique_ptr<MqttPort> mqtt_;
    SerialPort* active_;
};

}  // namespace

std::unique_ptr<NetPort> createNetPort()
{
    return std::make_unique<PosixNetPort>();
}

std::unique_ptr<SerialPort> createPortAdapter()
{
    return std::make_unique<PortRouter>();
}

}  // namespace wmx
