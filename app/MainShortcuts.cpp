// Keyboard shortcuts of the main window: the table in measure/ShortcutTable decides which command
// a released key means; here each command reaches its handler.
#include "app/Main.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace wmx {

// Greys out each shortcut's item while the master switch is ticked. FormKeyUp checks the master
// mark itself, so the greying only shows the state in the menu.
void TForm1::SK_Disable_AllClick()
{
    // QAction has toggled the master switch already; its mark is the state.
    const bool disabled = menus_.SK_Disable_All->isChecked();
    for (QAction* a : menus_.SK_Items)
        a->setEnabled(!disabled);  // the marks stay, so switching back restores each one
}

// Auto-repeats are ignored, so holding a key down runs its command once. Checks come in this
// order: the master switch, then the table match, then the entry's own mark. A match with a
// negative entry has no menu item, so it cannot be switched off on its own.
void TForm1::FormKeyUp(QKeyEvent* e)
{
    if (menus_.SK_Disable_All->isChecked() || e->isAutoRepeat())
        return;
    KeyRelease k;
    k.key = e->key();
    k.alt = e->modifiers() & Qt::AltModifier;
    k.keypad = e->modifiers() & Qt::KeypadModifier;
    const ShortcutMatch m = matchShortcut(k);
    if (m.command == ShortcutCommand::None)
        return;
    if (m.entry >= 0 && !menus_.SK_Items[std::size_t(m.entry)]->isChecked())
        return;
    e->accept();
    runShortcut(m);
}

// For commands tied to a checkable control (Readouts, Grid, OnTop), the mark is toggled first and
// the handler is run after it, so the handler sees the mark as a click would have left it.
void TForm1::runShortcut(const ShortcutMatch& m)
{
    using C = ShortcutCommand;
    switch (m.command) {
    case C::None: break;
    case C::Channel: CH_DataClick(m.channel); break;
    case C::FullScreen: Full_Screen_ItemClick(); break;
    case C::Help: CHeck_Updata_ItemClick(); break;
    // Works as a toggle: turns every channel on when allChannelsOff() reports true, and otherwise
    // turns them all off.
    case C::AllChannels: state_.live.allChannelsOff() ? Turn_ON_All_Display() : Shutdown_All_Display(); break;
    case C::Readouts:
        menus_.Hide_Digital_Num_Item->toggle();
        Hide_Digital_Num_ItemClick();
        break;
    case C::Grid:
        menus_.Hide_Grid_Item->toggle();
        Hide_Grid_ItemClick();
        break;
    case C::ClearChart: Clear_Chart_ItemClick(); break;
    case C::QuickSave: Quick_Save_Data(); break;
    case C::QuickCapture: Quick_Screen_Capture(); break;
    case C::Pause: Pause_All_ItemClick(); break;
    case C::DataInfo: View_Data_Info_ItemClick(); break;
    case C::AutoDots: Auto_Dot_Dis_ItemClick(); break;
    case C::FixedDotsMove: Fixed_Dot_Dis_ItemClick(); break;
    case C::FixedDotsRefresh: Fixed_Dot_Dis_Item2Click(); break;
    case C::VerticalMeasure: Vertical_Axis_Cal_ItemClick(); break;
    case C::HorizontalMeasure: Horizontal_Axis_Cal_ItemClick(); break;
    case C::Crosshair: Cross_Check_Axis_ItemClick(); break;
    case C::SaveAs: Menu_Save_ItemClick(); break;
    case C::Load: Normal_Load_ItemClick(); break;
    case C::ZoomIn: Zoom_In(); break;
    case C::ZoomOut: Zoom_Out(); break;
    case C::UndoZoom: Undo_Zoom(); break;
    case C::OnTop:
        OnTop_Button->toggle();
        OnTop_ButtonClick();
        break;
    }
}

}  // namespace wmx
