#pragma once
// Network sources: a board with Ethernet or Wi-Fi sends the same frames over TCP or UDP. They are
// port adapters like the serial one, so the pipeline, the link health, the raw capture and the
// replay see no difference. Addresses:
//   tcp://HOST:PORT   connect to a device that listens
//   tcp://:PORT       listen for the device; one connection at a time, a new one replaces the old
//   udp://:PORT       take datagrams from any sender; one datagram is one read
// A reader thread per open source, a bounded queue as the serial reader has: TCP stops reading
// when it is full (the peer's sending then waits), UDP cannot make a sender wait and counts every
// datagram it drops, as well as those the system dropped before we could read them.
#include "acquisition/SerialPort.h"

#include <cstdint>

namespace wmx {

struct NetAddress {
    enum class Kind { TcpClient, TcpServer, Udp };
    Kind kind = Kind::TcpClient;
    QString host;        // empty: every local address (server, UDP)
    std::uint16_t port = 0;
    QString text() const;  // as typed, in its plain form: "tcp://127.0.0.1:5000"
};

// Whether the text is meant as a network address (starts with "tcp://" or "udp://").
bool isNetAddress(const QString& text);
// Empty on success, else what is wrong with the address, to show the user.
QString parseNetAddress(const QString& text, NetAddress& out);

struct NetCounters {
    std::uint64_t connections = 0;       // TCP connections taken (server) or made (client)
    std::uint64_t datagrams = 0;         // datagrams queued
    std::uint64_t droppedQueueFull = 0;  // datagrams dropped because the window had not caught up
    std::uint64_t droppedBySystem = 0;   // datagrams the system dropped (its buffer was full)
    std::uint64_t droppedBytes = 0;      // bytes of the datagrams we dropped
    QString peer;                        // the connected peer, or the last sender
    std::uint64_t senders = 0;           // different senders seen (UDP)
};

class NetPort : public SerialPort {
public:
    using SerialPort::SerialPort;
    virtual NetCounters counters() const = 0;
    // The bytes a UDP queue may hold before datagrams are dropped (tests shrink it).
    virtual void setQueueLimit(std::size_t bytes) = 0;
};

std::unique_ptr<NetPort> createNetPort();

// Waits between attempts to reconnect a dropped TCP connection: 1, 2, 4 ... 30 s.
class ReconnectBackoff {
public:
    static constexpr int kMaxSeconds = 30;
    int nextSeconds()
    {
        const int d = next_;
        next_ = next_ * 2 > kMaxSeconds ? kMaxSeconds : next_ * 2;
        return d;
    }
    void reset() { next_ = 1; }

private:
    int next_ = 1;
};

// The adapter the window and the logger use: open() takes a serial path or a network address.
std::unique_ptr<SerialPort> createPortAdapter();

}  // namespace wmx
