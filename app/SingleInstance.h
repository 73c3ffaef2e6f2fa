#pragma once
// One running copy per user: a lock file in the user's runtime folder. The lock records the
// holder's process id, so a lock left behind by a crashed copy is taken over.
#include <QLockFile>
#include <QString>

#include <memory>

namespace wmx {

class SingleInstance {
public:
    explicit SingleInstance(const QString& lockPath = defaultLockPath());
    bool acquire();
    // Gives the lock up at once, so a new start is not refused while this process winds down.
    void release();
    static QString defaultLockPath();

private:
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace wmx
