// Channel titles in the settings store: defaults written for missing values, stored ones kept,
// any script round-tripping, and the main settings living beside them.
#include "app/Settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wmx;

namespace {

// Opens a second store on the same folder, so each check sees what the store under test left in
// storage; yields nullopt when the folder cannot be opened.
std::optional<QString> stored(const QString& root, int n)
{
    auto s = createFileSettingsStore(root);
    if (!s->open())
        return std::nullopt;
    auto v = s->readString(settings::channelTitle(n));
    s->close();
    return v;
}

}  // namespace

TEST(ChannelTitles, FirstStartWritesTheDefaults)
{
    QTemporaryDir dir;
    auto s = createFileSettingsStore(dir.path());
    ChannelTitles t = defaultChannelTitles();
    // Every flag starts true, so the load itself must clear each one for a title it did not find.
    std::array<bool, kChannelTitleCount> found;
    found.fill(true);
    ASSERT_TRUE(loadChannelTitles(*s, t, &found));
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(t[std::size_t(n - 1)], QStringLiteral("CH%1").arg(n));
        EXPECT_FALSE(found[std::size_t(n - 1)]);
        EXPECT_EQ(stored(dir.path(), n), QStringLiteral("CH%1").arg(n));
    }
    // The key for channel n is "CHn-Title", the same spelling written by hand in the next test.
    EXPECT_EQ(settings::channelTitle(10), "CH10-Title");
}

TEST(ChannelTitles, OnlyOneStoredTheOthersAreWrittenWithDefaults)
{
    QTemporaryDir dir;
    {
        auto s = createFileSettingsStore(dir.path());
        ASSERT_TRUE(s->open());
        // A title in another script, so keeping the stored value is not confused with writing a
        // default.
        s->writeString("CH4-Title", "电机温度");
        ASSERT_TRUE(s->close());
    }
    auto s = createFileSettingsStore(dir.path());
    ChannelTitles t = defaultChannelTitles();
    // The flags start false here, so only index 3 (channel 4) may be turned on by the load.
    std::array<bool, kChannelTitleCount> found{};
    ASSERT_TRUE(loadChannelTitles(*s, t, &found));
    for (int n = 1; n <= 10; ++n) {
        const QString expect = n == 4 ? QStringLiteral("电机温度") : QStringLiteral("CH%1").arg(n);
        EXPECT_EQ(t[std::size_t(n - 1)], expect) << n;
        EXPECT_EQ(found[std::size_t(n - 1)], n == 4) << n;
        EXPECT_EQ(stored(dir.path(), n), expect) << n;
    }
}

TEST(ChannelTitles, AnyScriptRoundTrips)
{
    QTemporaryDir dir;
    const ChannelTitles titles = {
        QStringLiteral("通道一温度传感器左前轮胎压力值"),  // fifteen Chinese characters
        QStringLiteral("Ångström ÿ ß"),
        QStringLiteral("давление"),
        QStringLiteral("ضغط الزيت"),
        QStringLiteral("速度😀km/h"),
        QString(),
        QStringLiteral("   "),
        QStringLiteral("a\"b\\c/d"),
        QStringLiteral("モーター"),
        QStringLiteral("CH10"),
    };
    {
        auto s = createFileSettingsStore(dir.path());
        // The block ends the first store before a second one reads the folder, so the titles must
        // come back from storage.
        ASSERT_TRUE(saveChannelTitles(*s, titles));
    }
    auto s = createFileSettingsStore(dir.path());
    // Starting from the defaults shows a dropped title, such as the empty one at index 5 coming
    // back as "CH6".
    ChannelTitles back = defaultChannelTitles();
    ASSERT_TRUE(loadChannelTitles(*s, back));
    for (std::size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(back[i], titles[i]) << i;
}

TEST(ChannelTitles, UnusableLocationChangesNothing)
{
    QTemporaryDir dir;
    // A plain file where the store wants a folder, so opening it cannot succeed.
    const QString blocker = dir.filePath("not-a-folder");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    auto s = createFileSettingsStore(blocker);
    ChannelTitles t = defaultChannelTitles();
    t[2] = "kept";
    EXPECT_FALSE(loadChannelTitles(*s, t));
    EXPECT_EQ(t[2], "kept");
    EXPECT_FALSE(saveChannelTitles(*s, t));
    // The failed save must not have written anything into the blocking file.
    EXPECT_EQ(QFileInfo(blocker).size(), 0);
}

// The main window's load and save at start and exit must leave the titles alone, and the titles'
// load must not disturb the other values.
TEST(ChannelTitles, LiveBesideTheMainSettings)
{
    QTemporaryDir dir;
    auto s = createFileSettingsStore(dir.path());
    LoadedSettings first;
    ASSERT_TRUE(loadSettings(*s, first));
    ChannelTitles t = defaultChannelTitles();
    t[6] = QStringLiteral("转速");
    ASSERT_TRUE(saveChannelTitles(*s, t));
    SettingsToSave out;
    out.baudIndex = 3;
    // 0x3FF sets the low ten bits, one per channel.
    out.channelMask = 0x3FF;
    saveSettings(*s, out);

    LoadedSettings second;
    ASSERT_TRUE(loadSettings(*s, second));
    // Two loads, the first on an empty folder, give a launch count of 2.0; the titles' save in
    // between must not reset it.
    EXPECT_EQ(second.launchCount, 2.0);
    EXPECT_EQ(second.baudIndex, 3);
    EXPECT_EQ(second.channelMask, 0x3FFu);
    ChannelTitles back = defaultChannelTitles();
    ASSERT_TRUE(loadChannelTitles(*s, back));
    EXPECT_EQ(back, t);
}
