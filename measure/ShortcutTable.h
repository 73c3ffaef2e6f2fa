#pragma once
// The keyboard shortcuts as data: the "查看快捷键" entries (caption and the key each gates) and
// the key table tried on every key release. The main window maps each command onto its handler.
#include <QString>

#include <array>

namespace wmx {

enum class ShortcutCommand {
    None,
    Channel,  // the channel is in ShortcutMatch::channel
    FullScreen,
    Help,
    AllChannels,
    Readouts,
    Grid,
    ClearChart,
    QuickSave,
    QuickCapture,
    Pause,
    DataInfo,
    AutoDots,
    FixedDotsMove,
    FixedDotsRefresh,
    VerticalMeasure,
    HorizontalMeasure,
    Crosshair,
    SaveAs,
    Load,
    ZoomIn,
    ZoomOut,
    UndoZoom,
    OnTop,
};

// One switchable entry of the submenu, in menu order.
struct ShortcutEntry {
    const char* name;  // SK_Full_Screen ...
    const char* caption;
    ShortcutCommand command;
};

constexpr int kShortcutEntries = 22;
const std::array<ShortcutEntry, kShortcutEntries>& shortcutEntries();
extern const char* const kDisableAllCaption;  // "            屏蔽所有快捷键"
extern const char* const kCloseReminderCaption;  // N22, "退出                        Alt+F4"

// A released key, as the toolkit reports it.
struct KeyRelease {
    int key = 0;         // Qt::Key
    bool alt = false;
    bool keypad = false;  // from the numeric keypad
};

struct ShortcutMatch {
    ShortcutCommand command = ShortcutCommand::None;
    int channel = 0;  // 1 ... 10 for ShortcutCommand::Channel
    int entry = -1;   // index into shortcutEntries() of the gate; -1: no gate (digit keys)
};

// The first row of the key table that matches; command None when nothing does. Only the Alt rows
// look at a modifier; digits from the numeric keypad match nothing.
ShortcutMatch matchShortcut(const KeyRelease& k);

}  // namespace wmx
