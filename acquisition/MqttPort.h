#pragma once
// A broker topic as a source: "mqtt://HOST:PORT/TOPIC" opens like a port. The payloads of the
// topic's messages are raw frame bytes (one or more frames each, as a device or another
// wavemonix-logger publishes them) and are queued exactly as bytes read from a port, so the raw
// capture, the link health, the trigger and the logger see no difference. A connection that drops
// is made again with growing waits (1, 2, 4 ... 30 s) while the port stays open; the port fails
// only when the first connection cannot be made or the broker refuses the client.
#include "acquisition/MqttLink.h"
#include "acquisition/SerialPort.h"

#include <memory>

namespace wmx {

// How mqtt:// sources opened from now on identify themselves and secure the connection (the
// logger's options, the window's MQTT settings). Thread-safe.
void setMqttSourceSecurity(const MqttSecurity& s);
MqttSecurity mqttSourceSecurity();

class MqttPort : public SerialPort {
public:
    using SerialPort::SerialPort;
    virtual MqttLinkCounters counters() const = 0;
    // The bytes the queue may hold before the link stops taking messages (tests shrink it).
    virtual void setQueueLimit(std::size_t bytes) = 0;
};

std::unique_ptr<MqttPort> createMqttPort();

}  // namespace wmx
