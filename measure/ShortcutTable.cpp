/*
 * Holds the gated shortcut entries in menu order and turns one released key into a command. Digit
 * keys of the main row pick a channel and have no entry to gate them. Every other match also
 * returns the index of the entry that gates its command, found by searching the entry table. The
 * key table is tried in order, and the first row whose key matches, with Alt held where the row
 * asks for it, wins.
 */
#include "measure/ShortcutTable.h"

#include <Qt>

namespace wmx {

const char* const kDisableAllCaption = "            屏蔽所有快捷键";
const char* const kCloseReminderCaption = "退出                        Alt+F4";

const std::array<ShortcutEntry, kShortcutEntries>& shortcutEntries()
{
    using C = ShortcutCommand;
    // The table is built once on the first call and kept for the life of the program. Each of the
    // 22 commands other than None and Channel appears exactly once.
    static const std::array<ShortcutEntry, kShortcutEntries> entries = {{
        {"SK_Full_Screen", "全屏显示                   Alt+Enter", C::FullScreen},
        {"SK_Help", "帮助与支持                F1", C::Help},
        {"SK_Ds_OR_En_All_CH", "开启\\关闭所有通道   F2", C::AllChannels},
        {"SK_Ds_OR_En_All_Dig", "隐藏\\显示数码管       F3", C::Readouts},
        {"SK_En_OR_Ds_Grid", "隐藏\\显示网格线       F4", C::Grid},
        {"SK_Clear_Chart", "清空图表                    F5", C::ClearChart},
        {"SK_Fast_Save", "快速保存数据            F11", C::QuickSave},
        {"SK_Fast_Screen_Capture", "快速截图                    F12", C::QuickCapture},
        {"SK_En_OR_Ds_All_CH", "暂停\\开启更新          Alt+P", C::Pause},
        {"SK_Data_Info", "数据信息查看           Alt+D", C::DataInfo},
        {"SK_Auto_Dots_Distance", "自动点距(缩进)        Alt+Q", C::AutoDots},
        {"SK_Fixed_Dots_Distance_Move", "固定间距(平移)        Alt+W", C::FixedDotsMove},
        {"SK_Fixed_Dots_Distance_Refresh", "固定点距(刷新)        Alt+E", C::FixedDotsRefresh},
        {"SK_Check_X_Axis", "纵坐标测量              Alt+Z", C::VerticalMeasure},
        {"SK_Check_Y_Axis", "横坐标测量              Alt+X", C::HorizontalMeasure},
        {"SK_Cross", "十字定标                  Alt+C", C::Crosshair},
        {"SK_Save_As", "数据另存为              Alt+S", C::SaveAs},
        {"SK_Load_Data", "载入数据                  Alt+O", C::Load},
        {"SK_Zoom_In", "放大                          =", C::ZoomIn},
        {"SK_Zoom_Out", "缩小                          -", C::ZoomOut},
        {"SK_Undo_Zoom", "撤销缩放                  BkSp", C::UndoZoom},
        {"SK_On_top", "窗口置顶                  Alt+T", C::OnTop},
    }};
    return entries;
}

namespace {

// This is a linear search over the 22 entries. It returns -1 when the command has no entry, which
// is the case for None and Channel.
int entryOf(ShortcutCommand c)
{
    const auto& e = shortcutEntries();
    for (int i = 0; i < kShortcutEntries; ++i)
        if (e[std::size_t(i)].command == c)
            return i;
    return -1;
}

// Digits of the main keyboard row, also when Shift turned them into their symbols (US layout):
// the key, not the character, is what counts.
int digitOf(int key)
{
    // Qt::Key_0 … Key_9 are consecutive codes, so Key_7 gives 7.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    switch (key) {
    // Shift+1 is reported as Key_Exclam and still selects channel 1.
    case Qt::Key_Exclam: return 1;
    case Qt::Key_At: return 2;
    case Qt::Key_NumberSign: return 3;
    case Qt::Key_Dollar: return 4;
    case Qt::Key_Percent: return 5;
    case Qt::Key_AsciiCircum: return 6;
    case Qt::Key_Ampersand: return 7;
    case Qt::Key_Asterisk: return 8;
    case Qt::Key_ParenLeft: return 9;
    case Qt::Key_ParenRight: return 0;
    default: return -1;
    }
}

struct Row {
    int key;
    bool needsAlt;
    ShortcutCommand command;
};

}  // namespace

ShortcutMatch matchShortcut(const KeyRelease& k)
{
    using C = ShortcutCommand;
    ShortcutMatch m;
    if (const int d = digitOf(k.key); d >= 0) {
        // Keypad digits are left unmatched, so they select no channel.
        if (k.keypad)
            return m;
        m.command = C::Channel;
        // Key 0 is the tenth channel: keys 1 … 9 map to channels 1 … 9, and 0 maps to 10.
        m.channel = d == 0 ? 10 : d;
        return m;
    }
    // Rows without Alt match whether or not Alt is held, so Alt+F5 still clears the chart. Plus
    // and Underscore cover the = and - keys pressed with Shift.
    static const Row rows[] = {
        {Qt::Key_Equal, false, C::ZoomIn},       {Qt::Key_Plus, false, C::ZoomIn},
        {Qt::Key_Minus, false, C::ZoomOut},      {Qt::Key_Underscore, false, C::ZoomOut},
        {Qt::Key_Backspace, false, C::UndoZoom}, {Qt::Key_F1, false, C::Help},
        {Qt::Key_F2, false, C::AllChannels},     {Qt::Key_F3, false, C::Readouts},
        {Qt::Key_F4, false, C::Grid},            {Qt::Key_F5, false, C::ClearChart},
        {Qt::Key_F11, false, C::QuickSave},      {Qt::Key_F12, false, C::QuickCapture},
        {Qt::Key_Return, true, C::FullScreen},   {Qt::Key_Enter, true, C::FullScreen},
        {Qt::Key_P, true, C::Pause},             {Qt::Key_D, true, C::DataInfo},
        {Qt::Key_Q, true, C::AutoDots},          {Qt::Key_W, true, C::FixedDotsMove},
        {Qt::Key_E, true, C::FixedDotsRefresh},  {Qt::Key_Z, true, C::VerticalMeasure},
        {Qt::Key_X, true, C::HorizontalMeasure}, {Qt::Key_C, true, C::Crosshair},
        {Qt::Key_S, true, C::SaveAs},            {Qt::Key_O, true, C::Load},
        {Qt::Key_T, true, C::OnTop},
    };
    // Every command in these rows has an entry, so a match always carries an entry index of 0 or
    // more.
    for (const Row& r : rows)
        if (r.key == k.key && (!r.needsAlt || k.alt)) {
            // the "-" and "=" keys of the keypad are other keys
            if (k.keypad && (r.command == C::ZoomIn || r.command == C::ZoomOut))
                return m;
            m.command = r.command;
            m.entry = entryOf(r.command);
            return m;
        }
    return m;
}

}  // namespace wmx
