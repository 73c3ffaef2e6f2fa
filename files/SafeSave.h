#pragma once
// Every file the program writes goes through here: the target is checked first (an existing
// target must be a regular file), the content goes to a temporary file beside it, is flushed and
// checked to its end, and only then replaces the target. On any failure the old file stays and
// the caller gets the system's reason as text. Success is never reported for a failed write.
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <functional>

namespace wmx {

// Empty when `path` may be written: missing, or an existing regular file (symlinks followed).
// Otherwise a user-facing reason, e.g. that a device, FIFO or folder cannot be a save target.
QString checkSaveTarget(const QString& path);

// Writes through `write` (which returns false after a failed write of its own) and commits
// atomically. Empty on success, otherwise the reason.
QString saveAtomically(const QString& path, const std::function<bool(QIODevice&)>& write);
QString saveAtomically(const QString& path, const QByteArray& content);

// Opens `path` for reading only when it is a regular file: never waits on a FIFO, never reads a
// device that does not end.
bool openRegularFile(QFile& f, const QString& path, QIODevice::OpenMode extra = {});

}  // namespace wmx
