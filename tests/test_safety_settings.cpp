// The settings file: a damaged file is kept aside, a failed save leaves the old file whole.
#include "SafetyFixtures.h"
#include "app/SettingsStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

namespace {

// Builds the path of the settings file under root. Every test finds the store's file through it,
// so the tests assume the store writes exactly here, and the set-aside copy is looked for by
// appending ".damaged" to it.
QString keyFile(const QString& root)
{
    return root + "/{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}/{1EB6E5DE-4129-4F5C-DF26-30F579842184}.json";
}

// Makes the parent folders first because a fresh temporary folder has none. ASSERT_TRUE in a void
// helper only returns from the helper, so a test calling seed goes on even after a failed write.
void seed(const QString& root, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(keyFile(root)).absolutePath());
    ASSERT_TRUE(writeFile(keyFile(root), bytes));
}

}  // namespace

TEST(SettingsSafety, ADamagedFileIsKeptBesideTheNewDefaults)
{
    // The last entry gives its length, 10, explicitly because the literal holds a zero byte, and
    // the plain char constructor would stop there.
    const QByteArray damaged[] = {
        QByteArray(),                                 // emptied by a crash or a full disk
        QByteArray("{\"7C681356-6064-2C29-B624-94"),  // cut short
        QByteArray("[1, 2, 3]"),                      // valid text, wrong shape
        QByteArray("\xff\xfe\x00garbage", 10),
    };
    for (const QByteArray& bytes : damaged) {
        QTemporaryDir dir;
        seed(dir.path(), bytes);
        auto s = createFileSettingsStore(dir.path());
        ASSERT_TRUE(s->open());
        // Opening a damaged file must succeed and start from defaults, so the key has no value
        // instead of the open failing.
        EXPECT_FALSE(s->readInt("ChannelMask").has_value());
        s->writeInt("ChannelMask", 7);
        ASSERT_TRUE(s->close());
        // The original bytes, including the empty case, must sit unchanged in the ".damaged" file
        // once the new one is written.
        EXPECT_EQ(contents(keyFile(dir.path()) + ".damaged"), bytes);

        // A second store on the same root reads 7, which shows the file written over the damaged
        // one is whole.
        auto again = createFileSettingsStore(dir.path());
        ASSERT_TRUE(again->open());
        EXPECT_EQ(again->readInt("ChannelMask"), 7u);
    }
}

// The same store is opened and closed twice, so a file the store wrote itself must never be
// treated as damaged on reopening.
TEST(SettingsSafety, AGoodFileIsNotSetAside)
{
    QTemporaryDir dir;
    auto s = createFileSettingsStore(dir.path());
    ASSERT_TRUE(s->open());
    s->writeInt("A", 1);
    ASSERT_TRUE(s->close());
    ASSERT_TRUE(s->open());
    EXPECT_EQ(s->readInt("A"), 1u);
    s->writeInt("A", 2);
    ASSERT_TRUE(s->close());
    EXPECT_FALSE(QFile::exists(keyFile(dir.path()) + ".damaged"));
}

TEST(SettingsSafety, AFailedSaveKeepsTheOldSettings)
{
    QTemporaryDir dir;
    {
        auto s = createFileSettingsStore(dir.path());
        ASSERT_TRUE(s->open());
        s->writeFloat("LaunchCount", 41.0);
        ASSERT_TRUE(s->close());
    }
    const QByteArray before = contents(keyFile(dir.path()));
    // The file size limit is set in a child process so it does not affect the test process. The
    // exit codes are 2 if open failed, 1 if close wrongly reported success, and 0 as expected.
    const int code = runInChild([&] {
        // The limit is the old file's exact length. The 200-character title added below makes the
        // new contents larger than that, so the write cannot fit.
        limitFileSize(rlim_t(before.size()));
        auto s = createFileSettingsStore(dir.path());
        if (!s->open())
            return 2;
        s->writeFloat("LaunchCount", 42.0);
        s->writeString("CH1-Title", QString(200, QLatin1Char('x')));
        return s->close() ? 1 : 0;  // must report the failure
    });
    EXPECT_EQ(code, 0);
    // The failed save must not have truncated or partly overwritten the previous bytes.
    EXPECT_EQ(contents(keyFile(dir.path())), before);

    TinyFs fs(dir.filePath("tiny"), 64);
    if (!fs.mounted())
        return;  // the size limit above already covers the failure; a full disk needs root
    {
        auto s = createFileSettingsStore(fs.dir);
        ASSERT_TRUE(s->open());
        s->writeFloat("LaunchCount", 41.0);
        ASSERT_TRUE(s->close());
    }
    // With the small filesystem full, close must return false, and reopening the same store must
    // still read the old 41.0.
    fs.fill();
    auto s = createFileSettingsStore(fs.dir);
    ASSERT_TRUE(s->open());
    s->writeFloat("LaunchCount", 42.0);
    EXPECT_FALSE(s->close());
    ASSERT_TRUE(s->open());
    EXPECT_EQ(s->readFloat("LaunchCount"), 41.0);
}

TEST(SettingsSafety, RemovingSettingsKeptBehindALinkLeavesTheLinkedFolderAlone)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("config");
    const QString elsewhere = dir.filePath("dotfiles");
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(writeFile(elsewhere + "/other.txt", "not ours"));
    const QString folder = QFileInfo(keyFile(root)).absolutePath();
    // The settings folder is made a symbolic link into another folder, so the store writes through
    // the link.
    ASSERT_TRUE(QFile::link(elsewhere, folder));

    auto s = createFileSettingsStore(root);
    ASSERT_TRUE(s->open());
    s->writeInt("A", 1);
    ASSERT_TRUE(s->close());
    ASSERT_TRUE(QFile::exists(elsewhere + "/" + QFileInfo(keyFile(root)).fileName()));

    s->removeAll();
    // QFileInfo::exists follows links, so isSymLink is checked as well to catch a dangling link
    // left behind. removeAll must delete the link and the settings file in the target, and must
    // keep other.txt.
    EXPECT_FALSE(QFileInfo::exists(folder) || QFileInfo(folder).isSymLink());
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"other.txt"});
}

TEST(SettingsSafety, ASettingsFileThatIsAFifoIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    QDir().mkpath(QFileInfo(keyFile(dir.path())).absolutePath());
    // A FIFO opened for reading blocks until a writer appears. open must return false here instead
    // of blocking.
    ASSERT_EQ(::mkfifo(QFile::encodeName(keyFile(dir.path())).constData(), 0600), 0);
    auto s = createFileSettingsStore(dir.path());
    EXPECT_FALSE(s->open());  // the start-up's "cannot set up the settings" message, not a hang
}
