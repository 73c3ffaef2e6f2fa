#include "SingleInstance.h"

#include "app/RuntimeDir.h"

#include <QDir>
#include <QStandardPaths>

namespace wmx {

SingleInstance::SingleInstance(const QString& lockPath) : lock_(std::make_unique<QLockFile>(lockPath))
{
    lock_->setStaleLockTime(0);  // stale only when its process is gone
}

bool SingleInstance::acquire()
{
    return lock_->tryLock(0);
}

void SingleInstance::release()
{
    if (lock_->isLocked())
        lock_->unlock();
}

QString SingleInstance::defaultLockPath()
{
    QString dir = privateRuntimeDirectory();
    if (dir.isEmpty()) {  // no private runtime folder: the user's own cache folder is private too
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/wavemonix");
        QDir().mkpath(dir);
    }
    return dir + QStringLiteral("/wavemonix.lock");
}

}  // namespace wmx
