// Network sources end to end over real sockets on 127.0.0.1: the peer in the test sends frames, the
// adapter's reader queues them and the pipeline decodes them, as the window and the logger do.
#include "FrameBytes.h"
#include "acquisition/NetPort.h"
#include "acquisition/Pipeline.h"

#include <QCoreApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

using namespace wmx;
using namespace wmx::test;

namespace {

constexpr int kLimitMs = 30000;  // generous: a loaded machine is slow, never wrong

bool waitFor(const std::function<bool()>& done, int ms = kLimitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return done();
}

// Frames numbered by their first value; the second says the frame was whole.
QByteArray frames(int from, int to)
{
    Bytes b;
    for (int i = from; i < to; ++i)
        b += frame({float(i), float(i) * 0.5f});
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

struct Numbers : FrameConsumer {
    std::vector<int> seen;
    bool whole = true;
    void takeFrame(const float* v, int count) override
    {
        whole = whole && count == 2 && v[1] == v[0] * 0.5f;
        seen.push_back(int(v[0]));
    }
    bool inOrder(int n) const
    {
        if (int(seen.size()) != n || !whole)
            return false;
        for (int i = 0; i < n; ++i)
            if (seen[std::size_t(i)] != i)
                return false;
        return true;
    }
};

// The adapter with its pipeline, and what its reader thread said.
struct Rig {
    std::unique_ptr<NetPort> port = createNetPort();
    Pipeline pipeline;
    Numbers got;
    std::mutex m;
    QStringList notices, failures;
    Rig()
    {
        pipeline.attach(&got);
        QObject::connect(port.get(), &SerialPort::notice, port.get(), [this](const QString& t) {
            std::lock_guard<std::mutex> lk(m);
            notices << t;
        }, Qt::DirectConnection);
        QObject::connect(port.get(), &SerialPort::failed, port.get(), [this](const QString& t) {
            std::lock_guard<std::mutex> lk(m);
            failures << t;
        }, Qt::DirectConnection);
    }
    QString open(const QString& address) { return port->open(address, LineSettings()); }
    // everything queued so far through the pipeline
    std::size_t pump()
    {
        pipeline.drain(*port);
        return got.seen.size();
    }
    bool pumpUntil(std::size_t n) { return waitFor([&] { return pump() >= n; }); }
    QStringList noticesNow()
    {
        std::lock_guard<std::mutex> lk(m);
        return notices;
    }
    QStringList failuresNow()
    {
        std::lock_guard<std::mutex> lk(m);
        return failures;
    }
};

// A port nobody listens on now: bound by the system, then let go.
quint16 freePort()
{
    QTcpServer s;
    EXPECT_TRUE(s.listen(QHostAddress::LocalHost, 0));
    return s.serverPort();
}

void sendAll(QTcpSocket& s, const QByteArray& bytes)
{
    ASSERT_EQ(s.write(bytes), bytes.size());
    while (s.bytesToWrite() > 0)
        ASSERT_TRUE(s.waitForBytesWritten(kLimitMs));
}

}  // namespace

TEST(NetAddressTest, ParsesTheThreeFormsAndExplainsBadOnes)
{
    using K = NetAddress::Kind;
    struct Good {
        const char* text;
        K kind;
        const char* host;
        int port;
    } good[] = {
        {"tcp://192.168.4.1:3333", K::TcpClient, "192.168.4.1", 3333},
        {"TCP://esp32.local:80", K::TcpClient, "esp32.local", 80},
        {"tcp://[::1]:5000", K::TcpClient, "::1", 5000},
        {"  tcp://:5000 ", K::TcpServer, "", 5000},
        {"udp://:65535", K::Udp, "", 65535},
        {"udp://127.0.0.1:9000", K::Udp, "127.0.0.1", 9000},
    };
    for (const Good& g : good) {
        NetAddress a;
        EXPECT_EQ(parseNetAddress(g.text, a), QString()) << g.text;
        EXPECT_EQ(a.kind, g.kind) << g.text;
        EXPECT_EQ(a.host, QString(g.host)) << g.text;
        EXPECT_EQ(a.port, g.port) << g.text;
        EXPECT_TRUE(isNetAddress(g.text));
    }
    NetAddress v6;
    parseNetAddress("tcp://[::1]:5000", v6);
    EXPECT_EQ(v6.text(), "tcp://[::1]:5000");

    struct Bad {
        const char* text;
        const char* says;
    } bad[] = {
        {"http://host:80", "tcp:// 或 udp://"},
        {"tcp://host", "缺少端口"},
        {"tcp://host:", "缺少端口"},
        {"tcp://:0", "1 到 65535"},
        {"udp://:65536", "1 到 65535"},
        {"tcp://host:12ab", "不是数字"},
        {"tcp://host:80/path", "不是数字"},
        {"tcp://::1:80", "方括号"},
        {"tcp://[::1:80", "]"},
        {"tcp://[host]:80", "IPv6"},
        {"tcp://bad_host:80", "bad_host"},
    };
    for (const Bad& b : bad) {
        NetAddress a;
        const QString why = parseNetAddress(b.text, a);
        EXPECT_TRUE(why.startsWith("网络地址无效：")) << b.text;
        EXPECT_TRUE(why.contains(QString::fromUtf8(b.says))) << b.text << " -> " << why.toStdString();
        EXPECT_TRUE(why.contains("tcp://主机:端口")) << "the forms are shown: " << b.text;
    }
    EXPECT_FALSE(isNetAddress("/dev/ttyUSB0"));
    EXPECT_FALSE(isNetAddress("WavemonixSim"));

    Rig r;  // the adapter says the same and stays closed
    EXPECT_TRUE(r.open("tcp://host").startsWith("网络地址无效"));
    EXPECT_FALSE(r.port->isOpen());
}

TEST(NetSourceTest, TcpClientTakesEveryFrameOnceInOrderAndSaysWhenThePeerLeaves)
{
    QTcpServer device;
    ASSERT_TRUE(device.listen(QHostAddress::LocalHost, 0));
    Rig r;
    ASSERT_EQ(r.open(QString("tcp://127.0.0.1:%1").arg(device.serverPort())), QString());
    ASSERT_TRUE(device.waitForNewConnection(kLimitMs));
    QTcpSocket* peer = device.nextPendingConnection();
    ASSERT_TRUE(waitFor([&] { return r.noticesNow().size() == 1; }));
    EXPECT_TRUE(r.noticesNow()[0].startsWith("已连接 127.0.0.1:"));
    EXPECT_TRUE(r.port->linkNote().contains("127.0.0.1")) << r.port->linkNote().toStdString();

    // odd pieces, so that frames are cut everywhere
    constexpr int kFrames = 20000;
    const QByteArray all = frames(0, kFrames);
    for (qsizetype off = 0; off < all.size(); off += 777)
        sendAll(*peer, all.mid(off, 777));
    // the last frame may wait for what follows it until the stream ends
    ASSERT_TRUE(r.pumpUntil(kFrames - 1));
    peer->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !r.failuresNow().isEmpty(); }));
    EXPECT_EQ(r.failuresNow()[0], "对端关闭了连接");
    r.port->close();
    r.pump();
    r.pipeline.finish();
    EXPECT_TRUE(r.got.inOrder(kFrames)) << r.got.seen.size();
    EXPECT_EQ(r.pipeline.decoder().stats().bytesDiscarded, 0u);
}

TEST(NetSourceTest, RefusedOrUnknownAddressGivesTheSystemsReason)
{
    const quint16 port = freePort();
    Rig r;
    const QString opened = r.open(QString("tcp://127.0.0.1:%1").arg(port));
    // refused at once on this machine; a slower refusal would come from the reader instead
    QString why = opened;
    if (why.isEmpty()) {
        ASSERT_TRUE(waitFor([&] { return !r.failuresNow().isEmpty(); }));
        why = r.failuresNow()[0];
    }
    EXPECT_TRUE(why.startsWith(QString("无法连接 tcp://127.0.0.1:%1：").arg(port))) << why.toStdString();
    EXPECT_TRUE(why.contains(QString::fromLocal8Bit(std::strerror(ECONNREFUSED)))) << why.toStdString();
    r.port->close();

    // a name is looked up and connected on the reader's side, never in open(); the refusal comes
    // from there (the name is the system's own, so nothing leaves the machine)
    Rig n;
    ASSERT_EQ(n.open(QString("tcp://localhost:%1").arg(port)), QString());
    ASSERT_TRUE(waitFor([&] { return !n.failuresNow().isEmpty(); }));
    EXPECT_TRUE(n.failuresNow()[0].startsWith(QString("无法连接 tcp://localhost:%1：").arg(port)))
        << n.failuresNow()[0].toStdString();
    EXPECT_TRUE(n.failuresNow()[0].contains(QString::fromLocal8Bit(std::strerror(ECONNREFUSED))));

    // a port taken by another listener cannot be listened on: the system's words again
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    Rig s;
    const QString busy = s.open(QString("tcp://:%1").arg(other.serverPort()));
    EXPECT_TRUE(busy.contains(QString::fromLocal8Bit(std::strerror(EADDRINUSE)))) << busy.toStdString();
    EXPECT_FALSE(s.port->isOpen());
}

TEST(NetSourceTest, TcpServerTakesOneConnectionAtATimeANewOneReplacesTheOld)
{
    const quint16 port = freePort();
    Rig r;
    ASSERT_EQ(r.open(QString("tcp://:%1").arg(port)), QString());

    // a peer that connects and says nothing holds nothing up
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(silent.waitForConnected(kLimitMs));
    ASSERT_TRUE(waitFor([&] { return r.noticesNow().size() == 1; }));

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(first.waitForConnected(kLimitMs));
    ASSERT_TRUE(waitFor([&] { return r.noticesNow().size() == 2; }));
    EXPECT_TRUE(r.noticesNow()[1].startsWith("新连接 127.0.0.1:")) << r.noticesNow()[1].toStdString();
    EXPECT_TRUE(r.noticesNow()[1].contains(QString("取代了 127.0.0.1:%1").arg(silent.localPort())));
    ASSERT_TRUE(silent.state() == QAbstractSocket::UnconnectedState || silent.waitForDisconnected(kLimitMs));

    // the first peer's frames, then a second peer takes over: all of both, in order
    sendAll(first, frames(0, 5000));
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(second.waitForConnected(kLimitMs));
    ASSERT_TRUE(waitFor([&] { return r.noticesNow().size() == 3; }));
    sendAll(second, frames(5000, 10000));
    ASSERT_TRUE(r.pumpUntil(9999));
    EXPECT_TRUE(r.port->linkNote().contains(QString("127.0.0.1:%1").arg(second.localPort())));
    EXPECT_TRUE(r.port->linkNote().contains("已接受连接 3 次"));

    // the peer leaving is news, not a failure: the server waits for the next one
    second.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return r.noticesNow().size() == 4; }));
    EXPECT_TRUE(r.noticesNow()[3].contains("已断开")) << r.noticesNow()[3].toStdString();
    EXPECT_TRUE(r.failuresNow().isEmpty());
    EXPECT_TRUE(r.port->isOpen());
    r.port->close();
    r.pump();
    r.pipeline.finish();
    EXPECT_TRUE(r.got.inOrder(10000)) << r.got.seen.size();
}

TEST(NetSourceTest, UdpTakesEveryDatagramAndShowsItsSender)
{
    const quint16 port = freePort();
    Rig r;
    ASSERT_EQ(r.open(QString("udp://127.0.0.1:%1").arg(port)), QString());
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
    // in rounds the reader keeps up with, so that the system drops none
    constexpr int kFrames = 5000;
    for (int i = 0; i < kFrames; i += 100) {
        for (int k = i; k < i + 100; ++k)
            ASSERT_GT(sender.writeDatagram(frames(k, k + 1), QHostAddress::LocalHost, port), 0);
        ASSERT_TRUE(waitFor([&] { return r.port->counters().datagrams >= std::uint64_t(i + 100); }));
    }
    ASSERT_TRUE(r.pumpUntil(kFrames));
    const NetCounters c = r.port->counters();
    EXPECT_EQ(c.datagrams, std::uint64_t(kFrames));
    EXPECT_EQ(c.droppedBySystem + c.droppedQueueFull, 0u);
    EXPECT_EQ(c.peer, QString("127.0.0.1:%1").arg(sender.localPort()));
    EXPECT_EQ(c.senders, 1u);
    EXPECT_TRUE(r.port->linkNote().contains(c.peer));
    // one datagram is one read: a frame never waits for the next datagram to be completed
    EXPECT_EQ(r.pipeline.decoder().pendingBytes(), 0u);
    r.port->close();
    r.pipeline.finish();
    EXPECT_TRUE(r.got.inOrder(kFrames)) << r.got.seen.size();
}

TEST(NetSourceTest, DatagramFloodKeepsMemoryBoundedAndCountsWhatWasDropped)
{
    const quint16 port = freePort();
    Rig r;
    constexpr std::size_t kLimit = 64 * 1024;
    r.port->setQueueLimit(kLimit);
    ASSERT_EQ(r.open(QString("udp://:%1").arg(port)), QString());
    QUdpSocket sender;
    // nobody drains the queue meanwhile: the window is frozen, say
    constexpr int kSent = 20000;
    for (int k = 0; k < kSent; ++k)
        sender.writeDatagram(frames(k, k + 1), QHostAddress::LocalHost, port);
    auto accounted = [&] {
        const NetCounters c = r.port->counters();
        return c.datagrams + c.droppedQueueFull + c.droppedBySystem;
    };
    ASSERT_TRUE(waitFor([&] { return accounted() == kSent; })) << accounted();
    const NetCounters c = r.port->counters();
    EXPECT_LE(r.port->queuedBytes(), kLimit);
    EXPECT_GT(c.droppedQueueFull, 0u);
    EXPECT_EQ(c.droppedBytes, c.droppedQueueFull * 10);
    EXPECT_TRUE(r.port->linkNote().contains(QString("丢弃的数据报：%1").arg(c.droppedQueueFull + c.droppedBySystem)))
        << r.port->linkNote().toStdString();

    // what was kept is whole and in order; a later datagram is taken again once there is room
    r.pump();
    EXPECT_EQ(r.got.seen.size(), std::size_t(c.datagrams));
    EXPECT_TRUE(r.got.whole);
    EXPECT_TRUE(std::is_sorted(r.got.seen.begin(), r.got.seen.end()));
    sender.writeDatagram(frames(kSent, kSent + 1), QHostAddress::LocalHost, port);
    ASSERT_TRUE(r.pumpUntil(std::size_t(c.datagrams) + 1));
    EXPECT_EQ(r.got.seen.back(), kSent);
}

// The simulated device's network modes, which the measured runs and the README rely on.
TEST(NetSourceTest, SimulatedDeviceStreamsOverTcpAndUdp)
{
    for (const char* mode : {"--tcp-listen", "--udp"}) {
        SCOPED_TRACE(mode);
        const quint16 port = freePort();
        Rig r;
        const bool tcp = QByteArray(mode) == "--tcp-listen";
        if (!tcp) {
            ASSERT_EQ(r.open(QString("udp://127.0.0.1:%1").arg(port)), QString());
        }
        QProcess device;
        device.start(WMX_DEVSIM, {mode, tcp ? QString::number(port) : QString("127.0.0.1:%1").arg(port), "--sequence",
                                  "--channels", "4", "--rate", "5000", "--count", "5000", "--hold"});
        ASSERT_TRUE(device.waitForStarted(kLimitMs));
        // the device listens once it has started: until then the address is refused
        if (tcp) {
            ASSERT_TRUE(waitFor([&] {
                if (r.port->isOpen() && r.failuresNow().isEmpty())
                    return true;
                r.port->close();
                {
                    std::lock_guard<std::mutex> lk(r.m);
                    r.failures.clear();
                }
                return r.open(QString("tcp://127.0.0.1:%1").arg(port)).isEmpty() && r.failuresNow().isEmpty();
            }));
        }
        struct Seq : FrameConsumer {
            std::vector<float> first;
            void takeFrame(const float* v, int) override { first.push_back(v[0]); }
        } seq;
        r.pipeline.attach(&seq);
        // every byte read: the last frame may wait in the decoder for what follows it (18 bytes)
        ASSERT_TRUE(waitFor([&] {
            r.pipeline.drain(*r.port);
            return seq.first.size() == 5000 ||
                   (seq.first.size() == 4999 && r.pipeline.decoder().pendingBytes() == 18);
        }));
        device.terminate();
        ASSERT_TRUE(device.waitForFinished(kLimitMs));
        r.port->close();
        r.pipeline.drain(*r.port);
        r.pipeline.finish();
        ASSERT_EQ(seq.first.size(), 5000u);
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ(seq.first[std::size_t(i)], float(i)) << i;
    }
}

TEST(NetAddressTest, ReconnectWaitsDoubleUpToThirtySeconds)
{
    ReconnectBackoff b;
    std::vector<int> waits;
    for (int i = 0; i < 7; ++i)
        waits.push_back(b.nextSeconds());
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 30, 30}));
    b.reset();
    EXPECT_EQ(b.nextSeconds(), 1);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
