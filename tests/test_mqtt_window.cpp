// The window's side of MQTT against a real broker: a topic typed into the port list streams into
// the chart, and the link submenu publishes what the window decodes, with the settings kept
// (never the password) and the publisher's figures in the link health.
#include "FakePlatform.h"
#include "FrameBytes.h"
#include "MqttBroker.h"
#include "acquisition/LinkTools.h"
#include "acquisition/MqttPort.h"
#include "acquisition/MqttTools.h"
#include "app/Main.h"
#include "app/SettingsStore.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <mutex>

using namespace wmx;
using namespace wmx::test;

namespace {

struct Rig : TestWindow {
    // One fake serial entry whose path is no real device; Scan_Prt then fills the port combo from
    // it.
    Rig() : TestWindow(0x7) { tp.ports.list = {{"ttyUSB0", "/dev/null-not-a-port"}}; form->ports().Scan_Prt(); }
    PortPanel& panel() { return form->ports(); }
    QComboBox* list() { return panel().Chose_COM_Port_BOX; }
    // findChild returns nullptr when the form has no MqttTools among its children.
    MqttTools* mqtt() { return form->findChild<MqttTools*>(); }
};

}  // namespace

TEST(MqttWindowTest, TopicTypedIntoThePortListStreamsIntoTheChart)
{
    if (!MqttBroker::available())
        GTEST_SKIP() << "no broker";
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    // Source security is global, so it is cleared in case an earlier test left credentials set.
    setMqttSourceSecurity({});
    Rig r;
    // The last entry of the list is the editable one where an address can be typed.
    r.list()->setCurrentIndex(r.list()->count() - 1);
    ASSERT_TRUE(r.list()->isEditable());
    r.list()->setEditText(broker.url("bench/a"));
    // Emitting returnPressed directly acts as if Enter were pressed in the edit, which opens the
    // typed address.
    r.list()->lineEdit()->returnPressed();
    ASSERT_TRUE(r.state.portOpen) << r.tp.messages.shown.join(";").toStdString();
    EXPECT_FALSE(r.panel().Baud_ComboBox->isEnabled()) << "a broker has no baud rate";
    // The status label's text starts with a space, so the match includes it.
    ASSERT_TRUE(waitUntil([&] { return r.panel().Port_Status_Label->text() == " 已连接"; }))
        << r.panel().Port_Status_Label->text().toStdString();

    Pipeline pp;
    MqttPublisher pub(pp);
    MqttPublishSettings s;
    ASSERT_EQ(parseMqttAddress(broker.url(), s.broker, false), QString());
    s.topic = "bench/a";
    s.qos = 1;
    ASSERT_EQ(pub.start(s), QString());
    for (int i = 0; i < 3000; ++i) {
        const float v[3] = {float(i), 1, 2};
        pub.takeFrame(v, 3);
    }
    // 2999 because the 3000th frame is settled only when the port closes.
    ASSERT_TRUE(waitUntil([&] { return r.state.live.frameCount() >= 2999; }));
    const QString health = r.form->links().healthTextNow();
    // Link health names the broker address together with its topic.
    EXPECT_TRUE(health.contains("MQTT 服务器：" + broker.url("bench/a"))) << health.toStdString();
    r.panel().Open_Port_ButtonClick();  // closing settles the last frame
    // Exactly 3000 after closing: nothing was lost or decoded twice.
    EXPECT_EQ(r.state.live.frameCount(), 3000);
    const Trace& ch1 = r.state.live.traces()[0];
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(ch1.at(std::size_t(i)), float(i));

    // a bad address is said as the port list says it
    r.list()->setCurrentIndex(r.list()->count() - 1);
    // No topic: the open is refused, and the last message shown carries the same reason
    // parseMqttAddress gives.
    r.list()->setEditText("mqtt://127.0.0.1:1883");
    r.panel().Open_Port_ButtonClick();
    EXPECT_FALSE(r.state.portOpen);
    EXPECT_TRUE(r.tp.messages.shown.last().contains("缺少主题")) << r.tp.messages.shown.last().toStdString();
}

TEST(MqttWindowTest, PublishesWhatTheWindowDecodesAndKeepsSettingsWithoutThePassword)
{
    if (!MqttBroker::available())
        GTEST_SKIP() << "no broker";
    MqttBroker broker;
    ASSERT_TRUE(broker.addPasswordFile("scope", "right horse"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    QTemporaryDir config;
    // The settings are written to files under a temporary directory, so the test can search them
    // afterwards.
    std::unique_ptr<SettingsStore> store = createFileSettingsStore(config.path());
    Rig r;
    r.tp.platform.settings = store.get();
    // built again with the settings in place, as the program builds it
    r.form = std::make_unique<TForm1>(r.state, r.tp.platform);
    MqttTools* tools = r.mqtt();
    ASSERT_NE(tools, nullptr);
    const QList<QAction*> items = r.form->menus().Link_Menu->actions();
    ASSERT_TRUE(items.contains(tools->Publish_Item));
    // Publish_Item sits two places before Console_Item in the link menu.
    EXPECT_EQ(items.indexOf(tools->Publish_Item) + 2, items.indexOf(r.form->links().Console_Item))
        << "beside the terminal";
    // The stop item stays disabled until publishing has started.
    EXPECT_FALSE(tools->Publish_Stop_Item->isEnabled());

    // a subscriber on the other side of the broker
    MqttSecurity right;
    right.user = "scope";
    right.password = "right horse";
    // The subscriber has the right credentials, so only the publisher's password is under test.
    setMqttSourceSecurity(right);
    std::unique_ptr<MqttPort> sub = createMqttPort();
    ASSERT_EQ(sub->open(broker.url("win/out"), LineSettings()), QString());
    ASSERT_TRUE(waitUntil([&] { return sub->counters().connected; }));

    // the wrong password: refused, said, and the items as before
    tools->setDialogAnswer([&](MqttPublishDialog& d) {
        d.Broker_Edit->setText(broker.url());
        d.Topic_Edit->setText("win/out");
        d.Qos_Box->setCurrentIndex(1);
        d.User_Edit->setText("scope");
        d.Password_Edit->setText("wrong one");
        return true;
    });
    tools->Publish_ItemClick();
    // The broker's refusal arrives asynchronously, as a message shown to the user.
    ASSERT_TRUE(waitUntil([&] { return !r.tp.messages.shown.isEmpty(); }));
    EXPECT_TRUE(r.tp.messages.shown.last().contains("服务器拒绝连接")) << r.tp.messages.shown.last().toStdString();
    // After the refusal nothing is publishing, and the menu is back where it started.
    EXPECT_FALSE(tools->publishing());
    EXPECT_TRUE(tools->Publish_Item->isEnabled());

    // the dialog comes back with what was kept, the password empty
    tools->setDialogAnswer([&](MqttPublishDialog& d) {
        EXPECT_EQ(d.Broker_Edit->text(), broker.url());
        EXPECT_EQ(d.Topic_Edit->text(), "win/out");
        EXPECT_EQ(d.Qos_Box->currentIndex(), 1);
        EXPECT_EQ(d.User_Edit->text(), "scope");
        EXPECT_EQ(d.Password_Edit->text(), "");
        d.Password_Edit->setText("right horse");
        return true;
    });
    tools->Publish_ItemClick();
    ASSERT_TRUE(waitUntil([&] { return tools->publisher().counters().link.connected; }));
    EXPECT_TRUE(tools->Publish_Stop_Item->isEnabled());
    r.frames(2001, 3);  // the last one waits for what follows it
    Pipeline got;
    struct Count : FrameConsumer {
        int n = 0;
        void takeFrame(const float*, int) override { ++n; }
    } count;
    got.attach(&count);
    // 2001 frames go in; the window publishes 2000, the last waiting for a successor, and the
    // subscriber's own last frame waits too, hence 1999.
    ASSERT_TRUE(waitUntil([&] {
        got.drain(*sub);
        return count.n >= 1999;
    })) << count.n;
    EXPECT_TRUE(r.form->links().healthTextNow().contains("MQTT 发布：" + broker.url("win/out")))
        << r.form->links().healthTextNow().toStdString();
    // Stopping re-enables the publish item.
    tools->stopPublishing();
    EXPECT_FALSE(tools->publishing());
    EXPECT_TRUE(tools->Publish_Item->isEnabled());

    // nothing kept anywhere holds the password
    QDirIterator it(config.path(), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        EXPECT_FALSE(all.contains("right horse")) << f.fileName().toStdString();
        EXPECT_FALSE(all.contains("wrong one"));
        // Counts files that mention the topic; at least one shows the settings were actually
        // written.
        files += all.contains("win/out");
    }
    EXPECT_GE(files, 1) << "the settings were kept";
    sub->close();
}
