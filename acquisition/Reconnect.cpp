/*
 * Polls the watched path on each timer tick, notes when it disappears, and once it is back with an
 * identity equal to the recorded one stops the timer and emits returned; any other identity leaves
 * the watch running.
 */
#include "acquisition/Reconnect.h"

#include <QFileInfo>

namespace wmx {

ReconnectWatcher::ReconnectWatcher(const PortLister* lister, QObject* parent) : QObject(parent), lister_(lister)
{
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, &ReconnectWatcher::poll);
}

void ReconnectWatcher::watch(const QString& path, const DeviceIdentity& identity)
{
    path_ = path;
    identity_ = identity;
    // Reset so a node still present at watch time is not taken as a return.
    seenGone_ = false;
    if (lister_)
        timer_.start();
}

void ReconnectWatcher::stop()
{
    timer_.stop();
}

void ReconnectWatcher::poll()
{
    if (!watching() || !lister_)
        return;
    // a dangling link counts as gone: exists() follows it
    if (!QFileInfo::exists(path_)) {
        seenGone_ = true;
        return;
    }
    if (!seenGone_)
        return;  // the old node has not left yet
    const std::optional<DeviceIdentity> now = lister_->identity(path_);
    if (!now || !(*now == identity_))
        return;
    // Stopped before emitting, so returned fires once per watch.
    timer_.stop();
    emit returned(path_);
}

}  // namespace wmx
