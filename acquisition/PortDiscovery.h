#pragma once
// The serial ports a user can pick. On Linux: virtual ports published as symbolic links in
// <runtime dir>/wavemonix/ports/ (the simulator and any socat pair a user links there) come
// first, since someone put them there on purpose; then the system's serial devices.
// The list shows names; opening uses the path.
#include <QString>

#include <optional>
#include <vector>

namespace wmx {

struct PortEntry {
    QString name;
    QString path;
};

// What tells one USB serial device from another: the same adapter plugged in again has the same.
struct DeviceIdentity {
    QString vendor, product, serial;  // USB idVendor, idProduct (hex as the system writes them), serial
    bool operator==(const DeviceIdentity&) const = default;
};

class PortLister {
public:
    virtual ~PortLister() = default;
    virtual std::vector<PortEntry> ports() const = 0;
    // The identity of the device at `path` (links followed); none when it is absent or not a USB
    // device (a built-in port or a pseudo-terminal cannot be told apart from its successor).
    virtual std::optional<DeviceIdentity> identity(const QString& path) const
    {
        (void)path;
        return std::nullopt;
    }
};

// Reads the identity from the system's device information under `sysRoot`: the tty's device in
// class/tty/<name>/device and the USB device above it (idVendor, idProduct, serial).
std::optional<DeviceIdentity> usbIdentityFromSysfs(const QString& path, const QString& sysRoot = QStringLiteral("/sys"));

// Folder for virtual ports in the user's private runtime folder, created when missing;
// empty when there is no safe place for it.
QString virtualPortDirectory();

class SystemPortLister final : public PortLister {
public:
    std::vector<PortEntry> ports() const override;
    std::optional<DeviceIdentity> identity(const QString& path) const override { return usbIdentityFromSysfs(path); }
};

}  // namespace wmx
