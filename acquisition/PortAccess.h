#pragma once
// Why a port could not be opened, in words the user can act on: the system's reason, and when the
// device belongs to a group the user is not in (dialout, uucp ...), how to join it.
#include <QString>
#include <QStringList>

namespace wmx {

struct PortAccessFacts {
    QString path;
    int error = 0;              // errno of the failed open
    bool deviceKnown = false;   // the device could be examined
    QString group;              // the device's group name
    bool groupMayUse = false;   // the device's group has read and write permission
    QString user;               // the user running the program
    bool inGroupNow = false;    // the group is among the process's groups
    bool listedInGroup = false; // the group database lists the user (a new login makes it count)
};

// "端口打开错误！"; when the system refused access, its reason on a second line and, where it
// applies, the group hint.
QString portOpenErrorText(const PortAccessFacts& f);

// Looks at the device and the user as they are now.
PortAccessFacts examinePortAccess(const QString& path, int error);

}  // namespace wmx
