#include "PortDiscovery.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStandardPaths>

#include <algorithm>

namespace wmx {

QString virtualPortDirectory()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/wavemonix-") + qEnvironmentVariable("USER", "user");
    return base + QStringLiteral("/wavemonix/ports");
}

std::vector<PortEntry> SystemPortLister::ports() const
{
    std::vector<PortEntry> out;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        out.push_back({info.portName(), info.systemLocation()});
    std::sort(out.begin(), out.end(), [](const PortEntry& a, const PortEntry& b) {
        // ttyUSB10 after ttyUSB9: compare the stem, then the number
        auto split = [](const QString& s) {
            int i = int(s.size());
            while (i > 0 && s[i - 1].isDigit())
                --i;
            return std::make_pair(s.left(i), s.mid(i).toLongLong());
        };
        return split(a.name) < split(b.name);
    });
    QDir dir(virtualPortDirectory());
    const QFileInfoList links = dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : links) {
        if (!fi.exists())  // dangling: its publisher has gone
            continue;
        out.push_back({fi.fileName(), fi.absoluteFilePath()});
    }
    return out;
}

}  // namespace wmx
