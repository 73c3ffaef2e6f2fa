#pragma once
// The main window's three menus, built in code with their captions, order and separators.
// Every item is a typed member so a misspelt item is a compile error, not a null pointer.
#include <QAction>
#include <QMenu>

#include "measure/ShortcutTable.h"

#include <array>

namespace wmx {

struct MainMenus {
    explicit MainMenus(QWidget* owner);

    // "菜单" of the caption bar
    QMenu* Menu_PopupMenu;
    QAction* Menu_Save_Item;
    QAction* Normal_Load_Item;
    QAction* BLU_Support_Item;
    QMenu* N13;  // 扩展功能
    QAction* Show_3D_Item;
    QAction* Show_Air_Form_Item;
    QAction* Show_3D_Chart_Item;
    QAction* Channel_Alone_Item;
    QAction* Spectrum_Item;
    QMenu* N10;  // 查看快捷键, built from the shortcut table
    QAction* SK_Disable_All;
    std::array<QAction*, kShortcutEntries> SK_Items;  // in the order of shortcutEntries()
    QAction* N22;  // the reminder of the system's own close key, always greyed
    QAction* OnLine_MSG;
    QAction* CHeck_Updata_Item;
    QAction* Support_QQ_Zone;
    QAction* Contract_ME;
    QAction* Menu_Exit_Item;

    // The chart's pop-up menu
    QMenu* Chart_Menu;
    QAction* Full_Screen_Item;
    QAction* Pause_All_Item;
    QAction* Hide_Digital_Num_Item;
    QAction* Hide_Grid_Item;
    QAction* View_Data_Info_Item;
    QMenu* N1;  // 纵轴显示模式
    QAction* Auto_Range_UP_Item;
    QAction* Auto_Range_DN_Item;
    QAction* Man_Range_Item;
    QMenu* N8;  // 横轴显示模式
    QAction* Auto_Dot_Dis_Item;
    QAction* Fixed_Dot_Dis_Item;
    QAction* Fixed_Dot_Dis_Item2;
    QMenu* Dots_Menu;
    std::array<QAction*, 6> Dots_Item;  // in the order of kPointsPerPageChoices
    QAction* Horizontal_Axis_Cal_Item;
    QAction* Vertical_Axis_Cal_Item;
    QAction* Cross_Check_Axis_Item;
    QAction* Zoom_Scope_Item;
    QAction* Clear_Chart_Item;
    QAction* Close_Form_Item;
    // Our own additions, after the items above: the spectrum, the trigger and the link's health and
    // recording.
    QAction* Spectrum_Chart_Item;
    QMenu* Trigger_Menu;  // 触发
    QMenu* Link_Menu;     // 链路

    // The system menu of the caption bar
    QMenu* SYS_PopupMenu;
    QAction* SYS_FullScreen_Item;
    QAction* SYS_Hide_Form_Item;
    QAction* SYS_About_Item;
    QAction* Del_Me;
    QAction* SYS_ShutDown_Item;

    // The "设定每页点数" item for a valid points-per-page value, else null.
    QAction* dotsItem(int points) const;
};

}  // namespace wmx
