/*
 * Builds the main window's three pop-up menus (the caption bar's menu, the chart's context menu
 * and the system menu) as children of the owner widget, and keeps every item in a typed member of
 * MainMenus. Two local helpers add an action or a submenu and give it an object name. The shortcut
 * submenu and the points-per-page submenu are filled by loops over shared tables, so their member
 * arrays line up index for index with shortcutEntries() and kPointsPerPageChoices. No handler is
 * connected here; TForm1 connects the items it needs, for example in connectWindowItems. dotsItem
 * maps a points value back to its item through the same index.
 */
#include "app/MainMenus.h"

#include "display/LiveModel.h"

namespace wmx {

namespace {
// Adds one action with the given caption to m, which owns it. A checkable item toggles its own
// mark when triggered, before any connected handler runs, so handlers can read isChecked() as the
// new state.
QAction* item(QMenu* m, const char* name, const QString& caption, bool checkable = false)
{
    auto* a = m->addAction(caption);
    a->setObjectName(QLatin1String(name));  // for style sheets and debugging only
    a->setCheckable(checkable);
    return a;
}

// Creates a submenu under m, which owns it; the object name is given for the same reasons as in
// item.
QMenu* submenu(QMenu* m, const char* name, const QString& caption)
{
    QMenu* s = m->addMenu(caption);
    s->setObjectName(QLatin1String(name));
    return s;
}
}  // namespace

MainMenus::MainMenus(QWidget* owner)
{
    // Each menu is parented to owner, so it is deleted with the window, and each menu owns the
    // actions and submenus added to it.
    Menu_PopupMenu = new QMenu(owner);
    QMenu* m = Menu_PopupMenu;
    Menu_Save_Item = item(m, "Menu_Save_Item", QStringLiteral("保存数据"));
    Normal_Load_Item = item(m, "Normal_Load_Item", QStringLiteral("载入数据"));
    m->addSeparator();
    BLU_Support_Item = item(m, "BLU_Support_Item", QStringLiteral("开启蓝牙支持"), true);
    m->addSeparator();
    N13 = submenu(m, "N13", QStringLiteral("扩展功能"));
    Show_3D_Item = item(N13, "Show_3D_Item", QStringLiteral("3D立方体"));
    Show_Air_Form_Item = item(N13, "Show_Air_Form_Item", QStringLiteral("地平仪"));
    Show_3D_Chart_Item = item(N13, "Show_3D_Chart_Item", QStringLiteral("3D图表"));
    Channel_Alone_Item = item(N13, "Channel_Alone_Item", QStringLiteral("通道独立"));
    Spectrum_Item = item(N13, "Spectrum_Item", QStringLiteral("频谱分析"));
    N10 = submenu(m, "N10", QStringLiteral("查看快捷键"));
    SK_Disable_All = item(N10, "SK_Disable_All", QString::fromUtf8(kDisableAllCaption), true);
    N10->addSeparator();
    // Entry i of the shortcut table becomes SK_Items[i], so FormKeyUp can use a match's entry
    // index directly as an index into SK_Items. Every item starts checked, which means every
    // shortcut starts switched on.
    for (std::size_t i = 0; i < SK_Items.size(); ++i) {
        const ShortcutEntry& e = shortcutEntries()[i];
        SK_Items[i] = item(N10, e.name, QString::fromUtf8(e.caption), true);
        SK_Items[i]->setChecked(true);
    }
    // Checked and greyed, so the user can never untick it. It only shows the system's close key
    // and has no slot in SK_Items.
    N22 = item(N10, "N22", QString::fromUtf8(kCloseReminderCaption), true);
    N22->setChecked(true);
    N22->setEnabled(false);
    m->addSeparator();
    OnLine_MSG = item(m, "OnLine_MSG", QStringLiteral("在线留言"));
    CHeck_Updata_Item = item(m, "CHeck_Updata_Item", QStringLiteral("查看最新资源"));
    m->addSeparator();
    Support_QQ_Zone = item(m, "Support_QQ_Zone", QStringLiteral("加入软件讨论群"));
    Contract_ME = item(m, "Contract_ME", QStringLiteral("联系作者QQ"));
    m->addSeparator();
    Menu_Exit_Item = item(m, "Menu_Exit_Item", QStringLiteral("退出"));

    Chart_Menu = new QMenu(owner);
    QMenu* c = Chart_Menu;
    Full_Screen_Item = item(c, "Full_Screen_Item", QStringLiteral("全屏显示"));
    Pause_All_Item = item(c, "Pause_All_Item", QStringLiteral("暂停更新"), true);
    Hide_Digital_Num_Item = item(c, "Hide_Digital_Num_Item", QStringLiteral("隐藏数码管"), true);
    Hide_Grid_Item = item(c, "Hide_Grid_Item", QStringLiteral("隐藏网格线"), true);
    View_Data_Info_Item = item(c, "View_Data_Info_Item", QStringLiteral("数据信息查看"));
    c->addSeparator();
    N1 = submenu(c, "N1", QStringLiteral("纵轴显示模式"));
    Auto_Range_UP_Item = item(N1, "Auto_Range_UP_Item", QStringLiteral("自动量程(递增)"), true);
    Auto_Range_DN_Item = item(N1, "Auto_Range_DN_Item", QStringLiteral("自动量程(递减)"), true);
    Man_Range_Item = item(N1, "Man_Range_Item", QStringLiteral("手动设置量程"), true);
    N8 = submenu(c, "N8", QStringLiteral("横轴显示模式"));
    Auto_Dot_Dis_Item = item(N8, "Auto_Dot_Dis_Item", QStringLiteral("自动点距(缩进)"), true);
    Fixed_Dot_Dis_Item = item(N8, "Fixed_Dot_Dis_Item", QStringLiteral("固定点距(平移)"), true);
    Fixed_Dot_Dis_Item2 = item(N8, "Fixed_Dot_Dis_Item2", QStringLiteral("固定点距(刷新)"), true);
    Dots_Menu = submenu(N8, "Dots_Menu", QStringLiteral("设定每页点数"));
    // Dots_Item has six slots, filled in the order of kPointsPerPageChoices. Unlike the other
    // items, these are added with addAction directly and get no object name. A choice of 500, for
    // example, would read "500点".
    for (std::size_t i = 0; i < kPointsPerPageChoices.size(); ++i) {
        Dots_Item[i] = Dots_Menu->addAction(QStringLiteral("%1点").arg(kPointsPerPageChoices[i]));
        Dots_Item[i]->setCheckable(true);
    }
    Horizontal_Axis_Cal_Item = item(c, "Horizontal_Axis_Cal_Item", QStringLiteral("横轴坐标测量"), true);
    Vertical_Axis_Cal_Item = item(c, "Vertical_Axis_Cal_Item", QStringLiteral("纵轴坐标测量"), true);
    Cross_Check_Axis_Item = item(c, "Cross_Check_Axis_Item", QStringLiteral("十字定标"), true);
    Zoom_Scope_Item = item(c, "Zoom_Scope_Item", QStringLiteral("放大镜"), true);
    c->addSeparator();
    Clear_Chart_Item = item(c, "Clear_Chart_Item", QStringLiteral("    清空图表"));
    c->addSeparator();
    Close_Form_Item = item(c, "Close_Form_Item", QStringLiteral("        退出"));
    c->addSeparator();
    // Spectrum_Chart_Item runs the same handler as Spectrum_Item (see connectWindowItems). The
    // trigger and link submenus are created empty here.
    Spectrum_Chart_Item = item(c, "Spectrum_Chart_Item", QStringLiteral("频谱分析"));
    Trigger_Menu = submenu(c, "Trigger_Menu", QStringLiteral("触发"));
    Link_Menu = submenu(c, "Link_Menu", QStringLiteral("链路"));

    SYS_PopupMenu = new QMenu(owner);
    QMenu* s = SYS_PopupMenu;
    SYS_FullScreen_Item = item(s, "SYS_FullScreen_Item", QStringLiteral("全屏"));
    SYS_Hide_Form_Item = item(s, "SYS_Hide_Form_Item", QStringLiteral("最小化"));
    s->addSeparator();
    SYS_About_Item = item(s, "SYS_About_Item", QStringLiteral("关于"));
    s->addSeparator();
    Del_Me = item(s, "Del_Me", QStringLiteral("卸载"));
    s->addSeparator();
    SYS_ShutDown_Item = item(s, "SYS_ShutDown_Item", QStringLiteral("退出"));
}

// Linear search over kPointsPerPageChoices that returns the item at the matching index. It returns
// null when points is not one of the choices.
QAction* MainMenus::dotsItem(int points) const
{
    for (std::size_t i = 0; i < kPointsPerPageChoices.size(); ++i)
        if (kPointsPerPageChoices[i] == points)
            return Dots_Item[i];
    return nullptr;
}

}  // namespace wmx
