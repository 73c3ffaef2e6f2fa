#pragma once
// Serial port adapter. A reader thread drains the open port continuously and queues chunks of at
// most 1024 bytes; the user-interface thread takes them in arrival order after chunksReady().
// The queue is bounded: when it is full the reader stops reading until it drains, it never drops.
// Each chunk carries the time it was read (steadyMicros()), which takeTimedChunk hands on.
#include "acquisition/Pipeline.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace wmx {

constexpr int kMaxChunk = 1024;

// Rates of the "选择波特率" list, in list order; 128000 is the default entry.
constexpr int kBaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200, 128000, 256000};
constexpr int kDefaultBaudIndex = 6;

struct LineSettings {
    int baud = 128000;
    int readIntervalMs = 1;  // kept for the adapter's configuration; framing does not depend on it
};

class SerialPort : public QObject, public ByteSource {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPort() override = default;

    // Empty string on success, otherwise the text to show the user.
    virtual QString open(const QString& path, const LineSettings& s) = 0;
    // Stops reading; chunks already queued stay for takeChunk until the next open().
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    bool takeChunk(QByteArray& out) override = 0;
    // Bytes read from the device and waiting for the window (0 when the adapter does not queue).
    virtual std::size_t queuedBytes() const { return 0; }
    // Rate the driver reports after open (0 when unknown).
    virtual int actualBaud() const = 0;
    virtual int readIntervalMs() const = 0;
    // What the link health adds about the source itself (a network peer, datagrams dropped);
    // empty for a serial line.
    virtual QString linkNote() const { return {}; }
    // The open port's descriptor for writing (the terminal's send box); -1 when closed or none.
    virtual int nativeHandle() const { return -1; }

signals:
    void chunksReady();
    void failed(const QString& reason);  // the device went away or a read failed; the port is closed
    // News that leaves the port open: a network peer connected, left, or was replaced by another.
    void notice(const QString& text);
};

// The reason failed() gives when the device went away (unplugged, hung up): the window shows its
// plain unplug message for it, and the system's words for any other reason.
inline QString deviceGoneReason() { return QStringLiteral("设备已断开"); }

std::unique_ptr<SerialPort> createSystemSerialPort();

}  // namespace wmx
