/*
 * Hands out the runtime folder, and folders made under it, only when lstat shows a real directory
 * owned by the effective user with no group or other permission bits. Device entries are judged by
 * the owner of the entry itself and the type of its target.
 */
#include "app/RuntimeDir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace wmx {

namespace {
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    // lstat does not follow links, so a symlink fails S_ISDIR. Mode 0700 passes; 0750 fails on its
    // group bits.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}
}  // namespace

QString privateRuntimeDirectory()
{
    // Qt creates its fallback (/tmp/runtime-<user>) with 0700 and refuses one owned by another user.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !isPrivateFolder(QFile::encodeName(dir)))
        return {};
    return dir;
}

QString privateRuntimeSubdirectory(const QString& name)
{
    const QString base = privateRuntimeDirectory();
    if (base.isEmpty())
        return {};
    QString path = base;
    // An empty name, or one made only of slashes, gives back the runtime folder itself. "a/b"
    // creates and checks "a" before "a/b".
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray p = QFile::encodeName(path);
        // An existing folder is let through here only to be checked next, so one owned by someone
        // else still ends the walk with an empty result.
        if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
            return {};
        if (!isPrivateFolder(p))
            return {};
    }
    return path;
}

bool isOwnCharacterDevice(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat link {}, target {};
    return ::lstat(p.constData(), &link) == 0 && link.st_uid == ::geteuid() && ::stat(p.constData(), &target) == 0 &&
           S_ISCHR(target.st_mode);
}

}  // namespace wmx
