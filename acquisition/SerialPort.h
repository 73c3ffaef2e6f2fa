#pragma once
// Serial port adapter. A reader thread drains the open port continuously and queues chunks of at
// most 1024 bytes; the user-interface thread takes them in arrival order after chunksReady().
// The queue is bounded: when it is full the reader stops reading until it drains, it never drops.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace wmx {

constexpr int kMaxChunk = 1024;

struct LineSettings {
    int baud = 128000;
    int readIntervalMs = 1;  // kept for the adapter's configuration; framing does not depend on it
};

class SerialPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPort() override = default;

    // Empty string on success, otherwise the text to show the user.
    virtual QString open(const QString& path, const LineSettings& s) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool takeChunk(QByteArray& out) = 0;
    // Rate the driver reports after open (0 when unknown).
    virtual int actualBaud() const = 0;
    virtual int readIntervalMs() const = 0;

signals:
    void chunksReady();
    void failed(const QString& reason);  // the device went away or a read failed; the port is closed
};

std::unique_ptr<SerialPort> createSystemSerialPort();

}  // namespace wmx
