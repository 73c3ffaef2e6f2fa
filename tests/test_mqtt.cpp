// MQTT end to end through a real broker on 127.0.0.1: the publisher sends what the pipeline
// decodes, the source takes a topic's messages as port bytes. Loggers, a simulated device, a
// broker that goes away and comes back, a full buffer, passwords and TLS.
#include "FrameBytes.h"
#include "MqttBroker.h"
#include "acquisition/MqttLink.h"
#include "acquisition/MqttPort.h"
#include "acquisition/MqttPublisher.h"
#include "acquisition/NetPort.h"
#include "acquisition/Pipeline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/stat.h>

using namespace wmx;
using namespace wmx::test;

namespace {

// Expands to a bare if statement, so it must stand alone at the top of a test body; when
// MqttBroker::available() is false the test is skipped instead of failing on a machine without the
// broker.
#define NEED_BROKER()                                                 \
    if (!MqttBroker::available())                                     \
        GTEST_SKIP() << "no /usr/sbin/mosquitto on this machine";

// Frames numbered by their first value; the second says the frame was whole.
struct Numbers : FrameConsumer {
    std::vector<int> seen;
    bool whole = true;
    void takeFrame(const float* v, int count) override
    {
        // Stays true only while every frame has exactly two values and the second is half the
        // first, matching what feed() sends; one malformed frame latches it false for the rest of
        // the test.
        whole = whole && count == 2 && v[1] == v[0] * 0.5f;
        // The frame number is the first value cut to int; repeats from QoS 1 redelivery are kept
        // here, so the size of seen can exceed the number of frames sent.
        seen.push_back(int(v[0]));
    }
    // Collapses repeats, for tests where at-least-once delivery may hand the same frame over
    // twice.
    std::set<int> distinct() const { return {seen.begin(), seen.end()}; }
};

// A topic as a source, with its pipeline, and what its link said.
struct Sub {
    std::unique_ptr<MqttPort> port = createMqttPort();
    Pipeline pipeline;
    Numbers got;
    // Guards notices and failures, because the direct-connected handlers run on whatever thread
    // emits; the test thread reads them only through the locked copies below.
    std::mutex m;
    QStringList notices, failures;
    Sub()
    {
        // The consumer is attached before any drain, so every decoded frame reaches got.
        pipeline.attach(&got);
        // With a direct connection the lambda runs at once in the emitting thread, without waiting
        // for an event loop to deliver it, while the test thread sits in waitUntil.
        QObject::connect(port.get(), &SerialPort::notice, port.get(), [this](const QString& t) {
            std::lock_guard<std::mutex> lk(m);
            notices << t;
        }, Qt::DirectConnection);
        QObject::connect(port.get(), &SerialPort::failed, port.get(), [this](const QString& t) {
            std::lock_guard<std::mutex> lk(m);
            failures << t;
        }, Qt::DirectConnection);
    }
    // Source security is a global setting, not a port option, so it is set just before each open;
    // with no argument, default settings are passed rather than leaving the previous call's in
    // place.
    QString open(const QString& url, const MqttSecurity& s = {})
    {
        setMqttSourceSecurity(s);
        return port->open(url, LineSettings());
    }
    // Decodes whatever bytes the port holds into got and returns how many frames were seen so far,
    // repeats included; tests call it repeatedly inside waitUntil.
    std::size_t pump()
    {
        pipeline.drain(*port);
        return got.seen.size();
    }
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
    bool connected() { return port->counters().connected; }
};

// Hands frames straight to the publisher without a pipeline, numbered from up to to minus one;
// from 0 to 3 gives [0,0], [1,0.5], [2,1].
void feed(MqttPublisher& p, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const float v[2] = {float(i), float(i) * 0.5f};
        p.takeFrame(v, 2);
    }
}

// The broker URL is parsed with the topic not required (third argument false), and the topic is
// given apart; a parse error is only an EXPECT, so the settings are still returned.
MqttPublishSettings publishTo(const MqttBroker& b, const QString& topic, int qos)
{
    MqttPublishSettings s;
    EXPECT_EQ(parseMqttAddress(b.url(), s.broker, false), QString());
    s.topic = topic;
    s.qos = qos;
    return s;
}

}  // namespace

// Default ports are 1883 for mqtt and 8883 for mqtts; surrounding spaces and an upper-case scheme
// are accepted, and a bracketed IPv6 host comes back without its brackets.
TEST(MqttAddressTest, ParsesBrokerAddressesAndExplainsBadOnes)
{
    struct Good {
        const char* text;
        bool tls;
        const char* host;
        int port;
        const char* topic;
    } good[] = {
        {"mqtt://127.0.0.1:1884/lab/scope", false, "127.0.0.1", 1884, "lab/scope"},
        {"mqtt://broker.local/a", false, "broker.local", 1883, "a"},
        {"mqtts://broker.local/a/#", true, "broker.local", 8883, "a/#"},
        {" MQTT://[::1]:1883/x/+/y ", false, "::1", 1883, "x/+/y"},
    };
    for (const Good& g : good) {
        MqttAddress a;
        EXPECT_EQ(parseMqttAddress(g.text, a), QString()) << g.text;
        EXPECT_EQ(a.tls, g.tls) << g.text;
        EXPECT_EQ(a.host, g.host) << g.text;
        EXPECT_EQ(a.port, g.port) << g.text;
        EXPECT_EQ(a.topic, g.topic) << g.text;
        // Each good address must also pass the generic network-address check and parser, so the
        // port field accepts it.
        EXPECT_TRUE(isMqttAddress(g.text));
        EXPECT_TRUE(isNetAddress(g.text)) << "the window's port field takes it as an address";
        NetAddress n;
        EXPECT_EQ(parseNetAddress(g.text, n), QString()) << g.text;
    }
    struct Bad {
        const char* text;
        const char* says;
    } bad[] = {
        {"mqtt://127.0.0.1:1883", "缺少主题"},
        {"mqtt://127.0.0.1:1883/", "缺少主题"},
        {"mqtt://:1883/t", "缺少主机"},
        {"mqtt://host:99999/t", "1 到 65535"},
        {"mqtt://host:x/t", "不是数字"},
        {"mqtt://ho st:1883/t", "不允许的字符"},
        {"mqtt://host/a/#/b", "主题"},
        {"mqtt://::1:1883/t", "方括号"},
    };
    // Each reason is checked only by a fragment, and parseNetAddress must return the very same
    // string, so both paths report identical text.
    for (const Bad& b : bad) {
        MqttAddress a;
        const QString why = parseMqttAddress(b.text, a);
        EXPECT_TRUE(why.contains(QString::fromUtf8(b.says))) << b.text << ": " << why.toStdString();
        NetAddress n;
        EXPECT_EQ(parseNetAddress(b.text, n), why) << "the window says the same";
    }
    MqttAddress noTopic;
    // With the topic not required, a trailing slash and nothing after it parses without complaint.
    EXPECT_EQ(parseMqttAddress("mqtt://h:1/", noTopic, false), QString()) << "a publisher gives its topic apart";
    EXPECT_FALSE(isMqttAddress("tcp://h:1"));
}

TEST(MqttSecurityTest, PasswordFileOnlyItsOwnerMayReadAndEnvironmentVariable)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("pw");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("s3cret word\nsecond line\n");
    f.close();
    QByteArray pw;
    // Each mode gives the group or others some access, and each is refused: the reason names chmod
    // 600 and the actual mode, and pw stays empty.
    for (mode_t mode : {0644, 0640, 0604, 0660}) {
        ::chmod(QFile::encodeName(file).constData(), mode);
        const QString why = passwordFromFile(file, pw);
        EXPECT_TRUE(why.contains("chmod 600")) << std::oct << mode << ": " << why.toStdString();
        // QString::number(mode, 8) writes the mode without a leading zero, so 0640 must appear in
        // the reason as 640.
        EXPECT_TRUE(why.contains(QString::number(mode, 8))) << why.toStdString();
        EXPECT_TRUE(pw.isEmpty());
    }
    ::chmod(QFile::encodeName(file).constData(), 0600);
    // Only the first line is taken: the inner space stays, the newline and the second line do not.
    EXPECT_EQ(passwordFromFile(file, pw), QString());
    EXPECT_EQ(pw, "s3cret word");
    // A file that does not exist gives a non-empty reason.
    EXPECT_FALSE(passwordFromFile(dir.filePath("none"), pw).isEmpty());

    qputenv("WMX_TEST_MQTT_PW", "from-env");
    EXPECT_EQ(passwordFromEnvironment("WMX_TEST_MQTT_PW", pw), QString());
    EXPECT_EQ(pw, "from-env");
    qunsetenv("WMX_TEST_MQTT_PW");
    // Once the variable is unset, the reason names it.
    EXPECT_TRUE(passwordFromEnvironment("WMX_TEST_MQTT_PW", pw).contains("WMX_TEST_MQTT_PW"));
}

TEST(MqttJsonTest, TimesInSecondsChannelsAsArraysMissingAndNonFiniteAsNull)
{
    const float nan = std::nanf("");
    // Three frames with 2, 3 and 1 values share one flat list: ch1 gets 1.5, 0.1, inf; ch2 gets
    // -2, NaN and a missing value; ch3 gets two missing values and 3. NaN, infinity and missing
    // values all become null, and microseconds become seconds with six decimals, so 5 becomes
    // 0.000005.
    const QByteArray j = MqttPublisher::jsonPayload({1765737600123456, 1765737600124456, 5},
                                                    {1.5f, -2.f, 0.1f, nan, 3.f, INFINITY},
                                                    {2, 3, 1});
    EXPECT_EQ(j, "{\"t\":[1765737600.123456,1765737600.124456,0.000005],"
                 "\"ch1\":[1.5,0.1,null],\"ch2\":[-2,null,null],\"ch3\":[null,3,null]}")
        << j.toStdString();
    // The payload must also be valid JSON, not merely match the expected text.
    EXPECT_FALSE(QJsonDocument::fromJson(j).isNull());
    // the last value reads back as the float it was
    EXPECT_EQ(float(QJsonDocument::fromJson(j).object()["ch1"].toArray()[1].toDouble()), 0.1f);
}

// freeTcpPort gives a port nothing listens on, so this test needs no broker: open still returns no
// error, and the refusal arrives later through the failed signal.
TEST(MqttBrokerTest, NoBrokerThereGivesTheSystemsReason)
{
    const quint16 port = freeTcpPort();
    Sub sub;
    ASSERT_EQ(sub.open(QString("mqtt://127.0.0.1:%1/x").arg(port)), QString());
    ASSERT_TRUE(waitUntil([&] { return !sub.failuresNow().isEmpty(); }));
    const QString why = sub.failuresNow()[0];
    EXPECT_TRUE(why.startsWith(QString("无法连接 mqtt://127.0.0.1:%1/x：").arg(port))) << why.toStdString();
    // strerror gives text in the local encoding, hence fromLocal8Bit, so the comparison holds
    // under any locale.
    EXPECT_TRUE(why.contains(QString::fromLocal8Bit(std::strerror(ECONNREFUSED)))) << why.toStdString();
    sub.port->close();
}

TEST(MqttBrokerTest, PublishedFramesArriveEveryOneInOrderAsPortBytes)
{
    NEED_BROKER();
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    // Each QoS gets a fresh subscriber; the broker is shared across both rounds.
    for (int qos : {0, 1}) {
        SCOPED_TRACE(qos);
        Sub sub;
        ASSERT_EQ(sub.open(broker.url("lab/scope")), QString());
        // the news comes just after the link counts itself connected
        ASSERT_TRUE(waitUntil([&] { return sub.connected() && !sub.noticesNow().isEmpty(); }));
        EXPECT_TRUE(sub.noticesNow().value(0).startsWith("已连接 mqtt://127.0.0.1:")) << sub.noticesNow().join('|').toStdString();

        Pipeline pp;
        MqttPublisher pub(pp);
        // The publisher starts only after the subscriber counts itself connected, so no message is
        // sent before anyone has subscribed.
        ASSERT_EQ(pub.start(publishTo(broker, "lab/scope", qos)), QString());
        ASSERT_TRUE(waitUntil([&] { return pub.counters().link.connected; }));
        constexpr int kFrames = 30000;
        // in rounds the subscriber keeps up with, so that the broker's QoS 0 queue never overflows
        for (int i = 0; i < kFrames; i += 3000) {
            feed(pub, i, i + 3000);
            // One frame short of the round's total, because the round's last frame is decoded only
            // once the next frame's bytes arrive; the first round waits for 2999.
            ASSERT_TRUE(waitUntil([&] { return sub.pump() >= std::size_t(i + 3000) - 1; })) << sub.got.seen.size();
        }
        // stop must send everything still queued within the limit.
        ASSERT_TRUE(pub.stop(kBrokerLimitMs));
        const MqttPublishCounters c = pub.counters();
        EXPECT_EQ(c.link.framesSent, std::uint64_t(kFrames));
        EXPECT_EQ(c.link.framesDropped, 0u);
        // a message holds at most 64 KiB of frames, so 30 000 ten-byte frames take five or more
        EXPECT_GE(c.link.batchesSent, 5u);
        // Closing, pumping what is left and finishing settles the final frame, so exactly 30000
        // frames are counted, in order and without repeats.
        sub.port->close();
        sub.pump();
        sub.pipeline.finish();
        ASSERT_EQ(sub.got.seen.size(), std::size_t(kFrames));
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(sub.got.seen[std::size_t(i)], i);
        EXPECT_TRUE(sub.got.whole);
        // No discarded bytes means the message payloads, joined end to end, formed an unbroken
        // frame stream.
        EXPECT_EQ(sub.pipeline.decoder().stats().bytesDiscarded, 0u);
        // messagesIn counts every message received, so it can only match or exceed the number of
        // batches sent.
        EXPECT_GE(sub.port->counters().messagesIn, c.link.batchesSent);
    }
}

TEST(MqttBrokerTest, JsonPayloadCarriesTimesAndChannels)
{
    NEED_BROKER();
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    MqttLink listener;
    std::mutex m;
    std::vector<QByteArray> messages;
    MqttLink::Options lo;
    ASSERT_EQ(parseMqttAddress(broker.url("j"), lo.address), QString());
    lo.subscribe = true;
    MqttLink::Events ev;
    // Payloads are stored under the mutex, because the callback may run off the test thread that
    // reads messages.
    ev.message = [&](const char* d, std::size_t n) {
        std::lock_guard<std::mutex> lk(m);
        messages.emplace_back(d, qsizetype(n));
    };
    ASSERT_EQ(listener.start(lo, ev), QString());
    ASSERT_TRUE(waitUntil([&] { return listener.counters().connected; }));

    Pipeline pp;
    MqttPublisher pub(pp);
    MqttPublishSettings s = publishTo(broker, "j", 1);
    s.payload = MqttPayload::Json;
    ASSERT_EQ(pub.start(s), QString());
    ASSERT_TRUE(waitUntil([&] { return pub.counters().link.connected; }));
    // Wall-clock bounds, in milliseconds, that each published time must fall within.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // frames through the pipeline, so that they carry their chunk's arrival time
    Bytes b;
    for (int i = 0; i < 500; ++i)
        b += frame({float(i), float(i) * 0.5f});
    b += frame({-1, -0.5f});  // settles the last numbered frame (or is a frame itself)
    pp.attach(&pub);
    // The publisher is attached after the bytes are built, and the whole buffer is fed as one
    // chunk stamped with steadyMicros, so every frame carries that chunk's arrival time.
    pp.feed(b.data(), b.size(), steadyMicros());
    ASSERT_TRUE(pub.stop(kBrokerLimitMs));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // Waits until the times across all messages add up to the frames sent, and to at least 500,
    // since the trailing frame may or may not have been sent.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lk(m);
        int frames = 0;
        for (const QByteArray& j : messages)
            frames += int(QJsonDocument::fromJson(j).object()["t"].toArray().size());
        return frames == int(pub.counters().link.framesSent) && frames >= 500;
    })) << messages.size() << " messages; " << pub.counters().link.framesSent << " frames sent; "
        << (messages.empty() ? std::string() : messages.front().left(200).toStdString());
    listener.stop();
    std::vector<double> ch1, ch2, t;
    for (const QByteArray& j : messages) {
        const QJsonObject o = QJsonDocument::fromJson(j).object();
        // QJsonObject keeps its keys sorted, so two-value frames must give exactly ch1, ch2 and t.
        ASSERT_EQ(o.keys(), (QStringList{"ch1", "ch2", "t"})) << j.toStdString();
        for (const QJsonValue& v : o["t"].toArray())
            t.push_back(v.toDouble());
        for (const QJsonValue& v : o["ch1"].toArray())
            ch1.push_back(v.toDouble());
        for (const QJsonValue& v : o["ch2"].toArray())
            ch2.push_back(v.toDouble());
    }
    ASSERT_GE(ch1.size(), 500u);
    ASSERT_EQ(ch2.size(), ch1.size());
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(ch1[std::size_t(i)], i);
        EXPECT_EQ(ch2[std::size_t(i)], i * 0.5);
        // The one-millisecond margins allow for rounding between seconds and milliseconds.
        EXPECT_GE(t[std::size_t(i)] * 1000, before - 1);  // wall-clock seconds of the arrival
        EXPECT_LE(t[std::size_t(i)] * 1000, after + 1);
    }
}

// The simulated device feeds a logger that publishes; a second logger subscribes. Both files
// must be the same, byte for byte.
TEST(MqttBrokerTest, LoggerPublishesAndAnotherLoggerSubscribesSameFile)
{
    NEED_BROKER();
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    QTemporaryDir dir;
    // Child processes inherit this variable, so whatever they place there lands in the temporary
    // directory, which chmod makes private to its owner.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);

    QProcess sub;
    sub.setProcessChannelMode(QProcess::SeparateChannels);
    // The subscribing logger starts first, and the test waits until its standard error reports the
    // connection, so no frame is published before it subscribes.
    sub.start(WMX_LOGGER, {"--port", broker.url("wmx/frames"), "-o", dir.filePath("sub.csv"), "--stats"});
    ASSERT_TRUE(sub.waitForStarted(kBrokerLimitMs));
    QByteArray subErr;
    ASSERT_TRUE(waitUntil([&] {
        subErr += sub.readAllStandardError();
        return subErr.contains("已连接");
    })) << subErr.toStdString();

    constexpr int kFrames = 20000;
    QProcess device;
    // The device sends one frame more than the publishing logger keeps, so that logger's last kept
    // frame is settled by the one after it.
    device.start(WMX_DEVSIM, {"--print-path", "--stamped", "--rate", "5000", "--count", QString::number(kFrames + 1),
                              "--delay", "1", "--hold", "--name", QString("mqtt%1").arg(::getpid())});
    ASSERT_TRUE(device.waitForStarted(kBrokerLimitMs));
    ASSERT_TRUE(waitUntil([&] { return device.canReadLine(); }));
    // The first line the simulator prints begins with the pty path; the first space-separated word
    // is taken.
    const QString pty = QString::fromLocal8Bit(device.readLine()).split(' ').value(0).trimmed();
    ASSERT_TRUE(pty.startsWith("/dev/")) << pty.toStdString();

    QProcess pub;
    pub.setProcessChannelMode(QProcess::MergedChannels);
    // The publishing logger reads the pty, writes pub.csv, and exits on its own after kFrames
    // frames; merged channels put its summary in one stream.
    pub.start(WMX_LOGGER, {"--port", pty, "-o", dir.filePath("pub.csv"), "--frames", QString::number(kFrames),
                           "--mqtt", broker.url(), "--topic", "wmx/frames", "--qos", "1"});
    ASSERT_TRUE(pub.waitForFinished(kBrokerLimitMs * 2));
    const QString pubOut = QString::fromLocal8Bit(pub.readAll());
    EXPECT_EQ(pub.exitCode(), 0) << pubOut.toStdString();
    // Both summary lines must appear: every frame published and none dropped.
    EXPECT_TRUE(pubOut.contains(QString("mqtt frames published: %1 in").arg(kFrames))) << pubOut.toStdString();
    EXPECT_TRUE(pubOut.contains("mqtt frames dropped (buffer full): 0 in 0")) << pubOut.toStdString();
    device.terminate();
    device.waitForFinished(kBrokerLimitMs);

    // the last frame is settled when the stream ends: every other one has arrived first
    ASSERT_TRUE(waitUntil([&] {
        subErr += sub.readAllStandardError();
        // Static, so the pattern is built once across polls; the last match in the stats output is
        // the subscriber's latest count.
        static const QRegularExpression line("frames (\\d+),");
        int frames = 0;
        for (auto it = line.globalMatch(QString::fromUtf8(subErr)); it.hasNext();)
            frames = it.next().captured(1).toInt();
        return frames >= kFrames - 1;
    })) << subErr.right(400).toStdString();
    // Terminating ends the subscriber's stream, which settles its last frame; the totals printed
    // afterwards must show all kFrames.
    sub.terminate();
    ASSERT_TRUE(sub.waitForFinished(kBrokerLimitMs));
    subErr += sub.readAllStandardError();
    EXPECT_EQ(sub.exitCode(), 0) << subErr.right(600).toStdString();
    EXPECT_TRUE(subErr.contains(QString("frames taken: %1").arg(kFrames).toUtf8())) << subErr.right(600).toStdString();
    EXPECT_TRUE(subErr.contains("bytes discarded: 0")) << subErr.right(600).toStdString();

    QFile a(dir.filePath("pub.csv")), b(dir.filePath("sub.csv"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    const QByteArray pa = a.readAll(), pb = b.readAll();
    // More bytes than frames, so the file is not empty or a bare header.
    EXPECT_GT(pa.size(), kFrames);
    EXPECT_TRUE(pa == pb) << "the files differ";
}

// QoS 1 and a broker that keeps sessions: while it is away the publisher queues, and when it is
// back everything queued arrives (perhaps twice: at least once is what QoS 1 promises).
TEST(MqttBrokerTest, BrokerStoppedAndRestartedNothingLostThatFitInTheBuffer)
{
    NEED_BROKER();
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    Sub sub;
    MqttSecurity kept;
    kept.clientId = QString("wmx-test-sub-%1").arg(::getpid());  // the broker keeps its subscription
    ASSERT_EQ(sub.open(broker.url("r"), kept), QString());
    ASSERT_TRUE(waitUntil([&] { return sub.connected(); }));
    Pipeline pp;
    MqttPublisher pub(pp);
    ASSERT_EQ(pub.start(publishTo(broker, "r", 1)), QString());
    ASSERT_TRUE(waitUntil([&] { return pub.counters().link.connected; }));

    feed(pub, 0, 5000);
    // Waits for 4999, since frame 4999 is settled only by a later frame.
    ASSERT_TRUE(waitUntil([&] { return sub.pump() >= 4999; }));
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return !pub.counters().link.connected && !sub.connected(); }));
    // frames keep coming while it is away: they wait in the buffer
    int next = 5000;
    // Each poll feeds 200 frames and sleeps 20 ms, so reaching 50000 from 5000 takes at least 225
    // polls, about 4.5 seconds with the broker away; more than five queued batches shows the
    // buffer is holding them.
    ASSERT_TRUE(waitUntil([&] {
        feed(pub, next, next + 200);
        next += 200;
        QThread::msleep(20);
        return next >= 50000 && pub.counters().link.queuedBatches > 5;  // a few seconds away
    }));
    // While away, both the publisher's status and the source's link note show the reconnect
    // countdown.
    EXPECT_TRUE(pub.statusText().contains("秒内重连")) << pub.statusText().toStdString();
    EXPECT_TRUE(sub.port->linkNote().contains("秒内重连")) << sub.port->linkNote().toStdString();
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return pub.counters().link.connected && sub.connected(); }));
    // 1000 more frames after the reconnect, so data sent after the restart is checked too.
    feed(pub, next, next + 1000);
    next += 1000;
    ASSERT_TRUE(pub.stop(kBrokerLimitMs));
    // next - 1 because the very last frame is settled only when the port closes.
    ASSERT_TRUE(waitUntil([&] {
        sub.pump();
        return sub.got.distinct().size() >= std::size_t(next - 1);
    })) << sub.got.distinct().size() << " of " << next;
    sub.port->close();
    sub.pump();
    sub.pipeline.finish();
    const std::set<int> got = sub.got.distinct();
    // A set of size next whose smallest is 0 and largest is next - 1 holds every number between
    // them, so nothing was lost.
    EXPECT_EQ(got.size(), std::size_t(next));
    EXPECT_EQ(*got.begin(), 0);
    EXPECT_EQ(*got.rbegin(), next - 1);
    EXPECT_TRUE(sub.got.whole);
    EXPECT_EQ(pub.counters().link.framesDropped, 0u);
    // At least two connections: the first one, and the one after the restart.
    EXPECT_GE(pub.counters().link.connections, 2u);
    const QStringList notes = sub.noticesNow();
    EXPECT_TRUE(notes.filter("秒后重连").size() >= 1) << notes.join('|').toStdString();
    // Losing the broker and reconnecting must give notices, never failures.
    EXPECT_TRUE(sub.failuresNow().isEmpty()) << sub.failuresNow().join('|').toStdString();
}

TEST(MqttBrokerTest, SmallBufferDropsTheOldestAndCountsThem)
{
    NEED_BROKER();
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    Sub sub;
    MqttSecurity kept;
    kept.clientId = QString("wmx-test-small-%1").arg(::getpid());
    ASSERT_EQ(sub.open(broker.url("small"), kept), QString());
    ASSERT_TRUE(waitUntil([&] { return sub.connected(); }));
    Pipeline pp;
    MqttPublisher pub(pp);
    MqttPublishSettings s = publishTo(broker, "small", 1);
    s.bufferBytes = 20 * 1000;  // two thousand ten-byte frames
    ASSERT_EQ(pub.start(s), QString());
    ASSERT_TRUE(waitUntil([&] { return pub.counters().link.connected; }));
    feed(pub, 0, 1000);
    ASSERT_TRUE(waitUntil([&] { return sub.pump() >= 999; }));
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return !pub.counters().link.connected; }));
    int next = 1000;
    // Feeds 100 frames every 5 ms, with the broker away, until at least 3000 have been dropped
    // from the full buffer.
    ASSERT_TRUE(waitUntil([&] {
        feed(pub, next, next + 100);
        next += 100;
        QThread::msleep(5);
        return pub.counters().link.framesDropped >= 3000;
    }));
    const MqttPublishCounters c = pub.counters();
    // The queue never exceeds its limit, even while dropping.
    EXPECT_LE(c.link.queuedBytes, s.bufferBytes);
    EXPECT_GT(c.link.batchesDropped, 0u);
    // Each dropped frame accounts for ten bytes, the same size the buffer limit was set from.
    EXPECT_EQ(c.link.bytesDropped, c.link.framesDropped * 10);
    EXPECT_TRUE(pub.statusText().contains(QString("缓冲满丢弃：%1 帧").arg(c.link.framesDropped)))
        << pub.statusText().toStdString();

    // what was kept is the newest, and it arrives once the broker is back
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    // With the broker back, stop sends what the buffer kept.
    ASSERT_TRUE(pub.stop(kBrokerLimitMs));
    const MqttPublishCounters end = pub.counters();
    // Every frame fed was either sent or dropped, none both.
    EXPECT_EQ(end.link.framesSent + end.link.framesDropped, std::uint64_t(next));
    const std::size_t expected = std::size_t(next) - std::size_t(end.link.framesDropped);
    ASSERT_TRUE(waitUntil([&] {
        sub.pump();
        // Plus one for the last frame, which is settled only when the port closes.
        return sub.got.distinct().size() + 1 >= expected;
    })) << sub.got.distinct().size() << " of " << expected;
    sub.port->close();
    sub.pump();
    sub.pipeline.finish();
    const std::set<int> got = sub.got.distinct();
    EXPECT_EQ(got.size(), expected);
    // the gap is one stretch right after what was sent before the broker went away
    const int firstMissing = 1000;
    // Dropping the oldest leaves one contiguous gap starting at frame 1000: if 3200 were dropped,
    // 1000 to 4199 are missing and 4200 onward arrive.
    const int firstAfter = firstMissing + int(end.link.framesDropped);
    for (int i : {0, 999, firstAfter, next - 1})
        EXPECT_TRUE(got.count(i)) << i;
    for (int i : {firstMissing, firstAfter - 1})
        EXPECT_FALSE(got.count(i)) << i;
}

TEST(MqttBrokerTest, WrongPasswordIsRefusedWithTheBrokersReason)
{
    NEED_BROKER();
    MqttBroker broker;
    // The broker accepts only user scope with this password.
    ASSERT_TRUE(broker.addPasswordFile("scope", "right horse"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();

    MqttSecurity wrong;
    wrong.user = "scope";
    wrong.password = "wrong";
    Sub refused;
    // Open itself succeeds; the broker's refusal arrives later, as a failure.
    ASSERT_EQ(refused.open(broker.url("p"), wrong), QString());
    ASSERT_TRUE(waitUntil([&] { return !refused.failuresNow().isEmpty(); }));
    EXPECT_TRUE(refused.failuresNow()[0].startsWith("服务器拒绝连接")) << refused.failuresNow()[0].toStdString();
    EXPECT_FALSE(refused.failuresNow()[0].contains("wrong")) << "the password is never shown";

    // the publisher of the logger says the same and exits with 1; the password file is checked
    QTemporaryDir dir;
    const QString pw = dir.filePath("pw");
    QFile f(pw);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("wrong\n");
    f.close();
    QFile in(dir.filePath("in.bin"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    for (int i = 0; i < 10; ++i) {
        const Bytes b = frame({float(i), float(i) * 0.5f});
        in.write(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    }
    in.close();
    const QStringList args = {"--file", in.fileName(), "-o", dir.filePath("o.csv"), "--mqtt", broker.url(), "--topic", "p",
                              "--mqtt-user", "scope", "--mqtt-password-file", pw};
    QString out;
    ::chmod(QFile::encodeName(pw).constData(), 0644);
    EXPECT_FALSE(runTool(WMX_LOGGER, args, &out));
    EXPECT_TRUE(out.contains("chmod 600")) << out.toStdString();
    ::chmod(QFile::encodeName(pw).constData(), 0600);
    EXPECT_FALSE(runTool(WMX_LOGGER, args, &out));
    EXPECT_TRUE(out.contains("服务器拒绝连接")) << out.toStdString();
    EXPECT_FALSE(out.contains("wrong")) << out.toStdString();

    // the right one works
    MqttSecurity right = wrong;
    right.password = "right horse";
    Sub sub;
    ASSERT_EQ(sub.open(broker.url("p"), right), QString());
    ASSERT_TRUE(waitUntil([&] { return sub.connected(); }));
    Pipeline pp;
    MqttPublisher pub(pp);
    MqttPublishSettings s = publishTo(broker, "p", 1);
    // The publisher takes its credentials in its settings; the subscriber took them through the
    // global source setting in open.
    s.security = right;
    ASSERT_EQ(pub.start(s), QString());
    ASSERT_TRUE(waitUntil([&] { return pub.counters().link.connected; }));
    feed(pub, 0, 100);
    ASSERT_TRUE(waitUntil([&] { return sub.pump() >= 99; }));
    EXPECT_TRUE(sub.failuresNow().isEmpty());
}

TEST(MqttBrokerTest, TlsWithTheRightCaWorksAWrongCaIsRefusedWithTheReason)
{
    NEED_BROKER();
    MqttBroker broker;
    QString ca;
    // addTls reports the path of the CA that signed the broker's certificate; makeCa adds a second
    // CA, which signed nothing the broker uses.
    ASSERT_TRUE(broker.addTls(&ca)) << "openssl";
    ASSERT_TRUE(broker.makeCa("other"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();

    MqttSecurity wrongCa;
    wrongCa.caFile = broker.path("other.crt");
    Sub refused;
    // The second url argument asks for the mqtts address.
    ASSERT_EQ(refused.open(broker.url("t", true), wrongCa), QString());
    ASSERT_TRUE(waitUntil([&] { return !refused.failuresNow().isEmpty(); }));
    EXPECT_TRUE(refused.failuresNow()[0].contains("服务器证书未通过验证")) << refused.failuresNow()[0].toStdString();
    // Beside the program's own wording, the reason carries the TLS library's verify message.
    EXPECT_TRUE(refused.failuresNow()[0].contains("certificate verify failed")) << refused.failuresNow()[0].toStdString();

    // the system's store does not know this CA either
    Sub system;
    // With no CA file, verification uses the system's store, which must refuse as well.
    ASSERT_EQ(system.open(broker.url("t", true)), QString());
    ASSERT_TRUE(waitUntil([&] { return !system.failuresNow().isEmpty(); }));
    EXPECT_TRUE(system.failuresNow()[0].contains("服务器证书未通过验证")) << system.failuresNow()[0].toStdString();

    MqttSecurity right;
    right.caFile = ca;
    Sub sub;
    ASSERT_EQ(sub.open(broker.url("t", true), right), QString());
    ASSERT_TRUE(waitUntil([&] { return sub.connected(); }));
    Pipeline pp;
    MqttPublisher pub(pp);
    MqttPublishSettings s;
    // An empty topic with TLS gives the bare mqtts broker address, and the topic is set apart.
    ASSERT_EQ(parseMqttAddress(broker.url({}, true), s.broker, false), QString());
    s.topic = "t";
    s.qos = 1;
    s.security = right;
    ASSERT_EQ(pub.start(s), QString());
    ASSERT_TRUE(waitUntil([&] { return pub.counters().link.connected; }));
    feed(pub, 0, 1000);
    ASSERT_TRUE(waitUntil([&] { return sub.pump() >= 999; }));
    EXPECT_TRUE(sub.failuresNow().isEmpty());

    // a certificate without TLS is a mistake said at once
    Pipeline p2;
    MqttPublisher plain(p2);
    MqttPublishSettings ps = publishTo(broker, "t", 0);
    ps.security = right;
    EXPECT_TRUE(plain.start(ps).contains("mqtts://"));
}

int main(int argc, char** argv)
{
    // Qt objects used by the tests, such as QProcess, need a core application to exist.
    QCoreApplication app(argc, argv);
    // Writing to a socket the peer has closed would otherwise send SIGPIPE and end the whole test
    // run; ignored, the write just returns an error.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
