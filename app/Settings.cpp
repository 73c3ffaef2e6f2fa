/*
 * Maps the stored settings to and from the windows' structs through a SettingsStore, opening the
 * store at the start of each call and closing it at the end. Loading reads each value, writes the
 * default of any missing one and range-checks what it finds. Saving writes the current choices
 * back. Channel titles and per-port line formats have their own load and save pairs on the same
 * store.
 */
#include "Settings.h"

#include "display/LiveModel.h"

#include <algorithm>

namespace wmx {

using namespace settings;

bool loadSettings(SettingsStore& s, LoadedSettings& out)
{
    if (!s.open())
        return false;
    // Returns the stored value. When it is missing, it writes the default and returns nullopt, so
    // the caller's else branch or the struct's initial value applies.
    auto intOr = [&s](const QString& name, std::uint32_t def) -> std::optional<std::uint32_t> {
        if (auto v = s.readInt(name))
            return v;
        s.writeInt(name, def);
        return std::nullopt;
    };

    // A stored 3 gives "COM3". A missing number gives "COMx" while 1 is written. A stored name
    // then replaces either.
    if (auto n = intOr(kPortNumber, 1))
        out.portName = QStringLiteral("COM%1").arg(*n);
    else
        out.portName = QStringLiteral("COMx");
    if (auto name = s.readString(kPortName))
        out.portName = *name;

    // A stored 9 lies outside 0..7 and gives -1; a missing one leaves the struct's 6.
    if (auto i = intOr(kBaudIndex, 6))
        out.baudIndex = *i <= 7 ? int(*i) : -1;

    if (auto c = s.readFloat(kLaunchCount)) {
        // A stored 4.0 becomes 5.0 and is written back at once.
        out.launchCount = *c + 1.0;
        s.writeFloat(kLaunchCount, out.launchCount);
    } else {
        out.launchCount = 1.0;
        s.writeFloat(kLaunchCount, 1.0);
    }

    if (auto f = intOr(kFeedStatus, 0))
        out.feedStatus = *f;

    if (auto m = intOr(kHorizontalMode, 0))
        out.horizontalMode = *m <= 2 ? int(*m) : -1;
    else
        out.horizontalMode = 0;

    if (auto p = intOr(kPointsPerPage, 100))
        out.pointsPerPage = *p <= 1000 && isValidPointsPerPage(int(*p)) ? int(*p) : 0;
    else
        out.pointsPerPage = 100;

    if (auto b = intOr(kBluetooth, 0))
        out.bluetooth = *b == 1;
    else
        out.bluetooth = false;

    // Only the low 16 bits are kept: a stored 0x10007 gives 7.
    if (auto m = intOr(kChannelMask, 7))
        out.channelMask = *m & 0xFFFFu;
    else
        out.channelMask = 7;

    // not one of the designed values: read when present, never written as a default
    if (auto a = s.readInt(kAutoReconnect))
        out.autoReconnect = *a == 1;

    s.close();
    return true;
}

void saveSettings(SettingsStore& s, const SettingsToSave& in)
{
    if (!s.open())
        return;
    s.writeInt(kBaudIndex, std::uint32_t(in.baudIndex));
    // The number after the first three characters, as a COM name has; other names are kept whole.
    bool isNumber = false;
    const QString rest = in.portEntry.mid(3);
    const uint n = rest.toUInt(&isNumber, 10);
    const bool digitsOnly = isNumber && !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [](QChar c) {
        return c.isDigit();
    });
    // "COM12" stores 12 and drops any stored name. "USB3" stores 3 and also keeps the whole name.
    // "/dev/ttyUSB0" keeps only the name. An empty entry writes neither.
    if (digitsOnly)
        s.writeInt(kPortNumber, n);
    if (in.portEntry.startsWith(QLatin1String("COM")) && digitsOnly)
        s.remove(kPortName);
    else if (!in.portEntry.isEmpty() && in.portEntry != QStringLiteral("无可用端口!"))
        s.writeString(kPortName, in.portEntry);
    s.writeInt(kFeedStatus, in.feedStatus);
    s.writeInt(kBluetooth, in.bluetooth ? 1 : 0);
    s.writeInt(kHorizontalMode, std::uint32_t(in.horizontalMode));
    // Zero leaves whatever points-per-page value was stored before.
    if (in.pointsPerPage)
        s.writeInt(kPointsPerPage, std::uint32_t(in.pointsPerPage));
    s.writeInt(kChannelMask, in.channelMask);
    s.writeInt(kAutoReconnect, in.autoReconnect ? 1 : 0);
    s.close();
}

ChannelTitles defaultChannelTitles()
{
    ChannelTitles t;
    for (int n = 1; n <= kChannelTitleCount; ++n)
        t[std::size_t(n - 1)] = QStringLiteral("CH%1").arg(n);
    return t;
}

bool loadChannelTitles(SettingsStore& s, ChannelTitles& titles, std::array<bool, kChannelTitleCount>* found)
{
    if (!s.open())
        return false;
    for (int n = 1; n <= kChannelTitleCount; ++n) {
        // The titles passed in serve as the values written for entries that are missing.
        QString& t = titles[std::size_t(n - 1)];
        const auto stored = s.readString(channelTitle(n));
        if (stored)
            t = *stored;
        else
            s.writeString(channelTitle(n), t);
        if (found)
            (*found)[std::size_t(n - 1)] = stored.has_value();
    }
    s.close();
    return true;
}

bool saveChannelTitles(SettingsStore& s, const ChannelTitles& titles)
{
    if (!s.open())
        return false;
    for (int n = 1; n <= kChannelTitleCount; ++n)
        s.writeString(channelTitle(n), titles[std::size_t(n - 1)]);
    return s.close();
}

QString lineFormatSetting(const QString& portName)
{
    return QStringLiteral("LineFormat-") + portName;
}

std::optional<int> loadLineFormat(SettingsStore& s, const QString& portName)
{
    if (!s.open())
        return std::nullopt;
    const std::optional<std::uint32_t> v = s.readInt(lineFormatSetting(portName));
    s.close();
    // Read under "LineFormat-<port>". A stored 5 is outside 0..2 and reads as nullopt, like a
    // missing one.
    if (v && *v <= 2)
        return int(*v);
    return std::nullopt;
}

bool saveLineFormat(SettingsStore& s, const QString& portName, int format)
{
    if (!s.open())
        return false;
    s.writeInt(lineFormatSetting(portName), std::uint32_t(format));
    return s.close();
}

}  // namespace wmx
