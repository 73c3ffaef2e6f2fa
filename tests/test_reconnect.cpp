// Reopening a device that was unplugged and came back, with a real pseudo-terminal that vanishes
// and returns under the same link name; its identity comes through the port-discovery interface.
#include "FakePlatform.h"
#include "FrameBytes.h"
#include "LinkFixtures.h"
#include "PtyPair.h"
#include "acquisition/LinkTools.h"
#include "acquisition/PortPanel.h"
#include "app/MainMenus.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

const DeviceIdentity kAdapter{"1a86", "7523", "A5027MX1"};

// A window on a port list that says who each device is, a link name for the device, and a device
// that can be unplugged and plugged in again.
struct Rig {
    QTemporaryDir dir;
    QString link;
    IdentifiedPorts ports;
    TestPlatform tp;
    AppState state;
    std::unique_ptr<TForm1> form;
    AnsweredDialogs dialogs;
    RecordedQuestions questions;
    LinkTools* tools = nullptr;
    std::unique_ptr<PtyPair> device;
    Rig()
    {
        link = dir.filePath("ttyRig");
        plug(kAdapter);
        ports.list = {{"ttyRig", link}};
        tp.platform.ports = &ports;
        state.channelMask = 0x3FF;
        form = std::make_unique<TForm1>(state, tp.platform);
        tools = &form->links();
        tools->setDialogs(&dialogs);
        tools->setQuestion(questions.fn());
        form->ports().Scan_Prt();
    }
    PortPanel& panel() { return form->ports(); }
    void plug(const DeviceIdentity& id)
    {
        device = std::make_unique<PtyPair>();
        QFile::remove(link);
        QFile::link(QString::fromStdString(device->path), link);
        ports.ids[link] = id;
    }
    void unplug()
    {
        device->closeMaster();
        QFile::remove(link);
    }
    // the watcher's ticks, as its timer would give them
    void polls(int n)
    {
        for (int i = 0; i < n; ++i) {
            panel().reconnectWatcher().poll();
            QCoreApplication::processEvents();
        }
    }
    bool sends(float v)
    {
        const Bytes f = frame({v, v});
        const std::int32_t before = state.live.frameCount();
        for (int i = 0; i < 3; ++i)
            device->writeAll(f.data(), f.size());
        return waitFor([&] { return state.live.frameCount() >= before + 2; });
    }
    void openAndUnplug()
    {
        panel().Open_Port_ButtonClick();
        ASSERT_TRUE(state.portOpen) << tp.messages.shown.join(";").toStdString();
        ASSERT_TRUE(sends(1));
        unplug();
        ASSERT_TRUE(waitFor([&] { return !state.portOpen; }));
        EXPECT_EQ(tp.messages.shown, QStringList({"端口已断开，已自动关闭。"}));
    }
};

}  // namespace

TEST(Reconnect, SameDeviceBackIsOfferedOnceAndReopened)
{
    Rig r;
    r.openAndUnplug();
    EXPECT_TRUE(r.panel().reconnectWatcher().watching());
    r.polls(20);  // away for a while: nothing said, nothing asked
    EXPECT_EQ(r.tp.messages.shown.size(), 1);
    EXPECT_TRUE(r.questions.asked.isEmpty());

    r.plug(kAdapter);
    r.polls(1);
    EXPECT_EQ(r.questions.asked, QStringList({"设备 ttyRig 已重新连接，是否重新打开端口？"}));
    ASSERT_TRUE(r.state.portOpen);
    EXPECT_EQ(r.panel().Open_Port_Button->text(), "关闭端口");
    EXPECT_TRUE(r.sends(2)) << "the new device's frames arrive";
    EXPECT_FALSE(r.panel().reconnectWatcher().watching());
    r.polls(5);
    EXPECT_EQ(r.questions.asked.size(), 1);
    EXPECT_EQ(r.tp.messages.shown.size(), 1);
}

TEST(Reconnect, DeclinedOfferIsNotRepeated)
{
    Rig r;
    r.openAndUnplug();
    r.polls(2);
    r.questions.answer = false;
    r.plug(kAdapter);
    r.polls(10);
    EXPECT_EQ(r.questions.asked.size(), 1);
    EXPECT_FALSE(r.state.portOpen);
    EXPECT_FALSE(r.panel().reconnectWatcher().watching());
}

TEST(Reconnect, AnotherDeviceUnderTheSameNameIsNotOpened)
{
    struct Case {
        const char* name;
        DeviceIdentity id;
    };
    const Case cases[] = {
        {"another serial number", {"1a86", "7523", "B0000001"}},
        {"another product", {"1a86", "55d4", "A5027MX1"}},
        {"another maker", {"0403", "7523", "A5027MX1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.tools->Auto_Reconnect_Item->setChecked(true);
        r.openAndUnplug();
        r.polls(2);
        r.plug(c.id);
        r.polls(10);
        EXPECT_FALSE(r.state.portOpen);
        EXPECT_TRUE(r.questions.asked.isEmpty());
        EXPECT_EQ(r.tp.messages.shown.size(), 1);
        EXPECT_TRUE(r.panel().reconnectWatcher().watching()) << "the right one may still come";
        // and when the right one does come, it is opened
        r.unplug();
        r.polls(1);
        r.plug(kAdapter);
        r.polls(1);
        EXPECT_TRUE(r.state.portOpen);
        r.panel().closePort();
    }
}

TEST(Reconnect, AutomaticReopenAsksNothingAndKeepsTheRate)
{
    Rig r;
    r.panel().Baud_ComboBox->setCurrentText("256000");
    r.tools->Auto_Reconnect_Item->trigger();
    EXPECT_TRUE(r.panel().autoReconnect());
    r.openAndUnplug();
    r.polls(3);
    r.plug(kAdapter);
    // the watcher's own timer finds it
    ASSERT_TRUE(waitFor([&] { return r.state.portOpen; }, 3000));
    EXPECT_TRUE(r.questions.asked.isEmpty());
    EXPECT_EQ(r.form->comm()->actualBaud(), 256000);
    EXPECT_TRUE(r.sends(3));
    EXPECT_EQ(r.tp.messages.shown.size(), 1);
}

TEST(Reconnect, NoWatchWithoutAnIdentityOrAfterAPlainClose)
{
    {
        Rig r;
        r.ports.ids.clear();  // a device that cannot say who it is (a built-in port, a pty)
        r.openAndUnplug();
        EXPECT_FALSE(r.panel().reconnectWatcher().watching());
    }
    {
        Rig r;
        r.panel().Open_Port_ButtonClick();
        ASSERT_TRUE(r.state.portOpen);
        r.panel().Open_Port_ButtonClick();  // closed by the user
        EXPECT_FALSE(r.panel().reconnectWatcher().watching());
    }
    {
        // the user opened something else meanwhile: the device's return changes nothing
        Rig r;
        r.openAndUnplug();
        PtyPair other;
        r.panel().openPortAt(QString::fromStdString(other.path), 0);
        ASSERT_TRUE(r.state.portOpen);
        EXPECT_FALSE(r.panel().reconnectWatcher().watching());
        r.plug(kAdapter);
        r.polls(3);
        EXPECT_TRUE(r.questions.asked.isEmpty());
    }
}
