// The window's side of the network sources, over real sockets on 127.0.0.1: an address typed into
// the port list, the baud list off for it, the peer in the status bar and the link health, a
// refusal said like a port that cannot be opened, and a dropped connection reconnected.
#include "FakePlatform.h"
#include "FrameBytes.h"
#include "acquisition/LinkTools.h"
#include "app/Main.h"
#include "app/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace wmx;
using namespace wmx::test;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

QByteArray frames(int from, int to)
{
    Bytes b;
    for (int i = from; i < to; ++i)
        b += frame({float(i), 1.0f, 2.0f});
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

quint16 freePort()
{
    QTcpServer s;
    EXPECT_TRUE(s.listen(QHostAddress::LocalHost, 0));
    return s.serverPort();
}

struct Rig : TestWindow {
    Rig() : TestWindow(0x7) { tp.ports.list = {{"ttyUSB0", "/dev/null-not-a-port"}}; form->ports().Scan_Prt(); }
    PortPanel& panel() { return form->ports(); }
    QComboBox* list() { return panel().Chose_COM_Port_BOX; }
    QString status() { return panel().Port_Status_Label->text(); }
    // CH1 holds the frame numbers: all of them once, in order
    bool framesInOrder(int n)
    {
        const Trace& ch1 = state.live.traces()[0];
        if (state.live.frameCount() != n || ch1.size() != std::size_t(n))
            return false;
        for (int i = 0; i < n; ++i)
            if (ch1.at(std::size_t(i)) != float(i))
                return false;
        return true;
    }
    void send(QTcpSocket& s, const QByteArray& b)
    {
        s.write(b);
        while (s.bytesToWrite() > 0)
            ASSERT_TRUE(s.waitForBytesWritten(30000));
    }
};

}  // namespace

TEST(NetWindowTest, TypedServerAddressStreamsIntoTheChartAndANewPeerReplacesTheOld)
{
    Rig r;
    // the list: the serial port, then the entry for typing an address
    ASSERT_EQ(r.list()->count(), 2);
    EXPECT_FALSE(r.list()->isEditable());
    EXPECT_TRUE(r.panel().Baud_ComboBox->isEnabled());
    r.list()->setCurrentIndex(1);
    EXPECT_EQ(r.list()->itemText(1), PortPanel::typeAddressItem());
    ASSERT_TRUE(r.list()->isEditable());
    EXPECT_EQ(r.list()->currentText(), "");
    EXPECT_FALSE(r.panel().Baud_ComboBox->isEnabled()) << "a network address has no baud rate";

    // what is typed must be an address
    r.list()->setEditText("ttyS3");
    r.panel().Open_Port_ButtonClick();
    EXPECT_FALSE(r.state.portOpen);
    ASSERT_FALSE(r.tp.messages.shown.isEmpty());
    EXPECT_TRUE(r.tp.messages.shown.last().startsWith("网络地址无效")) << r.tp.messages.shown.last().toStdString();

    const quint16 port = freePort();
    const QString address = QString("tcp://:%1").arg(port);
    r.list()->setEditText(address);
    r.list()->lineEdit()->returnPressed();  // Enter opens, as the button does
    ASSERT_TRUE(r.state.portOpen) << r.tp.messages.shown.join(";").toStdString();
    EXPECT_FALSE(r.panel().Baud_ComboBox->isEnabled());
    EXPECT_FALSE(r.list()->isEnabled());
    // remembered in the list, selected, and stored as the chosen port
    EXPECT_EQ(r.panel().recentAddresses(), QStringList{address});
    EXPECT_EQ(r.list()->currentText(), address);
    EXPECT_EQ(r.list()->findText(address), 1);

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(first.waitForConnected(30000));
    ASSERT_TRUE(waitFor([&] { return r.status() == " 已连接"; })) << r.status().toStdString();
    EXPECT_TRUE(r.panel().Port_Status_Label->toolTip().startsWith("已连接 127.0.0.1:"));
    r.send(first, frames(0, 3000));
    const quint16 firstPort = first.localPort();  // forgotten once the socket is closed

    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(second.waitForConnected(30000));
    ASSERT_TRUE(waitFor([&] { return r.status() == " 新连接已接替"; })) << r.status().toStdString();
    const QString note = r.panel().Port_Status_Label->toolTip();
    EXPECT_TRUE(note.contains(QString("新连接 127.0.0.1:%1 取代了 127.0.0.1:%2").arg(second.localPort()).arg(firstPort)))
        << note.toStdString();
    r.send(second, frames(3000, 6000));
    ASSERT_TRUE(waitFor([&] { return r.state.live.frameCount() >= 5999; }));
    const QString health = r.form->links().healthTextNow();
    EXPECT_TRUE(health.contains(QString("对端：127.0.0.1:%1").arg(second.localPort()))) << health.toStdString();

    r.panel().Open_Port_ButtonClick();  // closing settles the last frame
    EXPECT_FALSE(r.state.portOpen);
    EXPECT_TRUE(r.framesInOrder(6000)) << r.state.live.frameCount();
    EXPECT_EQ(r.tp.messages.shown.size(), 1) << "nothing but the bad address was a message";

    // back to the serial port: a plain list again, and the baud rate applies
    r.list()->setCurrentIndex(0);
    EXPECT_FALSE(r.list()->isEditable());
    EXPECT_TRUE(r.panel().Baud_ComboBox->isEnabled());
}

TEST(NetWindowTest, RefusedAddressSaysTheSystemsReasonAndIsNotRetried)
{
    Rig r;
    r.form->links().Auto_Reconnect_Item->setChecked(true);
    const QString address = QString("tcp://127.0.0.1:%1").arg(freePort());
    r.panel().openPortAt(address, 0);
    // refused at once here; a slower refusal arrives from the reader and says the same
    ASSERT_TRUE(waitFor([&] { return !r.tp.messages.shown.isEmpty(); }));
    const QString text = r.tp.messages.shown.last();
    EXPECT_TRUE(text.startsWith("无法连接 " + address)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(ECONNREFUSED)))) << text.toStdString();
    EXPECT_FALSE(r.state.portOpen);
    EXPECT_EQ(r.panel().reconnectWaitSeconds(), -1) << "it never connected: nothing to reconnect";
}

TEST(NetWindowTest, DroppedConnectionIsReconnectedWithGrowingWaitsAndSaysSo)
{
    Rig r;
    r.form->links().Auto_Reconnect_Item->setChecked(true);
    QTcpServer device;
    ASSERT_TRUE(device.listen(QHostAddress::LocalHost, 0));
    const quint16 port = device.serverPort();
    r.panel().openPortAt(QString("tcp://127.0.0.1:%1").arg(port), 0);
    ASSERT_TRUE(r.state.portOpen) << r.tp.messages.shown.join(";").toStdString();
    ASSERT_TRUE(waitFor([&] { return device.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(device.nextPendingConnection());
    r.send(*peer, frames(0, 1000));
    ASSERT_TRUE(waitFor([&] { return r.state.live.frameCount() >= 999; }));

    // the device drops the connection: no message box, the status bar says when it tries again
    peer->abort();
    ASSERT_TRUE(waitFor([&] { return r.panel().reconnectWaitSeconds() == 1; }));
    EXPECT_FALSE(r.state.portOpen);
    EXPECT_EQ(r.status(), " 1 秒后重连");
    EXPECT_TRUE(r.panel().Port_Status_Label->toolTip().contains("连接已断开")) << r.panel().Port_Status_Label->toolTip().toStdString();
    EXPECT_TRUE(r.tp.messages.shown.isEmpty()) << r.tp.messages.shown.join(";").toStdString();
    EXPECT_TRUE(r.framesInOrder(1000)) << "the stream's end settles its last frame";

    // back after a second; the stream goes on
    ASSERT_TRUE(waitFor([&] { return device.hasPendingConnections(); }));
    peer.reset(device.nextPendingConnection());
    ASSERT_TRUE(waitFor([&] { return r.status() == " 已连接"; })) << r.status().toStdString();
    EXPECT_TRUE(r.state.portOpen);
    r.send(*peer, frames(1000, 2000));
    ASSERT_TRUE(waitFor([&] { return r.state.live.frameCount() >= 1999; }));

    // gone for good: each refused attempt waits longer (1 s, then 2 s ...)
    device.close();
    peer->abort();
    ASSERT_TRUE(waitFor([&] { return r.panel().reconnectWaitSeconds() == 1; }));
    ASSERT_TRUE(waitFor([&] { return r.panel().reconnectWaitSeconds() == 2; }));
    EXPECT_EQ(r.status(), " 2 秒后重连");
    EXPECT_TRUE(r.panel().Port_Status_Label->toolTip().contains(QString::fromLocal8Bit(std::strerror(ECONNREFUSED))));
    EXPECT_TRUE(r.tp.messages.shown.isEmpty());

    // unchecking "自动重连" ends the waiting
    r.form->links().Auto_Reconnect_Item->setChecked(false);
    EXPECT_EQ(r.panel().reconnectWaitSeconds(), -1);
    EXPECT_EQ(r.status(), " 端口未开启");
    EXPECT_TRUE(r.framesInOrder(2000));
}

TEST(NetWindowTest, TheAddressChosenLastIsThereAtTheNextStart)
{
    QTemporaryDir dir;
    const std::vector<PortEntry> ports = {{"COM3", "/dev/null"}, {"ttyUSB1", "/dev/null"}};
    auto start = [&](TestPlatform& tp, AppState& state, std::unique_ptr<SettingsStore>& store) {
        store = createFileSettingsStore(dir.path());
        tp.platform.settings = store.get();
        tp.ports.list = ports;
        return std::make_unique<TForm1>(state, tp.platform);
    };
    {
        TestPlatform tp;
        AppState state;
        std::unique_ptr<SettingsStore> store;
        auto form = start(tp, state, store);
        QComboBox* list = form->ports().Chose_COM_Port_BOX;
        list->setCurrentIndex(list->count() - 1);
        list->setEditText("udp://:5005");
        form->close();
    }
    TestPlatform tp;
    AppState state;
    std::unique_ptr<SettingsStore> store;
    auto form = start(tp, state, store);
    QComboBox* list = form->ports().Chose_COM_Port_BOX;
    EXPECT_EQ(list->currentText(), "udp://:5005");
    EXPECT_TRUE(list->isEditable());
    EXPECT_FALSE(form->ports().Baud_ComboBox->isEnabled());
    EXPECT_EQ(list->count(), 4) << "the two ports, the address, the entry for typing one";
    form->close();
}
