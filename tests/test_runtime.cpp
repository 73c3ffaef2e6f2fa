// The private runtime folder and what the virtual-port folder may list.
#include "PtyPair.h"
#include "acquisition/PortDiscovery.h"
#include "app/RuntimeDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wmx;

namespace {

// Points XDG_RUNTIME_DIR at a fresh folder inside a temporary directory and puts the previous
// value back on destruction. tmp is declared before dir because dir is built from tmp's path, and
// saved is read before the constructor changes the variable.
struct RuntimeEnv {
    QTemporaryDir tmp;
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QString dir = tmp.path() + "/run";
    RuntimeEnv()
    {
        QDir().mkpath(dir);
        ::chmod(QFile::encodeName(dir).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
    }
    ~RuntimeEnv() { qputenv("XDG_RUNTIME_DIR", saved); }
};

// Linear search of the listed ports by name.
bool listed(const std::vector<PortEntry>& ports, const QString& name)
{
    for (const PortEntry& p : ports)
        if (p.name == name)
            return true;
    return false;
}

}  // namespace

TEST(RuntimeFolder, PrivateFolderIsUsedAndPortFolderMadePrivate)
{
    RuntimeEnv env;
    EXPECT_EQ(privateRuntimeDirectory(), env.dir);
    const QString ports = virtualPortDirectory();
    // The port folder is made under the runtime folder, and its mode is checked to be exactly
    // 0700.
    ASSERT_EQ(ports, env.dir + "/wavemonix/ports");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ports).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RuntimeFolder, SomeoneElsesFolderIsNotUsed)
{
    // Only root can hand a folder to another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    RuntimeEnv env;
    const QByteArray p = QFile::encodeName(env.dir);
    ASSERT_EQ(::chown(p.constData(), 65534, 65534), 0);
    // Qt may fall back to a folder of its own making; never to the one someone else owns.
    const QString dir = privateRuntimeDirectory();
    EXPECT_NE(dir, env.dir);
    EXPECT_FALSE(virtualPortDirectory().startsWith(env.dir + "/"));
    // An empty result, meaning no folder at all, is accepted. A folder that is returned must
    // belong to the current user and give no access to group or others.
    if (!dir.isEmpty()) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
}

TEST(RuntimeFolder, PortListShowsOnlyOwnCharacterDevices)
{
    RuntimeEnv env;
    const QString folder = virtualPortDirectory();
    ASSERT_FALSE(folder.isEmpty());
    test::PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    // A link to a real pseudo-terminal, a plain file, and a link whose target does not exist.
    ASSERT_TRUE(QFile::link(QString::fromStdString(pty.path), folder + "/mydevice"));
    QFile plain(folder + "/notadevice");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QFile::link(env.tmp.path() + "/gone", folder + "/dangling"));
    const bool root = ::geteuid() == 0;
    if (root) {  // a link another user planted, pointing at a real device
        ASSERT_TRUE(QFile::link(QString::fromStdString(pty.path), folder + "/planted"));
        ASSERT_EQ(::lchown(QFile::encodeName(folder + "/planted").constData(), 65534, 65534), 0);
    }

    // Only the link to the user's own character device may appear in the list.
    const auto ports = SystemPortLister().ports();
    EXPECT_TRUE(listed(ports, "mydevice"));
    EXPECT_FALSE(listed(ports, "notadevice"));
    EXPECT_FALSE(listed(ports, "dangling"));
    EXPECT_FALSE(listed(ports, "planted"));
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.front().name, "mydevice");  // virtual ports come first
}
