#pragma once
// The user's private runtime folder, the one place for the single-instance lock and the
// virtual-port links. A folder someone else owns, or that others may write, is never used:
// anything in it could have been planted.
#include <QString>

namespace wmx {

// The runtime location (XDG_RUNTIME_DIR, or Qt's own per-user fallback), only when it is a real
// folder owned by this user with no access for group or others; otherwise empty.
QString privateRuntimeDirectory();

// A sub-folder of it, created with mode 0700 when missing; empty when it cannot be made safely.
QString privateRuntimeSubdirectory(const QString& name);

// True when `path` (not followed) is owned by this user and, followed, is a character device:
// the only kind of entry the virtual-port folder may list.
bool isOwnCharacterDevice(const QString& path);

}  // namespace wmx
