// Widget tree and menus of the main window.
#include "app/Main.h"
#include "display/ChartWidget.h"
#include "display/SevenSegment.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace wmx {

namespace {
QAction* item(QMenu* m, const char* name, const QString& caption, bool checkable = false)
{
    auto* a = m->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
}
}  // namespace

void TForm1::buildWindow()
{
    setObjectName("Form1");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Caption bar of our own: menu button, notice tabs, minimise and system menu.
    CaptionBar = new QWidget(this);
    CaptionBar->setObjectName("CaptionBar");
    CaptionBar->setFixedHeight(28);
    CaptionBar->setAutoFillBackground(true);
    CaptionBar->setStyleSheet("#CaptionBar{background:#2b3a4a;} QLabel{color:white;} "
                              "QToolButton{color:white;border:none;padding:2px 8px;} "
                              "QToolButton:hover{background:#3d5266;}");
    CaptionBar->installEventFilter(this);
    auto* cap = new QHBoxLayout(CaptionBar);
    cap->setContentsMargins(6, 0, 2, 0);
    auto* title = new QLabel(CaptionBar);
    title->setObjectName("CaptionTitle");
    Menu_Button = new QToolButton(CaptionBar);
    Menu_Button->setObjectName("Menu_Button");
    Menu_Button->setText(QStringLiteral("菜单"));
    CaptionTab1 = new QLabel(CaptionBar);
    CaptionTab1->setObjectName("CaptionTab1");
    CaptionTab2 = new QLabel(CaptionBar);
    CaptionTab2->setObjectName("CaptionTab2");
    for (QLabel* t : {CaptionTab1, CaptionTab2}) {
        t->setStyleSheet("background:#4a6480;padding:1px 8px;border-radius:3px;");
        t->hide();
    }
    auto* minButton = new QToolButton(CaptionBar);
    minButton->setObjectName("MinimiseButton");
    minButton->setText(QStringLiteral("—"));
    auto* sysButton = new QToolButton(CaptionBar);
    sysButton->setObjectName("SystemMenuButton");
    sysButton->setText(QStringLiteral("≡"));
    cap->addWidget(title);
    cap->addSpacing(12);
    cap->addWidget(Menu_Button);
    cap->addWidget(CaptionTab1);
    cap->addWidget(CaptionTab2);
    cap->addStretch(1);
    cap->addWidget(minButton);
    cap->addWidget(sysButton);
    root->addWidget(CaptionBar);

    Chart1 = new ChartWidget(state_.live, this);
    Chart1->setObjectName("Chart1");
    Chart1->installEventFilter(this);
    root->addWidget(Chart1, 1);
    for (int k = 0; k < kChannels; ++k) {
        const QColor readoutColour = k == 3 ? QColor(0xFF00FF) : ChartWidget::traceColours()[std::size_t(k)];
        auto* s = new SevenSegment(readoutColour, Chart1);
        s->setObjectName(QStringLiteral("CH%1_Data").arg(k + 1));
        s->resize(194, 55);
        CH_Data[std::size_t(k)] = s;
        connect(s, &SevenSegment::clicked, this, [this, k] { CH_DataClick(k + 1); });
    }

    StatusBar = new QWidget(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setFixedHeight(21);
    StatusBar->setStyleSheet("#StatusBar{background:#dde3ea;} QLabel{padding:0 2px;} "
                             "QPushButton{padding:0 6px;} QComboBox{padding:0 4px;}");
    auto* sb = new QHBoxLayout(StatusBar);
    sb->setContentsMargins(2, 0, 2, 0);
    sb->setSpacing(3);
    auto label = [this](const char* name, const QString& text) {
        auto* l = new ClickLabel(text, StatusBar);
        l->setObjectName(name);
        return l;
    };
    Port_Status_Label = label("Port_Status_Label", QStringLiteral(" 端口未开启 "));
    auto* baudCaption = label("Baud_Caption", QStringLiteral(" 选择波特率："));
    Baud_ComboBox = new QComboBox(StatusBar);
    Baud_ComboBox->setObjectName("Baud_ComboBox");
    Baud_ComboBox->addItems({"4800", "9600", "19200", "38400", "57600", "115200", "128000", "256000"});
    Baud_ComboBox->setCurrentIndex(6);
    auto* portCaption = label("Port_Caption", QStringLiteral(" 选择端口号："));
    Chose_COM_Port_BOX = new DropDownBox(StatusBar);
    Chose_COM_Port_BOX->setObjectName("Chose_COM_Port_BOX");
    Chose_COM_Port_BOX->setMinimumWidth(110);
    Open_Port_Button = new QPushButton(QStringLiteral("打开端口"), StatusBar);
    Open_Port_Button->setObjectName("Open_Port_Button");
    Rcv_Count_Label = label("Rcv_Count_Label", QStringLiteral(" R：0"));
    Rcv_Count_Label->setMinimumWidth(90);
    Fps_Count_Label = label("Fps_Count_Label", QStringLiteral(" FPS：0"));
    Fps_Count_Label->setMinimumWidth(80);
    Pause_All_Button = new QPushButton(QStringLiteral("暂停更新"), StatusBar);
    Pause_All_Button->setObjectName("Pause_All_Button");
    Pause_All_Button->setCheckable(true);
    Current_X_data_Show = label("Current_X_data_Show", QStringLiteral(" X：0.0"));
    Current_Y_data_Show = label("Current_Y_data_Show", QStringLiteral(" Y：0.0"));
    Current_X_data_Show->setFixedWidth(83);
    Current_Y_data_Show->setFixedWidth(83);
    OnTop_Button = new QPushButton(QStringLiteral(" 窗口置顶"), StatusBar);
    OnTop_Button->setObjectName("OnTop_Button");
    OnTop_Button->setCheckable(true);
    URLLabel2 = label("URLLabel2", QString());
    URLLabel1 = label("URLLabel1", QString());
    for (QWidget* w : std::initializer_list<QWidget*>{
             Port_Status_Label, baudCaption, Baud_ComboBox, portCaption, Chose_COM_Port_BOX, Open_Port_Button,
             Rcv_Count_Label, Fps_Count_Label, Pause_All_Button, Current_X_data_Show, Current_Y_data_Show,
             OnTop_Button, URLLabel2, URLLabel1})
        sb->addWidget(w);
    sb->addStretch(1);
    root->addWidget(StatusBar);

    buildMenus();
    connect(Menu_Button, &QToolButton::clicked, this,
            [this] { Menu_PopupMenu->popup(Menu_Button->mapToGlobal(QPoint(0, Menu_Button->height()))); });
    connect(minButton, &QToolButton::clicked, this, &TForm1::SYS_Hide_Form_ItemClick);
    connect(sysButton, &QToolButton::clicked, this,
            [this, sysButton] { SYS_PopupMenu->popup(sysButton->mapToGlobal(QPoint(0, sysButton->height()))); });
    connect(Open_Port_Button, &QPushButton::clicked, this, &TForm1::Open_Port_ButtonClick);
    connect(Chose_COM_Port_BOX, &DropDownBox::dropDown, this, &TForm1::Chose_COM_Port_BOXDropDown);
    connect(Pause_All_Button, &QPushButton::clicked, this, &TForm1::Pause_All_ButtonClick);
    connect(OnTop_Button, &QPushButton::clicked, this, &TForm1::OnTop_ButtonClick);
    connect(Rcv_Count_Label, &ClickLabel::doubleClicked, this, &TForm1::Rcv_Count_LabelDblClick);
    connect(Fps_Count_Label, &ClickLabel::doubleClicked, this, &TForm1::Fps_Count_LabelDblClick);

    setFixedSize(1194, 572 + CaptionBar->height());
}

void TForm1::buildMenus()
{
    Menu_PopupMenu = new QMenu(this);
    Menu_PopupMenu->setObjectName("Menu_PopupMenu");
    QMenu* m = Menu_PopupMenu;
    item(m, "Menu_Save_Item", QStringLiteral("保存数据"));
    item(m, "Normal_Load_Item", QStringLiteral("载入数据"));
    m->addSeparator();
    connect(item(m, "BLU_Support_Item", QStringLiteral("开启蓝牙支持"), true), &QAction::triggered, this,
            &TForm1::BLU_Support_ItemClick);
    m->addSeparator();
    QMenu* ext = m->addMenu(QStringLiteral("扩展功能"));
    ext->setObjectName("N13");
    item(ext, "Show_3D_Item", QStringLiteral("3D立方体"));
    item(ext, "Show_Air_Form_Item", QStringLiteral("地平仪"));
    item(ext, "Show_3D_Chart_Item", QStringLiteral("3D图表"));
    item(ext, "Channel_Alone_Item", QStringLiteral("通道独立"));
    QMenu* keys = m->addMenu(QStringLiteral("查看快捷键"));
    keys->setObjectName("N10");
    m->addSeparator();
    item(m, "OnLine_MSG", QStringLiteral("在线留言"));
    item(m, "CHeck_Updata_Item", QStringLiteral("查看最新资源"));
    m->addSeparator();
    item(m, "Support_QQ_Zone", QStringLiteral("加入软件讨论群"));
    item(m, "Contract_ME", QStringLiteral("联系作者QQ"));
    m->addSeparator();
    connect(item(m, "Menu_Exit_Item", QStringLiteral("退出")), &QAction::triggered, this,
            &TForm1::Menu_Exit_ItemClick);

    Chart_Menu = new QMenu(this);
    Chart_Menu->setObjectName("Chart_Menu");
    QMenu* c = Chart_Menu;
    connect(item(c, "Full_Screen_Item", QStringLiteral("全屏显示")), &QAction::triggered, this,
            &TForm1::Full_Screen_ItemClick);
    connect(item(c, "Pause_All_Item", QStringLiteral("暂停更新"), true), &QAction::triggered, this,
            &TForm1::Pause_All_ItemClick);
    connect(item(c, "Hide_Digital_Num_Item", QStringLiteral("隐藏数码管"), true), &QAction::triggered, this,
            &TForm1::Hide_Digital_Num_ItemClick);
    connect(item(c, "Hide_Grid_Item", QStringLiteral("隐藏网格线"), true), &QAction::triggered, this,
            &TForm1::Hide_Grid_ItemClick);
    item(c, "View_Data_Info_Item", QStringLiteral("数据信息查看"));
    c->addSeparator();
    QMenu* vert = c->addMenu(QStringLiteral("纵轴显示模式"));
    vert->setObjectName("N1");
    connect(item(vert, "Auto_Range_UP_Item", QStringLiteral("自动量程(递增)"), true), &QAction::triggered, this,
            &TForm1::Auto_Range_UP_ItemClick);
    connect(item(vert, "Auto_Range_DN_Item", QStringLiteral("自动量程(递减)"), true), &QAction::triggered, this,
            &TForm1::Auto_Range_DN_ItemClick);
    connect(item(vert, "Man_Range_Item", QStringLiteral("手动设置量程"), true), &QAction::triggered, this,
            &TForm1::Man_Range_ItemClick);
    QMenu* horiz = c->addMenu(QStringLiteral("横轴显示模式"));
    horiz->setObjectName("N8");
    connect(item(horiz, "Auto_Dot_Dis_Item", QStringLiteral("自动点距(缩进)"), true), &QAction::triggered, this,
            &TForm1::Auto_Dot_Dis_ItemClick);
    connect(item(horiz, "Fixed_Dot_Dis_Item", QStringLiteral("固定点距(平移)"), true), &QAction::triggered, this,
            &TForm1::Fixed_Dot_Dis_ItemClick);
    connect(item(horiz, "Fixed_Dot_Dis_Item2", QStringLiteral("固定点距(刷新)"), true), &QAction::triggered,
            this, &TForm1::Fixed_Dot_Dis_Item2Click);
    QMenu* dots = horiz->addMenu(QStringLiteral("设定每页点数"));
    dots->setObjectName("Dots_Menu");
    for (int n : {50, 100, 150, 200, 500, 1000}) {
        const QByteArray name = "Dots_" + QByteArray::number(n) + "_Item";
        connect(item(dots, name.constData(), QStringLiteral("%1点").arg(n), true), &QAction::triggered, this,
                [this, n] { Dots_ItemClick(n); });
    }
    connect(item(c, "Horizontal_Axis_Cal_Item", QStringLiteral("横轴坐标测量"), true), &QAction::triggered, this,
            &TForm1::Horizontal_Axis_Cal_ItemClick);
    connect(item(c, "Vertical_Axis_Cal_Item", QStringLiteral("纵轴坐标测量"), true), &QAction::triggered, this,
            &TForm1::Vertical_Axis_Cal_ItemClick);
    connect(item(c, "Cross_Check_Axis_Item", QStringLiteral("十字定标"), true), &QAction::triggered, this,
            &TForm1::Cross_Check_Axis_ItemClick);
    connect(item(c, "Zoom_Scope_Item", QStringLiteral("放大镜"), true), &QAction::triggered, this,
            &TForm1::Zoom_Scope_ItemClick);
    c->addSeparator();
    connect(item(c, "Clear_Chart_Item", QStringLiteral("    清空图表")), &QAction::triggered, this,
            &TForm1::Clear_Chart_ItemClick);
    c->addSeparator();
    connect(item(c, "Close_Form_Item", QStringLiteral("        退出")), &QAction::triggered, this,
            &TForm1::Close_Form_ItemClick);

    SYS_PopupMenu = new QMenu(this);
    SYS_PopupMenu->setObjectName("SYS_PopupMenu");
    QMenu* s = SYS_PopupMenu;
    connect(item(s, "SYS_FullScreen_Item", QStringLiteral("全屏")), &QAction::triggered, this,
            &TForm1::SYS_FullScreen_ItemClick);
    connect(item(s, "SYS_Hide_Form_Item", QStringLiteral("最小化")), &QAction::triggered, this,
            &TForm1::SYS_Hide_Form_ItemClick);
    s->addSeparator();
    item(s, "SYS_About_Item", QStringLiteral("关于"));
    s->addSeparator();
    item(s, "Del_Me", QStringLiteral("卸载"));
    s->addSeparator();
    connect(item(s, "SYS_ShutDown_Item", QStringLiteral("退出")), &QAction::triggered, this,
            &TForm1::SYS_ShutDown_ItemClick);
}

}  // namespace wmx
