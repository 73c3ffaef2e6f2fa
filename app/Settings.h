#pragma once
// The stored settings: names, types, defaults, and the load and save orders.
#include "app/SettingsStore.h"

#include <QString>

#include <array>
#include <optional>

namespace wmx {

namespace settings {
inline const QString kPortNumber = QStringLiteral("7C681356-6064-2C29-B624-94134D591036");
// Linux device names have no number after "COM": the whole name is kept beside the number.
inline const QString kPortName = QStringLiteral("7C681356-6064-2C29-B624-94134D591036-Name");
inline const QString kBaudIndex = QStringLiteral("4673F88E-2FA2-ECF9-A45B-9BA9A319832F");
inline const QString kLaunchCount = QStringLiteral("D3635DD6-74B6-A042-F8FB-AF8226A46CC0");
inline const QString kFeedStatus = QStringLiteral("76E8F4FD-59F6-64AF-3011-99DC6F2626C2");
inline const QString kHorizontalMode = QStringLiteral("44F470EE-F190-C6C3-2369-7A97B3E4986E");
inline const QString kPointsPerPage = QStringLiteral("AD3E801E-BBF5-5E95-8A03-083CD1A112FB");
inline const QString kBluetooth = QStringLiteral("C9282840-080D-795D-5404-E5F069DA3308");
inline const QString kChannelMask = QStringLiteral("D7AC265A-A874-0C7A-29FC-18898A6BBF25");
inline const QString kAutoReconnect = QStringLiteral("AutoReconnect");  // our own: reopen a device that came back
inline QString channelTitle(int channel) { return QStringLiteral("CH%1-Title").arg(channel); }
}  // namespace settings

// Values as the windows apply them after loading, and as they hand them over for saving.
struct LoadedSettings {
    QString portName = QStringLiteral("COMx");
    int baudIndex = 6;            // -1: the stored index is not one of the list's
    double launchCount = 1.0;
    std::uint32_t feedStatus = 0;
    int horizontalMode = 0;       // -1: stored value unknown, the menu stays as it is
    int pointsPerPage = 100;      // 0: stored value unknown, 100 stays
    bool bluetooth = false;
    unsigned channelMask = 7;
    bool autoReconnect = false;
};

struct SettingsToSave {
    int baudIndex = 6;
    QString portEntry;  // the selected entry of the port list
    std::uint32_t feedStatus = 0;
    bool bluetooth = false;
    int horizontalMode = 0;
    int pointsPerPage = 0;  // 0: no points-per-page item checked, nothing stored
    unsigned channelMask = 7;
    bool autoReconnect = false;
};

// Reads every value, writing the default of each missing one, and increments the launch count.
// False when the key can be neither opened nor created (nothing is written then).
bool loadSettings(SettingsStore& store, LoadedSettings& out);
// Silently does nothing when the key cannot be opened.
void saveSettings(SettingsStore& store, const SettingsToSave& in);

// Titles of the ten plots of the channel-independent view, index 0 = CH1.
constexpr int kChannelTitleCount = 10;
using ChannelTitles = std::array<QString, kChannelTitleCount>;
ChannelTitles defaultChannelTitles();  // "CH1" ... "CH10"

// CH1 ... CH10 in order: a stored title replaces the current one, a missing one is written from the
// current one. `found` (optional) tells which were stored. False when the key cannot be opened:
// titles and store are left as they are.
bool loadChannelTitles(SettingsStore& store, ChannelTitles& titles,
                       std::array<bool, kChannelTitleCount>* found = nullptr);
// Writes all ten, changed or not. False when the key cannot be opened or the writes not kept.
bool saveChannelTitles(SettingsStore& store, const ChannelTitles& titles);

// How a port's bytes are read (0 binary frames, 1 text lines, 2 decided from the first bytes):
// one integer per port name, chosen in the link menu.
QString lineFormatSetting(const QString& portName);
// The stored choice, when there is one of the three.
std::optional<int> loadLineFormat(SettingsStore& store, const QString& portName);
bool saveLineFormat(SettingsStore& store, const QString& portName, int format);

}  // namespace wmx
