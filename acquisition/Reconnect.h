#pragma once
// Watches for a USB serial device that vanished while open to come back. After the unplug the
// device's path (or link name) is polled a few times a second, silently; once it has been seen
// gone and is there again with the same vendor, product and serial number, `returned` is emitted
// once and the watch ends. A device with another identity under that name is not ours: the
// watch goes on quietly.
#include "acquisition/PortDiscovery.h"

#include <QObject>
#include <QTimer>

namespace wmx {

class ReconnectWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 250;

    explicit ReconnectWatcher(const PortLister* lister, QObject* parent = nullptr);

    void watch(const QString& path, const DeviceIdentity& identity);
    void stop();
    bool watching() const { return timer_.isActive(); }
    const QString& path() const { return path_; }
    // One look at the path (the timer's tick).
    void poll();

signals:
    void returned(const QString& path);

private:
    const PortLister* lister_;
    QTimer timer_;
    QString path_;
    DeviceIdentity identity_;
    bool seenGone_ = false;
};

}  // namespace wmx
