/*
 * Lists the serial ports a user can pick on Linux and identifies USB adapters. ports() puts the
 * links in the user's virtual-port folder first, in name order, keeping only the user's own
 * character devices. It then adds Qt's system ports, drops ttyS entries that have no UART, and
 * sorts only that system part by stem and then number. usbIdentityFromSysfs resolves a port to its
 * tty name and walks up the sysfs tree from the tty's device until a directory holds idVendor and
 * idProduct.
 */
#include "PortDiscovery.h"

#include "app/RuntimeDir.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStandardPaths>

#include <algorithm>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace wmx {

namespace {
// The kernel creates ttyS0..3 whether or not a UART is behind them; list only real ones.
bool hasHardware(const QString& path)
{
    // Only ttyS names are probed; every other name counts as present.
    if (!QFileInfo(path).fileName().startsWith(QLatin1String("ttyS")))
        return true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != EIO && errno != ENXIO && errno != ENODEV;  // busy or forbidden: it exists
    serial_struct ss{};
    // A failing ioctl counts as real; only a UART reporting PORT_UNKNOWN is dropped.
    const bool real = ioctl(fd, TIOCGSERIAL, &ss) != 0 || ss.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
}
}  // namespace

std::optional<DeviceIdentity> usbIdentityFromSysfs(const QString& path, const QString& sysRoot)
{
    // Links are followed, so an entry in the virtual-port folder resolves to its terminal device;
    // the result is empty when the path does not exist.
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return std::nullopt;
    const QString name = QFileInfo(device).fileName();
    // The name becomes one path component under class/tty, so a name that could lead elsewhere is
    // refused.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString root = QFileInfo(sysRoot).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    // class/tty/<name>/device is a link; its canonical path is the starting directory of the walk.
    QString dir = QFileInfo(root + QStringLiteral("/class/tty/") + name + QStringLiteral("/device")).canonicalFilePath();
    auto read = [](const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        // At most 256 bytes are read; trimmed() removes the trailing newline of a sysfs attribute.
        return QString::fromUtf8(f.read(256)).trimmed();
    };
    // the interface, then the USB device holding it; a few levels cover every serial driver
    for (int level = 0; level < 6 && !dir.isEmpty() && dir.startsWith(root + QLatin1Char('/')); ++level) {
        const QString vendor = read(dir + QStringLiteral("/idVendor"));
        const QString product = read(dir + QStringLiteral("/idProduct"));
        if (!vendor.isEmpty() && !product.isEmpty())
            return DeviceIdentity{vendor, product, read(dir + QStringLiteral("/serial"))};
        dir = QFileInfo(dir).path();
    }
    return std::nullopt;
}

QString virtualPortDirectory()
{
    return privateRuntimeSubdirectory(QStringLiteral("wavemonix/ports"));
}

std::vector<PortEntry> SystemPortLister::ports() const
{
    std::vector<PortEntry> out;
    const QString folder = virtualPortDirectory();
    // QDir::System brings in device files and links that QDir::Files alone would skip; name order
    // keeps the virtual ports alphabetical.
    const QFileInfoList links = folder.isEmpty() ? QFileInfoList{}
                                                 : QDir(folder).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                                                              QDir::Name);
    for (const QFileInfo& fi : links) {
        // dangling (its publisher has gone), someone else's, or not a serial device: not a port
        if (!fi.exists() || !isOwnCharacterDevice(fi.absoluteFilePath()))
            continue;
        out.push_back({fi.fileName(), fi.absoluteFilePath()});
    }
    // The virtual ports keep their place and order; only the entries after this index are sorted.
    const std::size_t firstSystem = out.size();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (hasHardware(info.systemLocation()))
            out.push_back({info.portName(), info.systemLocation()});
    std::sort(out.begin() + std::ptrdiff_t(firstSystem), out.end(), [](const PortEntry& a, const PortEntry& b) {
        // ttyUSB10 after ttyUSB9: compare the stem, then the number
        auto split = [](const QString& s) {
            int i = int(s.size());
            while (i > 0 && s[i - 1].isDigit())
                --i;
            // For example, ttyUSB10 splits to (ttyUSB, 10) and ttyUSB9 to (ttyUSB, 9), so 9 comes
            // first; a name without digits gets the number 0.
            return std::make_pair(s.left(i), s.mid(i).toLongLong());
        };
        return split(a.name) < split(b.name);
    });
    return out;
}

}  // namespace wmx
