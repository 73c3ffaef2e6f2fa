// Widget tree of the main window: caption bar, chart and status bar.
#include "app/Main.h"
#include "display/ChartWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace wmx {

void TForm1::buildCaptionBar()
{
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
    CaptionTitle = new QLabel(CaptionBar);
    Menu_Button = new QToolButton(CaptionBar);
    Menu_Button->setText(QStringLiteral("菜单"));
    CaptionTab1 = new QLabel(CaptionBar);
    CaptionTab2 = new QLabel(CaptionBar);
    for (QLabel* t : {CaptionTab1, CaptionTab2}) {
        t->setStyleSheet("background:#4a6480;padding:1px 8px;border-radius:3px;");
        t->hide();
    }
    MinimiseButton = new QToolButton(CaptionBar);
    MinimiseButton->setText(QStringLiteral("—"));
    SystemMenuButton = new QToolButton(CaptionBar);
    SystemMenuButton->setText(QStringLiteral("≡"));
    cap->addWidget(CaptionTitle, 0);
    cap->addSpacing(12);
    cap->addWidget(Menu_Button);
    cap->addWidget(CaptionTab1);
    cap->addWidget(CaptionTab2);
    cap->addStretch(1);
    cap->addWidget(MinimiseButton);
    cap->addWidget(SystemMenuButton);

    connect(Menu_Button, &QToolButton::clicked, this, [this] {
        menus_.Menu_PopupMenu->popup(Menu_Button->mapToGlobal(QPoint(0, Menu_Button->height())));
    });
    connect(MinimiseButton, &QToolButton::clicked, this, &TForm1::SYS_Hide_Form_ItemClick);
    connect(SystemMenuButton, &QToolButton::clicked, this, [this] {
        menus_.SYS_PopupMenu->popup(SystemMenuButton->mapToGlobal(QPoint(0, SystemMenuButton->height())));
    });
}

namespace {

// Fills its own background: the counters on it are repainted on every refresh, and under a bar
// the toolkit does not know to be opaque (a style-sheet background) the window was painted too.
// A palette colour would do the same but pass on to the drop-down lists on the bar.
class StatusBarStrip final : public QWidget {
public:
    explicit StatusBarStrip(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.fillRect(e->rect(), QColor(0xdd, 0xe3, 0xea));
    }
};

}  // namespace

void TForm1::buildStatusBar()
{
    StatusBar = new StatusBarStrip(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setFixedHeight(21);
    // No padding for the labels: their captions carry their own blanks, and with it the bar's
    // parts outgrew the designed width (the last link label was cut).
    StatusBar->setStyleSheet("QPushButton{padding:0 6px;} QComboBox{padding:0 4px;}");
    OnTop_Button = new QPushButton(QStringLiteral(" 窗口置顶"), StatusBar);
    OnTop_Button->setCheckable(true);
    URLLabel2 = new QLabel(StatusBar);
    URLLabel1 = new QLabel(StatusBar);
    connect(OnTop_Button, &QPushButton::clicked, this, &TForm1::OnTop_ButtonClick);
}

}  // namespace wmx
