/*
 * Turns a failed port open into a message the user can act on. examinePortAccess uses stat, the
 * passwd and group databases and the process's own groups to find the device's group and whether
 * the effective user belongs to it. portOpenErrorText only reads the resulting struct and chooses
 * between a bare message, the system's reason, and a hint to join the group or to log in again.
 */
#include "PortAccess.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wmx {

QString portOpenErrorText(const PortAccessFacts& f)
{
    QString text = QStringLiteral("端口打开错误！");
    // a missing or busy port keeps the one-line message; only a refusal needs explaining
    const bool denied = f.error == EACCES || f.error == EPERM;
    if (!denied)
        return text;
    text += QLatin1Char('\n') + QString::fromLocal8Bit(std::strerror(f.error));
    // The group hint is added only when the device was examined, its group grants read and write,
    // the group is named and the process does not already hold it; if the process holds it, the
    // refusal has some other cause.
    if (!f.deviceKnown || !f.groupMayUse || f.group.isEmpty() || f.inGroupNow)
        return text;
    // Listed in the database but absent from the process's groups means the membership was added
    // after this login began.
    if (f.listedInGroup) {
        text += QStringLiteral("\n设备 %1 属于用户组 %2，用户 %3 已在该组中，但要注销后重新登录才能生效。")
                    .arg(f.path, f.group, f.user);
    } else {
        text += QStringLiteral("\n设备 %1 属于用户组 %2，用户 %3 不在该组中。加入该组：\n"
                               "  sudo usermod -aG %2 %3\n"
                               "然后注销并重新登录（新的登录才会带上该组）。")
                    .arg(f.path, f.group, f.user);
    }
    return text;
}

PortAccessFacts examinePortAccess(const QString& path, int error)
{
    PortAccessFacts f;
    f.path = path;
    f.error = error;
    struct stat st {};
    // When stat fails, only path and error are filled, so the text stops after the system's
    // reason.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return f;
    f.deviceKnown = true;
    // Both bits are required: mode 0660 qualifies, 0640 (read only) does not.
    f.groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);

    const uid_t uid = ::geteuid();
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* pwp = nullptr;
    // Stays gid_t(-1) when the user cannot be looked up.
    gid_t primary = gid_t(-1);
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &pwp) == 0 && pwp) {
        f.user = QString::fromLocal8Bit(pw.pw_name);
        primary = pw.pw_gid;
    } else {
        // Without a passwd entry the user is shown as the numeric uid.
        f.user = QString::number(uid);
    }

    std::vector<char> gbuf(65536);
    group gr{};
    group* grp = nullptr;
    if (::getgrgid_r(st.st_gid, &gr, gbuf.data(), gbuf.size(), &grp) == 0 && grp) {
        f.group = QString::fromLocal8Bit(gr.gr_name);
        for (char** m = gr.gr_mem; m && *m; ++m)
            if (f.user == QString::fromLocal8Bit(*m))
                f.listedInGroup = true;
    } else {
        // An unnamed group is shown as its number, so the group field is never empty once the
        // device was examined.
        f.group = QString::number(st.st_gid);
    }
    // A user whose passwd entry names this group as primary belongs to it even when gr_mem does
    // not list them.
    if (primary == st.st_gid)
        f.listedInGroup = true;

    // Membership now means the effective gid or one of the supplementary groups, which is what the
    // kernel checks on open.
    f.inGroupNow = ::getegid() == st.st_gid;
    // The first call only returns the count; the second fills the list.
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> ids(static_cast<std::size_t>(n));
        const int got = ::getgroups(n, ids.data());
        for (int i = 0; i < got; ++i)
            if (ids[std::size_t(i)] == st.st_gid)
                f.inGroupNow = true;
    }
    return f;
}

}  // namespace wmx
