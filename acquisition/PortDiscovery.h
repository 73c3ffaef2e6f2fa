#pragma once
// The serial ports a user can pick. On Linux: virtual ports published as symbolic links in
// <runtime dir>/wavemonix/ports/ (the simulator and any socat pair a user links there) come
// first, since someone put them there on purpose; then the system's serial devices.
// The list shows names; opening uses the path.
#include <QString>

#include <vector>

namespace wmx {

struct PortEntry {
    QString name;
    QString path;
};

class PortLister {
public:
    virtual ~PortLister() = default;
    virtual std::vector<PortEntry> ports() const = 0;
};

// Folder for virtual ports in the user's private runtime folder, created when missing;
// empty when there is no safe place for it.
QString virtualPortDirectory();

class SystemPortLister final : public PortLister {
public:
    std::vector<PortEntry> ports() const override;
};

}  // namespace wmx
