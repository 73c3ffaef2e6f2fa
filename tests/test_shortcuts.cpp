// Keyboard shortcuts: real key releases sent to the real main window, with the windows around it
// built by the composition root, and the key table on its own.
#include "FakePlatform.h"
#include "SaveLoadFixture.h"
#include "app/WindowSet.h"
#include "display/ChartWidget.h"
#include "display/SevenSegment.h"
#include "measure/Data_Info.h"
#include "measure/ShortcutTable.h"

#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

namespace {

// A test window whose dialogs and screen are fakes set before buildWindows. That lets tests count
// save/open requests and screen captures.
struct Rig {
    ScriptedDialogs dialogs;
    FakeScreen screen;
    TestWindow w;
    Rig()
    {
        w.tp.platform.dialogs = &dialogs;
        w.tp.platform.screen = &screen;
        // Builds the windows around the form, such as the dataInfo window that Alt+D shows.
        buildWindows(*w.form, w.state, w.tp.platform);
    }
    TForm1& f() { return *w.form; }
    // released over a child, as when the chart or a status-bar control has the focus
    void release(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Only releases are sent; the shortcuts act on key release.
        QTest::keyRelease(f().chart(), key, mods);
    }
    // Channels are numbered from 1, as on the readouts.
    bool on(int channel) { return f().readout(channel)->powered(); }
};

}  // namespace

// matchShortcut maps a key, an Alt flag and a keypad flag to a command. It also gives a channel (1
// to 10, 0 for other commands) and the index of the gating shortcutEntries row, or -1.
TEST(ShortcutTable, KeysModifiersAndGates)
{
    using C = ShortcutCommand;
    // gate names the shortcutEntries row whose menu check enables the command. A null gate means
    // no row applies, so entry is -1, as for digits.
    struct Case {
        int key;
        bool alt, keypad;
        C command;
        int channel;
        const char* gate;
    } cases[] = {
        {Qt::Key_1, false, false, C::Channel, 1, nullptr},
        {Qt::Key_0, false, false, C::Channel, 10, nullptr},
        {Qt::Key_3, true, false, C::Channel, 3, nullptr},          // Alt+3 switches CH3 like 3
        {Qt::Key_Exclam, false, false, C::Channel, 1, nullptr},    // Shift+1
        {Qt::Key_5, false, true, C::None, 0, nullptr},             // keypad digits do nothing
        {Qt::Key_Equal, false, false, C::ZoomIn, 0, "SK_Zoom_In"},
        {Qt::Key_Plus, false, false, C::ZoomIn, 0, "SK_Zoom_In"},
        {Qt::Key_Plus, false, true, C::None, 0, nullptr},
        {Qt::Key_Minus, false, false, C::ZoomOut, 0, "SK_Zoom_Out"},
        {Qt::Key_Backspace, false, false, C::UndoZoom, 0, "SK_Undo_Zoom"},
        {Qt::Key_F1, false, false, C::Help, 0, "SK_Help"},
        {Qt::Key_F2, false, false, C::AllChannels, 0, "SK_Ds_OR_En_All_CH"},
        {Qt::Key_F5, true, false, C::ClearChart, 0, "SK_Clear_Chart"},
        {Qt::Key_F11, false, false, C::QuickSave, 0, "SK_Fast_Save"},
        {Qt::Key_F12, false, false, C::QuickCapture, 0, "SK_Fast_Screen_Capture"},
        {Qt::Key_Return, true, false, C::FullScreen, 0, "SK_Full_Screen"},
        {Qt::Key_Return, false, false, C::None, 0, nullptr},
        {Qt::Key_P, true, false, C::Pause, 0, "SK_En_OR_Ds_All_CH"},
        {Qt::Key_P, false, false, C::None, 0, nullptr},
        {Qt::Key_Z, true, false, C::VerticalMeasure, 0, "SK_Check_X_Axis"},
        {Qt::Key_X, true, false, C::HorizontalMeasure, 0, "SK_Check_Y_Axis"},
        {Qt::Key_T, true, false, C::OnTop, 0, "SK_On_top"},
        {Qt::Key_F6, false, false, C::None, 0, nullptr},
    };
    for (const Case& c : cases) {
        const ShortcutMatch m = matchShortcut({c.key, c.alt, c.keypad});
        // The key code in hex names the failing case.
        EXPECT_EQ(m.command, c.command) << std::hex << c.key;
        EXPECT_EQ(m.channel, c.channel) << std::hex << c.key;
        if (c.gate)
            EXPECT_STREQ(shortcutEntries()[std::size_t(m.entry)].name, c.gate) << std::hex << c.key;
        else
            EXPECT_EQ(m.entry, -1) << std::hex << c.key;
    }
}

TEST(Shortcuts, SubmenuAsDesigned)
{
    Rig r;
    QStringList captions;
    for (QAction* a : r.f().menus().N10->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // 25 entries, with separators recorded as "-", so the indexes below match menu positions.
    ASSERT_EQ(captions.size(), 25);
    EXPECT_EQ(captions[0], "            屏蔽所有快捷键");
    EXPECT_EQ(captions[1], "-");
    EXPECT_EQ(captions[2], "全屏显示                   Alt+Enter");
    EXPECT_EQ(captions[4], "开启\\关闭所有通道   F2");
    EXPECT_EQ(captions[20], "放大                          =");
    EXPECT_EQ(captions[24], "退出                        Alt+F4");
    // Every gating item starts checked and enabled, and the master switch starts off.
    for (QAction* a : r.f().menus().SK_Items)
        EXPECT_TRUE(a->isChecked() && a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(r.f().menus().SK_Disable_All->isChecked());
    EXPECT_FALSE(r.f().menus().N22->isEnabled());
}

TEST(Shortcuts, EachKeyRunsItsCommand)
{
    Rig r;
    LiveModel& m = r.w.state.live;
    // channels: digits of the main row, 0 is CH10, Shift does not matter, the keypad does
    EXPECT_TRUE(r.on(1));
    r.release(Qt::Key_1);
    EXPECT_FALSE(r.on(1));
    r.release(Qt::Key_Exclam, Qt::ShiftModifier);
    EXPECT_TRUE(r.on(1));
    // CH10's starting state is not assumed; only its change is checked.
    const bool ch10 = r.on(10);
    r.release(Qt::Key_0);
    EXPECT_NE(r.on(10), ch10);
    // A keypad digit leaves CH2 on.
    r.release(Qt::Key_2, Qt::KeypadModifier);
    EXPECT_TRUE(r.on(2));

    // zoom in, zoom out, undo
    r.w.frames(50);
    r.release(Qt::Key_Equal);
    EXPECT_TRUE(r.f().chart()->zoomed());
    r.release(Qt::Key_Backspace);
    EXPECT_FALSE(r.f().chart()->zoomed());
    // Zooming out also leaves the chart zoomed; Backspace undoes either.
    r.release(Qt::Key_Minus);
    EXPECT_TRUE(r.f().chart()->zoomed());
    r.release(Qt::Key_Backspace);

    // F2 follows AllChannelsOff
    r.release(Qt::Key_F2);
    EXPECT_TRUE(m.allChannelsOff());
    // F2 turns every channel off, and a second F2 turns them all on.
    for (int k = 1; k <= kChannels; ++k)
        EXPECT_FALSE(r.on(k));
    r.release(Qt::Key_F2);
    EXPECT_FALSE(m.allChannelsOff());
    for (int k = 1; k <= kChannels; ++k)
        EXPECT_TRUE(r.on(k));

    // F3 hides the readouts and checks the menu item; F4 toggles the left axis grid.
    r.release(Qt::Key_F3);
    EXPECT_TRUE(m.readoutsHidden());
    EXPECT_TRUE(r.f().menus().Hide_Digital_Num_Item->isChecked());
    r.release(Qt::Key_F3);
    EXPECT_FALSE(m.readoutsHidden());
    r.release(Qt::Key_F4);
    EXPECT_FALSE(m.leftAxis().gridVisible);
    r.release(Qt::Key_F4);
    EXPECT_TRUE(m.leftAxis().gridVisible);

    // F5 and Shift+F5 clear
    EXPECT_GT(m.frameCount(), 0);
    r.release(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_EQ(m.frameCount(), 0);

    // Alt rows need Alt, whatever else is held
    r.release(Qt::Key_P);
    EXPECT_FALSE(m.paused());
    r.release(Qt::Key_P, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m.paused());
    EXPECT_TRUE(r.f().display().Pause_All_Button->isChecked());
    r.release(Qt::Key_P, Qt::AltModifier);
    EXPECT_FALSE(m.paused());

    // Alt+W, Alt+E and Alt+Q pick the three horizontal modes.
    r.release(Qt::Key_W, Qt::AltModifier);
    EXPECT_EQ(m.horizontalMode(), HorizontalMode::Panning);
    r.release(Qt::Key_E, Qt::AltModifier);
    EXPECT_EQ(m.horizontalMode(), HorizontalMode::PageRefresh);
    r.release(Qt::Key_Q, Qt::AltModifier);
    EXPECT_EQ(m.horizontalMode(), HorizontalMode::Automatic);

    r.release(Qt::Key_Z, Qt::AltModifier);  // vertical measuring band
    EXPECT_TRUE(r.f().chart()->band(1).active);
    r.release(Qt::Key_X, Qt::AltModifier);  // horizontal measuring band
    EXPECT_TRUE(r.f().chart()->band(0).active);
    r.release(Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(r.f().chart()->crosshairActive());

    // Alt+T toggles the on-top button, and Alt+Return flips the full-screen caption.
    r.release(Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(r.f().OnTop_Button->isChecked());
    r.release(Qt::Key_T, Qt::AltModifier);
    EXPECT_FALSE(r.f().OnTop_Button->isChecked());

    r.release(Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(r.f().menus().Full_Screen_Item->text(), "退出全屏");
    r.release(Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(r.f().menus().Full_Screen_Item->text(), "全屏显示");

    r.release(Qt::Key_D, Qt::AltModifier);
    // Hidden again so the window plays no part in the saves below.
    EXPECT_TRUE(r.w.form->windows()->dataInfo->isVisible());
    r.w.form->windows()->dataInfo->hide();

    // Alt+S asks for a file, Alt+O for one to load, F11 saves at once, F12 captures
    r.w.frames(5);
    r.release(Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(r.dialogs.saveRequests.size(), 1u);
    r.release(Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(r.dialogs.openRequests.size(), 1u);
    r.release(Qt::Key_F12);
    EXPECT_EQ(r.screen.asked.size(), 1u);
    // F11 writes one new file to the output folder without asking.
    const QString out = r.w.state.outputDirectory;
    const auto before = QDir(out).entryList(QDir::Files).size();
    r.release(Qt::Key_F11);
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), before + 1) << out.toStdString();
}

TEST(Shortcuts, GatesAndTheMasterSwitch)
{
    Rig r;
    r.w.frames(50);
    MainMenus& mm = r.f().menus();
    // Menu items and shortcutEntries share indexes, as the next line asserts. Unchecking item 18
    // blocks only '='.
    mm.SK_Items[18]->trigger();  // "放大  =" off
    ASSERT_STREQ(shortcutEntries()[18].name, "SK_Zoom_In");
    r.release(Qt::Key_Equal);
    EXPECT_FALSE(r.f().chart()->zoomed());
    r.release(Qt::Key_Minus);
    EXPECT_TRUE(r.f().chart()->zoomed());

    // The master switch disables every item and blocks every key, digits and Backspace included,
    // so the zoom from '-' stays.
    mm.SK_Disable_All->trigger();
    for (QAction* a : mm.SK_Items)
        EXPECT_FALSE(a->isEnabled());
    r.release(Qt::Key_1);
    EXPECT_TRUE(r.on(1));  // digits are off too
    r.release(Qt::Key_Backspace);
    EXPECT_TRUE(r.f().chart()->zoomed());

    // Switching back restores each item's earlier check.
    mm.SK_Disable_All->trigger();
    for (QAction* a : mm.SK_Items)
        EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(mm.SK_Items[18]->isChecked());  // the earlier choice comes back
    EXPECT_TRUE(mm.SK_Items[19]->isChecked());
    r.release(Qt::Key_1);
    EXPECT_FALSE(r.on(1));
}

TEST(Shortcuts, NotWhileAModalDialogIsOpenAndHeldKeysActOnce)
{
    Rig r;
    // A modal child of the form blocks shortcuts while shown.
    QDialog modal(r.w.form.get());
    modal.setModal(true);
    modal.show();
    r.release(Qt::Key_1);
    EXPECT_TRUE(r.on(1));
    modal.hide();

    // an auto-repeated release is not a release of the key
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(r.f().chart(), &repeat);
    EXPECT_TRUE(r.on(1));
    r.release(Qt::Key_1);
    EXPECT_FALSE(r.on(1));
}

TEST(Shortcuts, LoadSaveAndClearWaitForAPlayback)
{
    Rig r;
    r.w.frames(10);
    // Set directly. While a playback runs, F5, Alt+S and Alt+O are refused, and other keys still
    // work.
    r.w.state.playbackRunning = true;
    r.release(Qt::Key_F5);
    EXPECT_EQ(r.w.state.live.frameCount(), 10);
    r.release(Qt::Key_S, Qt::AltModifier);
    r.release(Qt::Key_O, Qt::AltModifier);
    EXPECT_TRUE(r.dialogs.saveRequests.empty());
    EXPECT_TRUE(r.dialogs.openRequests.empty());
    r.release(Qt::Key_1);  // the rest keeps working
    EXPECT_FALSE(r.on(1));
    r.w.state.playbackRunning = false;
}
