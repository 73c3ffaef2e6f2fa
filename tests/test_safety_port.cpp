// A port the user may not open: the message keeps its first line and says why, and how to join
// the device's group when that is what is missing.
#include "PtyPair.h"
#include "SafetyFixtures.h"
#include "acquisition/PortAccess.h"
#include "acquisition/SerialPort.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <grp.h>

using namespace wmx;
using namespace wmx::test;

namespace {

// The system's text for the error number, in the local encoding, so the checks match whatever
// wording this system uses.
QString reasonOf(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

}  // namespace

TEST(PortAccess, MessageTable)
{
    // Baseline: EACCES on an examined device whose group may use it, with the user in neither the
    // group list nor the running session.
    PortAccessFacts denied;
    denied.path = "/dev/ttyUSB0";
    denied.error = EACCES;
    denied.deviceKnown = true;
    denied.group = "dialout";
    denied.groupMayUse = true;
    denied.user = "li";

    // Copies the baseline and applies one change, so each case differs from it in a single fact.
    auto with = [&](auto change) {
        PortAccessFacts f = denied;
        change(f);
        return f;
    };
    // The join command expected for the baseline's group and user.
    const QString join = "sudo usermod -aG dialout li";
    struct {
        const char* name;
        PortAccessFacts facts;
        QStringList has;
        QStringList hasNot;
    } cases[] = {
        {"not in the group", denied, {reasonOf(EACCES), "dialout", join, "重新登录"}, {}},
        {"uucp group", with([](PortAccessFacts& f) { f.group = "uucp"; }), {"sudo usermod -aG uucp li"}, {"dialout"}},
        {"joined, not logged in again", with([](PortAccessFacts& f) { f.listedInGroup = true; }),
         {reasonOf(EACCES), "dialout", "重新登录"}, {join}},
        {"in the group already", with([](PortAccessFacts& f) { f.inGroupNow = true; }), {reasonOf(EACCES)}, {"dialout"}},
        {"group may not use it", with([](PortAccessFacts& f) { f.groupMayUse = false; }), {reasonOf(EACCES)}, {"dialout"}},
        {"device not examined", with([](PortAccessFacts& f) { f.deviceKnown = false; }), {reasonOf(EACCES)}, {"dialout"}},
        {"EPERM", with([](PortAccessFacts& f) { f.error = EPERM; }), {reasonOf(EPERM), join}, {}},
        {"missing port", with([](PortAccessFacts& f) { f.error = ENOENT; }), {}, {reasonOf(ENOENT), "dialout"}},
        {"busy port", with([](PortAccessFacts& f) { f.error = EBUSY; }), {}, {reasonOf(EBUSY), "dialout"}},
    };
    for (const auto& c : cases) {
        const QString text = portOpenErrorText(c.facts);
        // Every message keeps the same first line.
        EXPECT_TRUE(text.startsWith("端口打开错误！")) << c.name;
        for (const QString& s : c.has)
            EXPECT_TRUE(text.contains(s)) << c.name << ": " << text.toStdString();
        for (const QString& s : c.hasNot)
            EXPECT_FALSE(text.contains(s)) << c.name << ": " << text.toStdString();
        // Cases with nothing required, such as a missing or busy port, must give the first line
        // alone.
        if (c.has.isEmpty()) {
            EXPECT_EQ(text, "端口打开错误！") << c.name;
        }
    }
}

// A real refusal: a pseudo-terminal given to a group, opened by an unprivileged user (root would
// pass any permission), through the port adapter and through the logger.
TEST(PortAccess, AnUnprivilegedUserIsToldWhichGroupToJoin)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the device to a group and drop to another user";
    // dialout is tried first, and uucp if it is absent.
    const group* g = ::getgrnam("dialout");
    if (!g)
        g = ::getgrnam("uucp");
    if (!g)
        GTEST_SKIP() << "no dialout or uucp group here";
    const QString groupName = QString::fromLocal8Bit(g->gr_name);
    const gid_t gid = g->gr_gid;
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    // The pseudo-terminal belongs to root and the chosen group with mode 0660, so only root or a
    // member of that group can open it.
    ASSERT_EQ(::chown(pty.path.c_str(), 0, gid), 0);
    ASSERT_EQ(::chmod(pty.path.c_str(), 0660), 0);
    const QString path = QString::fromStdString(pty.path);

    int fds[2];
    // The pipe carries the child's message back to the parent.
    ASSERT_EQ(::pipe(fds), 0);
    auto dropPrivileges = [] {
        // Supplementary groups are dropped first, because once the user id is changed the process
        // can no longer change its groups.
        return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
    };
    const int adapter = runInChild([&] {
        if (!dropPrivileges())
            return 2;
        // The port adapter's error text is written to the pipe for the parent to check.
        const QString text = createSystemSerialPort()->open(path, LineSettings());
        const QByteArray b = text.toUtf8();
        (void)!::write(fds[1], b.constData(), std::size_t(b.size()));
        return 0;
    });
    ::close(fds[1]);
    QByteArray said;
    char buf[4096];
    // Reads until end of file. This arrives only because the parent closed its copy of the write
    // end.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(fds[0]);
    ASSERT_EQ(adapter, 0);
    const QString text = QString::fromUtf8(said);
    // The first line is followed directly by the system's text for EACCES.
    EXPECT_TRUE(text.startsWith("端口打开错误！\n" + reasonOf(EACCES))) << text.toStdString();
    // The real group's name appears in the join command, followed by a space and the user.
    EXPECT_TRUE(text.contains("sudo usermod -aG " + groupName + " ")) << text.toStdString();
    EXPECT_TRUE(text.contains("重新登录")) << text.toStdString();

    // the logger prints the same on its error output
    ASSERT_EQ(::pipe(fds), 0);
    // The child sends its error output into the pipe and replaces itself with the logger. 98 is
    // returned only if execl fails.
    const int logger = runInChild([&] {
        if (!dropPrivileges())
            return 2;
        ::dup2(fds[1], 2);
        ::execl(WMX_LOGGER, WMX_LOGGER, "--port", pty.path.c_str(), "-o", "/tmp/never-written.csv",
                static_cast<char*>(nullptr));
        return 98;
    });
    ::close(fds[1]);
    said.clear();
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(fds[0]);
    if (logger == 98)  // e.g. a build inside a 0700 temporary folder: nobody cannot reach the binary
        GTEST_SKIP() << "the logger cannot be started by an unprivileged user from this build folder";
    // The logger exits with status 1 and prints the same text the adapter gave.
    EXPECT_EQ(logger, 1);
    EXPECT_TRUE(QString::fromUtf8(said).contains(text)) << said.toStdString();
}
