/*
 * Checks how the main window's settings behave across starts, using a file-backed store rooted in
 * a temporary folder. A first start writes defaults, and user changes survive a restart.
 * Out-of-range or wrongly typed stored values are replaced, and port choices are kept by number or
 * by name. A start that cannot create the store ends with a message and writes nothing. Start
 * wires a store into a test platform before building TForm1, since the form has read the settings
 * by the time its constructor returns. edit and directly opened stores alter or inspect the file
 * between starts.
 */
#include "FakePlatform.h"
#include "app/Main.h"
#include "app/Settings.h"
#include "display/SevenSegment.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;
namespace S = wmx::settings;

namespace {

// One application start against a settings root. The store must be set on the platform before
// TForm1 is built, or the form would read no settings.
struct Start {
    TestPlatform tp;
    std::unique_ptr<SettingsStore> store;
    AppState state;
    std::unique_ptr<TForm1> form;
    // With no ports the port box shows "无可用端口!", as PortNamesRoundTrip expects.
    Start(const QString& root, std::vector<PortEntry> ports = {})
    {
        store = createFileSettingsStore(root);
        tp.platform.settings = store.get();
        tp.ports.list = std::move(ports);
        form = std::make_unique<TForm1>(state, tp.platform);
    }
    // Tests call this before they check what a later start or a fresh store reads back.
    void close() { form->close(); }
};

// Path of the store's JSON file under root. It is used only to plant a damaged file, and its
// folder names are taken as they stand.
QString keyFile(const QString& root)
{
    return root + "/{BDED78D7-F6DA-6067-1973-1D9C76A2F2BC}/{1EB6E5DE-4129-4F5C-DF26-30F579842184}.json";
}

// Writes one value through a store of its own, so the next Start finds it. "REG_DWORD" writes the
// number as an unsigned integer, and any other type name writes a string; that is how a string can
// sit where an integer belongs.
void edit(const QString& root, const QString& name, const char* type, const QJsonValue& v)
{
    auto s = createFileSettingsStore(root);
    // A failed ASSERT here returns only from edit, not from the calling test.
    ASSERT_TRUE(s->open());
    if (QByteArray(type) == "REG_DWORD")
        s->writeInt(name, std::uint32_t(v.toDouble()));
    else
        s->writeString(name, v.toString());
    s->close();
}

}  // namespace

TEST(Settings, FirstAndSecondStart)
{
    QTemporaryDir dir;
    {
        Start a(dir.path(), {{"ttyUSB0", "/dev/null"}, {"ttyUSB1", "/dev/null"}});
        // launchCount is stored as a float, and the first start counts 1.
        EXPECT_EQ(a.state.launchCount, 1.0);
        EXPECT_EQ(a.state.portName, "COMx");
        EXPECT_EQ(a.form->ports().Chose_COM_Port_BOX->currentIndex(), 0);
        auto s = createFileSettingsStore(dir.path());
        ASSERT_TRUE(s->open());
        // Defaults written on the first start. A channel mask of 7 sets bits 0 to 2, so CH1 to CH3
        // are on.
        EXPECT_EQ(s->readInt(S::kPortNumber), 1u);
        EXPECT_EQ(s->readInt(S::kBaudIndex), 6u);
        EXPECT_EQ(s->readFloat(S::kLaunchCount), 1.0);
        EXPECT_EQ(s->readInt(S::kFeedStatus), 0u);
        EXPECT_EQ(s->readInt(S::kHorizontalMode), 0u);
        EXPECT_EQ(s->readInt(S::kPointsPerPage), 100u);
        EXPECT_EQ(s->readInt(S::kBluetooth), 0u);
        EXPECT_EQ(s->readInt(S::kChannelMask), 7u);
        EXPECT_EQ(s->readInt(S::kAutoReconnect), std::nullopt);  // our own value: no default written
        // what the user changes survives the restart
        a.form->ports().Baud_ComboBox->setCurrentIndex(5);
        a.form->menus().Fixed_Dot_Dis_Item2->trigger();
        a.form->menus().dotsItem(500)->trigger();
        a.form->menus().BLU_Support_Item->trigger();
        // Channel 10 starts off under mask 7. After the restart it is index 9 in the live model
        // and readout 10 in the form.
        a.form->CH_DataClick(10);
        // Finds the auto-reconnect item by its caption.
        for (QAction* item : a.form->menus().Link_Menu->actions())
            if (item->text() == QStringLiteral("自动重连"))
                item->trigger();
        EXPECT_TRUE(a.form->ports().autoReconnect());
        a.close();
    }
    // No ports this time; the restart reads the same folder.
    Start b(dir.path());
    EXPECT_EQ(b.state.launchCount, 2.0);
    EXPECT_EQ(b.form->ports().Baud_ComboBox->currentText(), "115200");
    EXPECT_TRUE(b.form->menus().Fixed_Dot_Dis_Item2->isChecked());
    EXPECT_TRUE(b.form->menus().dotsItem(500)->isChecked());
    EXPECT_EQ(b.state.live.pointsPerPage(), 500);
    EXPECT_TRUE(b.form->menus().BLU_Support_Item->isChecked());
    EXPECT_EQ(b.state.pipeline.decoder().mode(), FrameDecoder::Mode::Bluetooth);
    EXPECT_TRUE(b.state.live.channelOn(9));
    EXPECT_TRUE(b.form->readout(10)->powered());
    EXPECT_TRUE(b.form->ports().autoReconnect());
}

TEST(Settings, OutOfRangeStoredValues)
{
    QTemporaryDir dir;
    // Values no menu or list offers: mode 5, 300 points, mask 0 and baud index 99.
    edit(dir.path(), S::kHorizontalMode, "REG_DWORD", 5);
    edit(dir.path(), S::kPointsPerPage, "REG_DWORD", 300);
    edit(dir.path(), S::kChannelMask, "REG_DWORD", 0);
    edit(dir.path(), S::kBaudIndex, "REG_DWORD", 99);
    {
        Start a(dir.path());
        // Mode 5 falls back to the automatic item, 300 falls back to 100 points, and index 99
        // falls back to index 6, shown as "128000".
        EXPECT_TRUE(a.form->menus().Auto_Dot_Dis_Item->isChecked());
        EXPECT_TRUE(a.form->menus().dotsItem(100)->isChecked());
        EXPECT_EQ(a.form->ports().Baud_ComboBox->currentText(), "128000");
        // A stored mask of 0 is accepted as it is: no channel is on.
        for (int k = 0; k < kChannels; ++k)
            EXPECT_FALSE(a.state.live.channelOn(std::size_t(k)));
        a.close();
    }
    auto s = createFileSettingsStore(dir.path());
    ASSERT_TRUE(s->open());
    // The fallbacks are what the file holds after the close.
    EXPECT_EQ(s->readInt(S::kHorizontalMode), 0u);
    EXPECT_EQ(s->readInt(S::kPointsPerPage), 100u);
    EXPECT_EQ(s->readInt(S::kBaudIndex), 6u);
    s->close();

    // 0x10005 sets bits 0, 2 and 16. Only CH1 and CH3 come on, and the bit beyond the channels has
    // no effect.
    edit(dir.path(), S::kChannelMask, "REG_DWORD", 0x10005);
    Start b(dir.path());
    const std::array<bool, kChannels> expect{true, false, true};
    for (int k = 0; k < kChannels; ++k)
        EXPECT_EQ(b.state.live.channelOn(k), expect[std::size_t(k)]) << k;
}

TEST(Settings, PortNamesRoundTrip)
{
    QTemporaryDir dir;
    const std::vector<PortEntry> ports = {{"COM3", "/dev/null"}, {"COM12", "/dev/null"}, {"ttyUSB1", "/dev/null"}};
    {
        Start a(dir.path(), ports);
        // Index 1 is "COM12". A COMn name is stored as its number only, with no name key.
        a.form->ports().Chose_COM_Port_BOX->setCurrentIndex(1);
        a.close();
        auto s = createFileSettingsStore(dir.path());
        ASSERT_TRUE(s->open());
        EXPECT_EQ(s->readInt(S::kPortNumber), 12u);
        EXPECT_FALSE(s->readString(S::kPortName).has_value());
    }
    {
        Start b(dir.path(), ports);
        EXPECT_EQ(b.state.portName, "COM12");
        EXPECT_EQ(b.form->ports().Chose_COM_Port_BOX->currentText(), "COM12");
        // "ttyUSB1" has no COM number, so the next start must restore it by name.
        b.form->ports().Chose_COM_Port_BOX->setCurrentIndex(2);
        b.close();
    }
    {
        Start c(dir.path(), ports);
        EXPECT_EQ(c.state.portName, "ttyUSB1");
        EXPECT_EQ(c.form->ports().Chose_COM_Port_BOX->currentText(), "ttyUSB1");
        c.close();  // with "无可用端口!" nothing about the port changes
    }
    {
        // With no ports the close leaves the stored port alone, as start e shows.
        Start d(dir.path());
        EXPECT_EQ(d.form->ports().Chose_COM_Port_BOX->currentText(), "无可用端口!");
        d.close();
    }
    Start e(dir.path(), ports);
    EXPECT_EQ(e.state.portName, "ttyUSB1");
}

TEST(Settings, DamagedFileAndWrongTypes)
{
    QTemporaryDir dir;
    // Creates the store's folders and puts text that is not JSON where the file belongs.
    QDir().mkpath(QFileInfo(keyFile(dir.path())).path());
    QFile f(keyFile(dir.path()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ this is not json");
    f.close();
    {
        // The damaged file counts as empty: the start succeeds as a first launch.
        Start a(dir.path());
        EXPECT_FALSE(a.form->startupFailed());
        EXPECT_EQ(a.state.launchCount, 1.0);
    }
    edit(dir.path(), S::kChannelMask, "REG_SZ", "7");  // a string where an integer belongs
    Start b(dir.path());
    EXPECT_EQ(b.state.launchCount, 2.0);
    auto s = createFileSettingsStore(dir.path());
    ASSERT_TRUE(s->open());
    // Reads 7 whether the string was converted or replaced by the default, because both give 7.
    EXPECT_EQ(s->readInt(S::kChannelMask), 7u);
}

TEST(Settings, UnusableLocationEndsStartWithoutWriting)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath("not-a-folder");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The root is a plain file, so no store folder can be created under it.
    Start a(blocker);
    EXPECT_TRUE(a.form->startupFailed());
    EXPECT_EQ(a.tp.messages.shown,
              QStringList({"Wavemonix 因无法建立必要的配置信息而无法正常启动！\r\n请尝试以管理员身份运行Wavemonix"}));
    a.close();
    // The blocker is still an empty file, so nothing was written over it.
    EXPECT_EQ(QFileInfo(blocker).size(), 0);
    EXPECT_TRUE(QFileInfo(blocker).isFile());
}
