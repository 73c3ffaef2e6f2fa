/*
 * Drives the main window and its helper forms through the fake-platform TestWindow. The tests
 * check menu and status-bar captions, how frames reach the chart traces and readouts, repaint
 * merging, a failed port open, full-screen toggling, the message form and the single-instance
 * lock. Each test builds its own window, so no state carries from one test to the next. Frames
 * come from frame() and are pushed in either through feed() or straight into CommReceiveData.
 * Tests that need queued work to run start the event loop briefly and stop it with a single-shot
 * exit timer.
 */
#include "FakePlatform.h"
#include "FrameBytes.h"
#include "app/Main.h"
#include "app/My_Showmessage.h"
#include "app/SingleInstance.h"
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include "display/ChartWidget.h"
#include "display/SevenSegment.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

namespace {

// Flattens a menu into its captions and writes separators as "-", so the expected lists also show
// where the dividers fall.
QStringList captions(QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

using Window = TestWindow;

}  // namespace

TEST(MainWindow, MenusAndStatusBarAsDesigned)
{
    Window w;
    EXPECT_EQ(captions(w.form->menus().Menu_PopupMenu),
              QStringList({"保存数据", "载入数据", "-", "开启蓝牙支持", "-", "扩展功能", "查看快捷键", "-", "在线留言",
                           "查看最新资源", "-", "加入软件讨论群", "联系作者QQ", "-", "退出"}));
    // The list fixes the order of the items and the leading spaces in their captions, so renaming
    // or moving any item means editing this list.
    EXPECT_EQ(captions(w.form->menus().Chart_Menu),
              QStringList({"全屏显示", "暂停更新", "隐藏数码管", "隐藏网格线", "数据信息查看", "-", "纵轴显示模式",
                           "横轴显示模式", "横轴坐标测量", "纵轴坐标测量", "十字定标", "放大镜", "-", "    清空图表", "-",
                           "        退出", "-", "频谱分析", "串口终端…", "触发", "链路"}));  // our own additions after the designed items
    EXPECT_EQ(captions(w.form->menus().SYS_PopupMenu), QStringList({"全屏", "最小化", "-", "关于", "-", "卸载", "-", "退出"}));
    EXPECT_EQ(captions(w.form->menus().N13), QStringList({"3D立方体", "地平仪", "3D图表", "通道独立", "频谱分析"}));
    EXPECT_EQ(captions(w.form->menus().N1), QStringList({"自动量程(递增)", "自动量程(递减)", "手动设置量程"}));
    EXPECT_EQ(captions(w.form->menus().N8),
              QStringList({"自动点距(缩进)", "固定点距(平移)", "固定点距(刷新)", "设定每页点数"}));
    EXPECT_EQ(captions(w.form->menus().Dots_Menu), QStringList({"50点", "100点", "150点", "200点", "500点", "1000点"}));
    // The 100-point entry and the automatic point distance are the checked defaults on a new
    // window.
    EXPECT_TRUE(w.form->menus().dotsItem(100)->isChecked());
    EXPECT_TRUE(w.form->menus().Auto_Dot_Dis_Item->isChecked());

    QStringList bar;
    QLayout* layout = w.form->StatusBar->layout();
    // Walks the status-bar layout in order and skips items with no widget. It keeps only label and
    // push-button text, so the baud and port combo values are checked separately below.
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* o = layout->itemAt(i)->widget(); !o)
            continue;
        else if (auto* l = qobject_cast<QLabel*>(o))
            bar << l->text();
        else if (auto* b = qobject_cast<QPushButton*>(o))
            bar << b->text();
    // The two trailing empty entries are label or button widgets whose text is empty.
    EXPECT_EQ(bar, QStringList({" 端口未开启 ", " 选择波特率：", " 选择端口号：", "打开端口", " R：0", " FPS：0", "暂停更新",
                                " X：0.0", " Y：0.0", " 窗口置顶", "", ""}));
    EXPECT_EQ(w.form->ports().Baud_ComboBox->currentText(), "128000");
    EXPECT_EQ(w.form->ports().Chose_COM_Port_BOX->currentText(), "无可用端口!");
    EXPECT_EQ(w.form->Menu_Button->text(), "菜单");
    EXPECT_TRUE(w.form->CaptionTab1->isHidden());
    EXPECT_TRUE(w.form->CaptionTab2->isHidden());
}

TEST(MainWindow, FramesReachChartAndReadouts)
{
    Window w;
    // Two frames in one chunk show that one feed can carry several frames. Channel 1 gets 0.5, 1.5
    // and 2.5, so its trace has 3 points and its readout shows 2.500. Channel 3 gets only two
    // points, and readout 2 keeps -2.000 because the one-value frame leaves it alone.
    Bytes two = frame({0.5f, -2.0f, 3.25f});
    two += frame({1.5f, -2.0f, 3.25f});
    w.feed(two);
    w.feed(frame({2.5f}));
    EXPECT_EQ(w.form->display().Rcv_Count_Label->text(), " R：3");
    EXPECT_EQ(w.form->readout(1)->text(), "2.500");
    EXPECT_EQ(w.form->readout(2)->text(), "-2.000");
    EXPECT_EQ(w.state.live.traces()[0].size(), 3u);
    EXPECT_EQ(w.state.live.traces()[2].size(), 2u);
    // a chunk split inside a frame
    Bytes f = frame({7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    // Cutting at byte 11 splits the frame. The count goes from 3 to 5 only if the parser keeps the
    // partial bytes until the rest arrives.
    w.feed(Bytes(f.begin(), f.begin() + 11));
    w.feed(Bytes(f.begin() + 11, f.end()));
    w.feed(frame({8, 8, 8, 8, 8, 8, 8, 8, 8, 8}));
    EXPECT_EQ(w.form->display().Rcv_Count_Label->text(), " R：5");
    EXPECT_EQ(w.form->readout(10)->text(), "8.000");
}

TEST(MainWindow, RepaintsAreCoalesced)
{
    Window w;
    w.form->show();
    QCoreApplication::processEvents();
    const int before = w.form->chart()->paintCount();
    // The frames go straight into CommReceiveData with the size narrowed to uint16_t. The paint
    // count must not change during the loop, so painting only happens from the event loop.
    for (int i = 0; i < 2000; ++i) {
        Bytes f = frame({float(i)});
        w.form->CommReceiveData(f.data(), std::uint16_t(f.size()));
    }
    EXPECT_EQ(w.form->chart()->paintCount(), before);  // nothing painted synchronously
    // The event loop runs for 100 ms so queued updates can fire. At most 8 paints for 2000 frames
    // shows the updates are merged, yet the receive count still reaches all 2000.
    QTimer::singleShot(100, [] { QCoreApplication::exit(); });
    QCoreApplication::exec();
    EXPECT_LE(w.form->chart()->paintCount() - before, 8);
    EXPECT_EQ(w.form->display().Rcv_Count_Label->text(), " R：2000");
}

TEST(MainWindow, OpenPortWithoutPorts)
{
    Window w;
    // The fake platform lists no ports, so the open fails. It shows exactly one error message,
    // leaves the labels in the closed state and leaves portOpen false.
    w.form->Open_Port_ButtonClick();
    EXPECT_EQ(w.tp.messages.shown, QStringList({"端口打开错误！"}));
    EXPECT_EQ(w.form->ports().Port_Status_Label->text(), " 端口未开启");
    EXPECT_EQ(w.form->ports().Open_Port_Button->text(), "打开端口");
    EXPECT_FALSE(w.state.portOpen);
}

TEST(MainWindow, FullScreenTwiceRestores)
{
    Window w;
    w.form->show();
    const QSize before = w.form->size();
    // The chart menu's item enters full screen and the system menu's item leaves it. So both
    // handlers toggle one shared state, and leaving restores the caption, the status bar and the
    // size.
    w.form->Full_Screen_ItemClick();
    EXPECT_EQ(w.form->menus().Full_Screen_Item->text(), "退出全屏");
    EXPECT_TRUE(w.form->StatusBar->isHidden());
    w.form->SYS_FullScreen_ItemClick();
    EXPECT_EQ(w.form->menus().Full_Screen_Item->text(), "全屏显示");
    EXPECT_FALSE(w.form->StatusBar->isHidden());
    EXPECT_EQ(w.form->size(), before);
}

TEST(MessageForm, CaptionAndEmptyText)
{
    TMy_Showmessage_Form f;
    // With an empty title and empty text, the caption falls back to Wavemonix and the form is not
    // left showing.
    f.My_Showmessage("", "");
    EXPECT_EQ(f.windowTitle(), "Wavemonix");
    EXPECT_FALSE(f.isVisible());
    // The second call only returns after the form closes, so the checks are queued on a zero timer
    // and run while it is shown. Clicking ButtonE closes the form.
    QTimer::singleShot(0, &f, [&f] {
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.TextLabel_M->text(), "第一行\n第二行");
        f.ButtonE->click();
    });
    f.My_Showmessage("标题", "第一行\n第二行");
    EXPECT_EQ(f.windowTitle(), "标题");
    EXPECT_FALSE(f.isVisible());
}

TEST(SingleInstanceLock, SecondRefusedStaleTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wavemonix.lock");
    {
        // While first holds the lock, a second object on the same path is refused. Leaving the
        // block destroys both objects before the file is rewritten below.
        SingleInstance first(path);
        ASSERT_TRUE(first.acquire());
        SingleInstance second(path);
        EXPECT_FALSE(second.acquire());
    }
    // a lock left by a process that no longer exists
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file holds three newline-ended lines, the last being this machine's host name, and
    // acquire must succeed over it.
    f.write("999999999\nwavemonix\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    f.close();
    SingleInstance again(path);
    EXPECT_TRUE(again.acquire());
}
