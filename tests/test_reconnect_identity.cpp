// Device identity read from the system's device information, on a device tree laid out like the
// kernel's (class/tty/<name>/device leading into the USB device that holds the port).
#include "acquisition/PortDiscovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wmx;

namespace {

void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

}  // namespace

TEST(DeviceIdentity, ReadFromTheDeviceTree)
{
    QTemporaryDir t;
    const QString sys = t.filePath("sys"), dev = t.filePath("dev");
    QDir().mkpath(sys + "/class/tty");
    QDir().mkpath(dev);
    // usb-serial adapter: tty -> interface -> USB device with a serial number
    const QString usb1 = sys + "/devices/pci0000:00/usb1/1-1";
    write(usb1 + "/idVendor", "1a86\n");
    write(usb1 + "/idProduct", "7523\n");
    write(usb1 + "/serial", "A5027MX1\n");
    QDir().mkpath(usb1 + "/1-1:1.0/ttyUSB0");
    // CDC-ACM device without a serial number: tty's device is the interface itself
    const QString usb2 = sys + "/devices/pci0000:00/usb1/1-2";
    write(usb2 + "/idVendor", "2341\n");
    write(usb2 + "/idProduct", "0043\n");
    QDir().mkpath(usb2 + "/1-2:1.0");
    // a built-in UART: no USB device above it
    QDir().mkpath(sys + "/devices/platform/serial8250/tty/ttyS0");
    struct Node {
        const char* name;
        QString device;
    };
    for (const Node& n : {Node{"ttyUSB0", usb1 + "/1-1:1.0/ttyUSB0"}, Node{"ttyACM0", usb2 + "/1-2:1.0"},
                          Node{"ttyS0", sys + "/devices/platform/serial8250/tty/ttyS0"}}) {
        QDir().mkpath(sys + "/class/tty/" + n.name);
        ASSERT_TRUE(QFile::link(n.device, sys + "/class/tty/" + n.name + "/device"));
        write(dev + "/" + n.name, "");
    }
    ASSERT_TRUE(QFile::link(dev + "/ttyUSB0", t.filePath("myRig")));

    struct Case {
        QString path;
        std::optional<DeviceIdentity> want;
    };
    const Case cases[] = {
        {dev + "/ttyUSB0", DeviceIdentity{"1a86", "7523", "A5027MX1"}},
        {t.filePath("myRig"), DeviceIdentity{"1a86", "7523", "A5027MX1"}},  // a link name reads its device
        {dev + "/ttyACM0", DeviceIdentity{"2341", "0043", ""}},
        {dev + "/ttyS0", std::nullopt},
        {dev + "/ttyUSB9", std::nullopt},  // gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto got = usbIdentityFromSysfs(c.path, sys);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.want);
        }
    }
    EXPECT_FALSE(usbIdentityFromSysfs(dev + "/ttyUSB0", t.filePath("nosys")).has_value());
}
