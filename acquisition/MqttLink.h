#pragma once
// One client connection to an MQTT broker, run by libmosquitto on a thread of its own. Both the
// source (MqttPort, which subscribes) and the publisher (MqttPublisher) hold one. Every call into
// libmosquitto happens on that thread; the owner talks to it through the outbox (batches to
// publish, bounded, the oldest dropped and counted when full) and the events below, which are
// called on the link's thread.
//
// A connection that drops is made again after 1, 2, 4 ... 30 s. The first attempt failing, a
// broker that refuses the client (user name, password, not authorised) and a broker certificate
// that does not verify end the link instead: waiting would not change them.
//
// Addresses: mqtt://HOST[:PORT][/TOPIC] (plain, port 1883 by default) and
// mqtts://HOST[:PORT][/TOPIC] (TLS, port 8883 by default).
#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace wmx {

struct MqttAddress {
    bool tls = false;
    QString host;
    std::uint16_t port = 1883;
    QString topic;  // may be empty when the topic is given apart (the publisher's --topic)
    QString text() const;  // "mqtt://HOST:PORT/TOPIC"
};

// Whether the text is meant as a broker address (starts with "mqtt://" or "mqtts://").
bool isMqttAddress(const QString& text);
// Empty on success, else what is wrong, to show the user. A topic is required when `needTopic`.
QString parseMqttAddress(const QString& text, MqttAddress& out, bool needTopic = true);

// Who the client is and how the connection is secured. The password is never printed, logged or
// stored: it comes from an environment variable, a file only its owner can read, or a dialog.
struct MqttSecurity {
    QString user;
    QByteArray password;
    QString caFile;    // TLS: empty uses the system's certificate store
    QString certFile;  // TLS: a client certificate and its key, both or none
    QString keyFile;
    QString clientId;  // empty: a new one per connection, with a clean session
};

// The password in the environment variable `name`; empty on success, else why not.
QString passwordFromEnvironment(const QString& name, QByteArray& out);
// The first line of `path`. Refused when the group or others may read the file (say why).
QString passwordFromFile(const QString& path, QByteArray& out);

struct MqttLinkCounters {
    bool connected = false;
    std::uint64_t connections = 0;       // successful connections (the first and reconnections)
    std::uint64_t messagesIn = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t batchesSent = 0;       // handed to the broker (QoS 1: acknowledged)
    std::uint64_t framesSent = 0;
    std::uint64_t batchesDropped = 0;    // the outbox was full: the oldest went
    std::uint64_t framesDropped = 0;
    std::uint64_t bytesDropped = 0;
    std::size_t queuedBytes = 0;         // in the outbox and not acknowledged yet
    std::size_t queuedBatches = 0;
    int retryInSeconds = -1;             // waiting to reconnect: the wait; -1 otherwise
    QString lastError;
};

class MqttLink {
public:
    struct Events {
        std::function<void(const QString& broker)> connected;            // each connection
        std::function<void(const QString& why, int retrySeconds)> lost;  // will try again
        std::function<void(const QString& why)> failed;                  // gave up; stop() still due
        std::function<void(const char* data, std::size_t n)> message;    // subscribed topic
        std::function<void()> tick;  // every turn of the link's loop (at least every 10 ms)
        std::function<int()> tickDueMs;  // how soon the next tick is wanted (1 ... 10 ms)
    };
    struct Options {
        MqttAddress address;
        MqttSecurity security;
        int qos = 0;              // publishing: 0 or 1; a subscription always asks for 1
        bool subscribe = false;   // subscribe to address.topic
        QString publishTopic;     // where outbox batches go
    };

    MqttLink();
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Checks the options (files readable, library ready) and starts connecting. Empty on success.
    QString start(const Options& o, Events events);
    // Ends the connection and joins the thread. Batches still queued stay counted as queued.
    void stop();
    bool running() const { return thread_.joinable(); }

    // The outbox: thread-safe. Past the limit the oldest batches are dropped and counted.
    void setQueueLimit(std::size_t bytes);
    void enqueue(QByteArray payload, std::uint32_t frames);
    // Waits until everything queued was handed over (and acknowledged), the link failed, or `ms`
    // passed. True when nothing is left.
    bool waitSent(int ms);

    MqttLinkCounters counters() const;

private:
    struct Batch {
        QByteArray payload;
        std::uint32_t frames = 0;
        std::uint64_t seq = 0;  // enqueue order
    };
    void run();
    bool makeClient(QString& why);
    bool reachable(QString& why);  // a TCP connection to the broker can be made (stop() ends the wait)
    void dropClient();
    void takeBackInflight();
    void publishWaiting();
    bool pause(int seconds);  // false when stopped meanwhile
    void setError(const QString& why);
    QString reasonOf(int rc) const;
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    Options o_;
    Events ev_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mosquitto* mosq_ = nullptr;  // the link thread's own
    // the link thread's own
    std::atomic<bool> refused_{false};
    QString refusal_;
    QString lastLog_;

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Batch> outbox_;
    std::unordered_map<int, Batch> inflight_;  // handed to libmosquitto, by message id
    std::vector<int> earlyAcks_;               // reported sent before mosquitto_publish returned
    std::size_t limit_ = 64u << 20;
    MqttLinkCounters c_;
    std::uint64_t seq_ = 0;
};

}  // namespace wmx
