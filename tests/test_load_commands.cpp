/*
 * Drives the load command through the Commands fixture: the open dialog is answered from a queue,
 * the preview form is acted on from a timer, and the host records clears, messages, repaints, port
 * closes and each played column. The command pauses the chart and closes the port before asking
 * for a file, clears the chart only once a file passes the first checks, and then shows the
 * preview. The preview's Load button hands over to a playback that starts only after the command
 * has returned to the event loop. The tests cover refused files, cancelling, playback mode and its
 * stop, the switch to panning, reloading from the preview, bad cells, a large preview, and a
 * playback ended by the main window going away.
 */
#include "FakePlatform.h"
#include "SaveLoadFixture.h"
#include "app/Main.h"
#include "app/WindowSet.h"

#include "files/ChannelDataFile.h"

#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

using namespace wmx;
using namespace wmx::test;

namespace {

// Runs `act` on the preview as soon as the load command shows it.
void onPreview(Commands& t, std::function<void(TData_In_Form*)> act)
{
    // The preview is shown inside Normal_Load_ItemClick, so the test reaches it from a parentless
    // 2 ms timer that keeps polling until the form is visible.
    auto* timer = new QTimer;
    timer->setInterval(2);
    TData_In_Form* f = t.c->dataInForm();
    QObject::connect(timer, &QTimer::timeout, [timer, f, act] {
        if (!f->isVisible())
            return;
        // The timer stops and schedules its own deletion before act runs, so act runs only once
        // even if it spins the event loop.
        timer->stop();
        timer->deleteLater();
        act(f);
    });
    timer->start();
}

// Builds a file in the program's layout: a header of the program's word and 1 … points, then one
// CHk: row per channel holding firstValue + k × 1000 + i. For example, channelFile(2, 1) gives the
// row CH1:,1000,1001.
QByteArray channelFile(int points, int channels, int firstValue = 0)
{
    QByteArray text = "Wavemonix";
    for (int i = 1; i <= points; ++i)
        text += "," + QByteArray::number(i);
    text += "\r\n";
    for (int k = 1; k <= channels; ++k) {
        text += "CH" + QByteArray::number(k) + ":";
        for (int i = 0; i < points; ++i)
            text += "," + QByteArray::number(firstValue + k * 1000 + i);
        text += "\r\n";
    }
    return text;
}

// Picks `path` in the open dialog, presses "确定载入" in the preview (after `prepare`) and waits
// for the playback to end.
void loadAndPlay(Commands& t, const QString& path, std::function<void(TData_In_Form*)> prepare = {})
{
    // The answer is queued before the command asks for it.
    t.dialogs.openAnswers.push_back(path);
    onPreview(t, [prepare](TData_In_Form* f) {
        if (prepare)
            prepare(f);
        f->Load_Button->click();
    });
    // Waiting for ended to pass its value from before the call lets one fixture load several
    // times.
    const int endedBefore = t.host.ended;
    t.c->Normal_Load_ItemClick();
    ASSERT_TRUE(waitFor([&] { return t.host.ended > endedBefore; }));
}

// Copies the float's bits so that comparisons tell -0.0 from 0.0.
std::uint32_t bitsOf(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace

TEST(LoadCommand, ASavedFileLoadsBackBitForBitAfterTheCommandReturns)
{
    Commands t;
    // These values are easily altered by a text round trip: 0.1, negative zero, the smallest
    // subnormal, and 16777217, which as a float is already 16777216. Multiplying by 1 + i turns
    // FLT_MAX into infinity for every i from 1.
    const float awkward[] = {0.1f, -0.0f, FLT_MAX, FLT_TRUE_MIN, 1e15f, -3.75f, 16777217.0f, 2.5e-5f};
    std::array<float, kChannels> col{};
    for (int i = 0; i < 64; ++i) {
        for (int k = 0; k < kChannels; ++k)
            col[std::size_t(k)] = awkward[std::size_t(i + k) % std::size(awkward)] * float(1 + i);
        t.state.live.playbackUpdate(col);
    }
    t.c->Quick_Save_Data();
    const QString file = t.out("Wavemonix-OutPut[26-12-13 09_07]-1.csv");
    ASSERT_TRUE(QFileInfo(file).isFile());
    std::array<std::vector<std::uint32_t>, kChannels> before;
    for (int k = 0; k < kChannels; ++k)
        for (std::size_t i = 0; i < t.state.live.trace(k).size(); ++i)
            before[std::size_t(k)].push_back(bitsOf(t.state.live.trace(k).at(i)));

    // An open port lets the test check that loading closes it exactly once.
    t.state.portOpen = true;
    t.dialogs.openAnswers.push_back(file);
    QString shownCount;
    int rows = 0;
    bool clearedBeforePreview = false, pausedBeforePreview = false;
    // Recorded at the moment the preview shows: the chart was cleared exactly once and is already
    // paused before the user chooses.
    onPreview(t, [&](TData_In_Form* f) {
        shownCount = f->Label2->text();
        rows = f->gridModel()->rowCount();
        clearedBeforePreview = t.host.clears == 1 && t.state.live.trace(0).size() == 0;
        pausedBeforePreview = t.state.live.paused();
        f->Load_Button->click();
    });
    t.c->Normal_Load_ItemClick();
    // The playback waits until the command has returned to the event loop.
    EXPECT_EQ(t.host.startedChannels, -1);
    EXPECT_EQ(t.state.live.trace(0).size(), 0u);
    EXPECT_FALSE(t.c->dataInForm()->isVisible());
    ASSERT_TRUE(waitFor([&] { return t.host.ended == 1; }));

    EXPECT_EQ(t.host.stayOnTopReleased, 1);
    EXPECT_EQ(t.host.portCloses, 1);
    EXPECT_TRUE(clearedBeforePreview);
    EXPECT_TRUE(pausedBeforePreview);
    EXPECT_EQ(shownCount, "64");
    // The grid has a header row plus one row per channel, 1 + 10.
    EXPECT_EQ(rows, 11);
    ASSERT_EQ(t.dialogs.openRequests.size(), 1u);
    EXPECT_EQ(t.dialogs.openRequests[0].title, "打开数据文件");
    EXPECT_EQ(t.dialogs.openRequests[0].filter, "文本表格(*.csv)");
    EXPECT_EQ(t.host.startedChannels, 10);
    EXPECT_EQ(t.host.messages, QStringList{"数据载入完毕！"});
    EXPECT_TRUE(t.state.live.paused());
    EXPECT_FALSE(t.state.playbackRunning);
    // Without playback mode nothing is repainted per column.
    EXPECT_EQ(t.host.repaints, 0);
    for (int k = 0; k < kChannels; ++k) {
        ASSERT_EQ(t.state.live.trace(k).size(), before[std::size_t(k)].size());
        for (std::size_t i = 0; i < before[std::size_t(k)].size(); ++i)
            ASSERT_EQ(bitsOf(t.state.live.trace(k).at(i)), before[std::size_t(k)][i]) << "CH" << k + 1 << " " << i;
    }
    // The next open dialog starts in the folder of this file.
    t.c->Normal_Load_ItemClick();
    EXPECT_EQ(t.dialogs.openRequests.back().directory, QFileInfo(file).absolutePath());
}

TEST(LoadCommand, FilesRefusedOnFirstSightLeaveTheChartAlone)
{
    Commands t;
    // A directory named like a csv file can be picked in the dialog but cannot be read.
    ASSERT_TRUE(QDir().mkpath(t.tmp.path() + "/folder.csv"));
    // An empty file and one holding only the UTF-8 byte-order mark get the empty-file message; the
    // header word in lower case, or a blank line, gets the format message.
    struct {
        QString path;
        const char* message;
    } cases[] = {
        {t.write("empty.csv", ""), "不能载入空文件！"},
        {t.write("bom.csv", "\xEF\xBB\xBF"), "不能载入空文件！"},
        {t.write("lower.csv", "wavemonix,1\r\nCH1:,2\r\n"), "文件格式错误！"},
        {t.write("blank.csv", "\r\n"), "文件格式错误！"},
        {t.tmp.path() + "/folder.csv", "载入失败！"},
    };
    t.frames(5);
    for (const auto& c : cases) {
        t.host.messages.clear();
        t.dialogs.openAnswers.push_back(c.path);
        t.c->Normal_Load_ItemClick();
        EXPECT_EQ(t.host.messages, QStringList{c.message}) << c.path.toStdString();
    }
    // None of the refused files cleared the chart or filled the preview's grid, yet the chart
    // stays paused.
    EXPECT_EQ(t.host.clears, 0);
    EXPECT_EQ(t.state.live.trace(0).size(), 5u);
    EXPECT_FALSE(t.c->dataInForm()->gridModel()->grid());
    EXPECT_TRUE(t.state.live.paused());
}

TEST(LoadCommand, CancellingTheOpenDialogOrThePreviewLoadsNothing)
{
    Commands t;
    t.frames(5);
    t.state.portOpen = true;
    // Nothing is queued, so the open dialog returns no file; the chart is still paused and the
    // port closed, since the command does both before asking.
    t.c->Normal_Load_ItemClick();  // open dialog cancelled
    EXPECT_EQ(t.host.clears, 0);
    EXPECT_EQ(t.state.live.trace(0).size(), 5u);
    EXPECT_TRUE(t.state.live.paused());
    EXPECT_FALSE(t.state.portOpen);

    t.dialogs.openAnswers.push_back(t.write("a.csv", channelFile(20, 2)));
    // reject stands for closing the preview without loading.
    onPreview(t, [](TData_In_Form* f) { f->reject(); });  // closed by the window manager or Esc
    t.c->Normal_Load_ItemClick();
    // Two rounds of events give any deferred playback the chance to start, and none does.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(t.host.startedChannels, -1);
    EXPECT_EQ(t.state.live.trace(0).size(), 0u);  // cleared when the file was accepted
    EXPECT_TRUE(t.host.messages.isEmpty());
}

TEST(LoadCommand, PlaybackModeStopsOnTheStopButtonKeepingThePointsSoFar)
{
    Commands t;
    const QString file = t.write("hundred.csv", channelFile(100, 3));
    int savesAsked = -1, opensAsked = -1;
    bool runningDuring = false;
    t.host.onColumn = [&](int n) {
        if (n == 10) {
            // Load and save from a shortcut or a menu while the playback runs: ignored.
            runningDuring = t.state.playbackRunning;
            t.c->Menu_Save_ItemClick();
            t.c->Quick_Save_Data();
            t.c->Normal_Load_ItemClick();
            // Only the first open request counts: the menus are ignored while playbackRunning is
            // set, so no save dialog opens and no output directory is made.
            savesAsked = int(t.dialogs.saveRequests.size());
            opensAsked = int(t.dialogs.openRequests.size());
        }
        // Pausing at column 40 ends the playback there, leaving 40 points on each channel and 40
        // repaints.
        if (n == 40)
            t.state.live.setPaused(true);  // "终止载入" is the pause button
    };
    loadAndPlay(t, file, [](TData_In_Form* f) { f->Message_Button->setChecked(true); });
    EXPECT_TRUE(runningDuring);
    EXPECT_EQ(savesAsked, 0);
    EXPECT_EQ(opensAsked, 1);
    EXPECT_FALSE(QFileInfo::exists(t.state.outputDirectory));
    for (int k = 0; k < kChannels; ++k)
        EXPECT_EQ(t.state.live.trace(k).size(), 40u);
    EXPECT_EQ(t.host.repaints, 40);
    EXPECT_EQ(t.host.messages, QStringList{"数据载入完毕！"});
    EXPECT_TRUE(t.state.live.paused());
    EXPECT_FALSE(t.state.playbackRunning);
    EXPECT_EQ(t.host.startedChannels, 3);
    for (int k = 0; k < kChannels; ++k)
        EXPECT_EQ(t.state.live.channelOn(k), k < 3);

    // The toggle keeps its state for the next load; the main window closing ends a playback
    // without the completion message.
    t.host.onColumn = [&](int n) {
        // Dropping playbackRunning at column 5 stops the playback there. The message count stays
        // at 1 from the first load, so no second completion message was added.
        if (n == 5)
            t.state.playbackRunning = false;
    };
    bool toggleKept = false;
    loadAndPlay(t, file, [&](TData_In_Form* f) { toggleKept = f->Message_Button->isChecked(); });
    EXPECT_TRUE(toggleKept);
    EXPECT_EQ(t.state.live.trace(0).size(), 5u);
    EXPECT_EQ(t.host.messages.size(), 1);
}

TEST(LoadCommand, AxisSwitchesToPanningWhenManyPointsAndPlaybackModeAgree)
{
    struct {
        int points;
        bool playbackMode;
        bool panning;
    } cases[] = {{650, true, true}, {650, false, false}, {100, false, true}, {100, true, false}, {600, true, true}};
    for (const auto& c : cases) {
        Commands t;
        bool panningAtFirstPoint = false;
        t.host.onColumn = [&](int n) {
            if (n == 1)
                panningAtFirstPoint = t.host.panningSelected == 1;
        };
        loadAndPlay(t, t.write("f.csv", channelFile(c.points, 1)),
                    [&](TData_In_Form* f) { f->Message_Button->setChecked(c.playbackMode); });
        EXPECT_EQ(t.host.panningSelected, c.panning ? 1 : 0) << c.points << " " << c.playbackMode;
        EXPECT_EQ(panningAtFirstPoint, c.panning);
        EXPECT_EQ(t.state.live.trace(0).size(), std::size_t(c.points));
    }
}

TEST(LoadCommand, WrongLineCountKeepsThePreviewOpenAndReloadTakesAnyText)
{
    Commands t;
    t.frames(3);
    // Eleven channel rows are one too many, so Load shows the data error and keeps the preview
    // open.
    t.dialogs.openAnswers.push_back(t.write("twelve.csv", channelFile(5, 11)));
    QStringList messagesAfterLoad;
    bool stillOpen = false;
    QString countAfterReload;
    onPreview(t, [&](TData_In_Form* f) {
        f->Load_Button->click();
        messagesAfterLoad = t.host.messages;
        stillOpen = f->isVisible();
        // "重新载入" with a file that does not start with the program's word: no check, grid filled.
        t.dialogs.openAnswers.push_back(t.write("plain.txt", "time,a,b,c\r\nCH1:,1,2,3\r\nCH2:,4,5,6\r\n"));
        f->Reload_Button->click();
        countAfterReload = f->Label2->text();
        f->Load_Button->click();
    });
    t.c->Normal_Load_ItemClick();
    ASSERT_TRUE(waitFor([&] { return t.host.ended == 1; }));
    EXPECT_EQ(messagesAfterLoad, QStringList{"载入数据错误！"});
    EXPECT_TRUE(stillOpen);
    // plain.txt holds three points per row.
    EXPECT_EQ(countAfterReload, "3");
    // There is one clear per accepted file, twelve.csv and plain.txt.
    EXPECT_EQ(t.host.clears, 2);
    EXPECT_EQ(t.host.startedChannels, 2);
    // Channel 2 of plain.txt holds 4, 5, 6, so its third point is 6.
    EXPECT_EQ(t.state.live.trace(1).size(), 3u);
    EXPECT_EQ(t.state.live.trace(1).at(2), 6.0f);
    EXPECT_EQ(t.host.messages.last(), "数据载入完毕！");

    // A header alone is refused the same way.
    Commands u;
    // This file has a header with no channel rows.
    u.dialogs.openAnswers.push_back(u.write("head.csv", "Wavemonix,1,2\r\n"));
    QStringList headOnly;
    onPreview(u, [&](TData_In_Form* f) {
        f->Load_Button->click();
        headOnly = u.host.messages;
        f->reject();
    });
    u.c->Normal_Load_ItemClick();
    EXPECT_EQ(headOnly, QStringList{"载入数据错误！"});
}

TEST(LoadCommand, NineChannelsAndANonNumberCell)
{
    Commands t;
    loadAndPlay(t, t.write("nine.csv", channelFile(30, 9)));
    EXPECT_EQ(t.host.startedChannels, 9);
    for (int k = 0; k < kChannels; ++k)
        EXPECT_EQ(t.state.live.channelOn(k), k < 9);
    // Channel 9's last point is 9 × 1000 + 29; channel 10 has no row and reads 0.
    EXPECT_EQ(t.state.live.trace(8).at(29), 9029.0f);
    EXPECT_EQ(t.state.live.trace(9).at(29), 0.0f);

    // Unequal lengths play as far as the header goes; a word in a cell ends the playback there.
    Commands u;
    loadAndPlay(u, u.write("bad.csv", "Wavemonix,1,2,3,4,5\r\nCH1:,1,2,3,4,5\r\nCH2:,9,8\r\nCH3:,1,2,3,oops,5\r\n"));
    EXPECT_EQ(u.state.live.trace(0).size(), 3u);
    EXPECT_EQ(u.state.live.trace(1).at(2), 8.0f);
    ASSERT_EQ(u.host.messages.size(), 1);
    EXPECT_EQ(u.host.messages[0], "第4行第5列的数据“oops”不是数值，载入已停止！");
    EXPECT_FALSE(u.state.playbackRunning);
    EXPECT_TRUE(u.state.live.paused());
    EXPECT_EQ(u.host.ended, 1);
}

TEST(LoadPreview, ALargeFileIsShownThroughTheModel)
{
    Commands t;
    // The columns are the label column plus one per point, 200001. Cell (10, 200000) is channel
    // 10's last value, 10 × 1000 + 199999 = 209999, and cell (1, 1) is channel 1's first, 1000.
    const QString file = t.write("large.csv", channelFile(200000, 10));
    t.dialogs.openAnswers.push_back(file);
    int columns = 0;
    QString first, last, count;
    onPreview(t, [&](TData_In_Form* f) {
        columns = f->gridModel()->columnCount();
        count = f->Label2->text();
        first = f->gridModel()->index(1, 1).data().toString();
        last = f->gridModel()->index(10, 200000).data().toString();
        EXPECT_EQ(f->Grid1->verticalHeader()->defaultSectionSize(), 20);
        EXPECT_EQ(f->Grid1->model(), f->gridModel());
        EXPECT_EQ(f->windowTitle(), "待载入通道数据浏览");
        EXPECT_EQ(f->size(), QSize(714, 287));
        f->reject();
    });
    t.c->Normal_Load_ItemClick();
    EXPECT_EQ(columns, 200001);
    EXPECT_EQ(count, "200000");
    EXPECT_EQ(first, "1000");
    EXPECT_EQ(last, "209999");
}

TEST(LoadCommand, APlaybackEndsWithTheMainWindow)
{
    // The controller had no owner: its playback went on ticking against the freed window and state.
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/a.csv";
    // One channel of 1000 points keeps the playback running long enough to close the window part
    // way through.
    QByteArray text = "Wavemonix";
    for (int i = 1; i <= 1000; ++i)
        text += "," + QByteArray::number(i);
    text += "\r\nCH1:";
    for (int i = 0; i < 1000; ++i)
        text += "," + QByteArray::number(i);
    text += "\r\n";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
    f.close();
    ScriptedDialogs dialogs;
    FakeScreen screen;
    auto w = std::make_unique<TestWindow>();
    w->tp.platform.dialogs = &dialogs;
    w->tp.platform.screen = &screen;
    buildWindows(*w->form, w->state, w->tp.platform);
    dialogs.openAnswers = {path};
    TData_In_Form* form = w->form->windows()->files->dataInForm();
    // This is queued before the command so that it runs from the event processing the command
    // does, with the form as context; it switches on playback mode and presses load.
    QTimer::singleShot(0, form, [form] {
        form->Message_Button->setChecked(true);  // playback mode
        form->Load_ButtonClick();
    });
    w->form->Normal_Load_ItemClick();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(w->state.playbackRunning);
    // The QPointer goes null when the controller is deleted, which is checked once the window is
    // freed.
    QPointer<SaveLoadController> files = w->form->windows()->files;
    w->form->close();
    w.reset();
    EXPECT_TRUE(files.isNull());
    QCoreApplication::processEvents();  // a playback tick left over would read freed memory here
}
