#include "SingleInstance.h"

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

QString SingleInstance::defaultLockPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir + QStringLiteral("/wavemonix.lock");
}

}  // namespace wmx
