// The link tools on the real main window: the menu, the health figures, raw recording from a real
// pseudo-terminal and its replay through the window's pipeline, refusals, short and failed files.
#include "FakePlatform.h"
#include "FrameBytes.h"
#include "LinkFixtures.h"
#include "PtyPair.h"
#include "SafetyFixtures.h"
#include "SameTraces.h"
#include "acquisition/LinkTools.h"
#include "acquisition/PortPanel.h"
#include "app/MainMenus.h"
#include "app/WindowSet.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace wmx;
using namespace wmx::test;

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct LinkWindow {
    TestWindow w;
    AnsweredDialogs dialogs;
    RecordedQuestions questions;
    LinkTools* tools;
    explicit LinkWindow(unsigned mask = 0x3FF) : w(mask)
    {
        tools = &w.form->links();
        tools->setDialogs(&dialogs);
        tools->setQuestion(questions.fn());
    }
    bool replay(const QString& path, double speed)
    {
        dialogs.openPath = path;
        tools->setReplaySpeed(speed);
        tools->replayRawCapture();
        return waitFor([&] { return !w.form->ports().replaying(); });
    }
};

QStringList captions(const QMenu* m)
{
    QStringList out;
    for (const QAction* a : m->actions())
        out << (a->isSeparator() ? QString("-") : a->text());
    return out;
}

}  // namespace

TEST(LinkWindow, MenuHealthPanelAndTooltip)
{
    LinkWindow lw;
    EXPECT_EQ(captions(lw.w.form->menus().Link_Menu),
              QStringList({"链路状态…", "-", "开始原始录制…", "停止原始录制", "-", "回放原始录制…", "停止回放", "回放速度", "-",
                           "MQTT 发布…", "停止 MQTT 发布", "串口终端…", "数据格式", "自动重连"}));
    EXPECT_EQ(captions(lw.tools->Replay_Speed_Menu), QStringList({"1×", "2×", "5×", "10×", "最快"}));
    EXPECT_FALSE(lw.tools->Raw_Stop_Item->isEnabled());
    EXPECT_FALSE(lw.tools->Replay_Stop_Item->isEnabled());

    Bytes b;
    for (int i = 0; i < 40; ++i) {
        b += frame({float(i), 1, 2});
        if (i % 10 == 4)
            b += Bytes{'z', 'z', 'z'};
    }
    lw.w.feed(b);
    lw.tools->Health_Item->trigger();
    ASSERT_NE(lw.tools->healthPanel(), nullptr);
    EXPECT_TRUE(lw.tools->healthPanel()->isVisible());
    const QString text = lw.tools->healthPanel()->figures()->text();
    EXPECT_TRUE(text.contains("已接收帧：40")) << text.toStdString();
    EXPECT_TRUE(text.contains("丢弃字节：12")) << text.toStdString();
    EXPECT_TRUE(text.contains("等待处理的字节：0")) << text.toStdString();

    QLabel counter;
    lw.tools->setTooltipTarget(&counter);
    EXPECT_TRUE(counter.toolTip().startsWith("已接收帧：40\n丢弃字节：12\n")) << counter.toolTip().toStdString();
}

TEST(LinkWindow, TheProgramsDialogsReachTheTools)
{
    // the program makes its dialogs after the main window (their parent) and hands them out with
    // the other windows: recording and replay must not stay greyed
    TestWindow w;
    EXPECT_FALSE(w.form->links().Raw_Start_Item->isEnabled());
    AnsweredDialogs dialogs;
    w.tp.platform.dialogs = &dialogs;
    buildWindows(*w.form, w.state, w.tp.platform);
    EXPECT_TRUE(w.form->links().Raw_Start_Item->isEnabled());
    EXPECT_TRUE(w.form->links().Replay_Item->isEnabled());
}

TEST(LinkWindow, OwnedByTheMainWindowAsWired)
{
    // the main window takes the tools down with the rest, closing a recording first
    QTemporaryDir dir;
    TestWindow w;
    AnsweredDialogs dialogs;
    LinkTools* tools = &w.form->links();
    tools->setDialogs(&dialogs);
    tools->showHealthPanel();
    dialogs.savePath = dir.filePath("x");
    tools->startRawRecording();
    ASSERT_TRUE(tools->recorder().recording());
    w.frames(10);
    w.form.reset();
    // the recording was closed and put in place; the pipeline no longer knows the tools
    EXPECT_TRUE(QFile::exists(dir.filePath("x.wmxraw")));
    w.state.pipeline.feed(frame({1.0f}).data(), 6);
}

TEST(LinkWindow, RecordFromAPortAndReplayToTheSameTraces)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath("rig");
    LinkWindow live;
    PtyPair pty;
    live.w.tp.ports.list = {{"ptyDevice", QString::fromStdString(pty.path)}};
    live.w.form->ports().Scan_Prt();
    live.w.form->ports().Open_Port_ButtonClick();
    ASSERT_TRUE(live.w.state.portOpen);
    live.dialogs.savePath = raw;
    live.tools->Raw_Start_Item->trigger();
    ASSERT_TRUE(live.tools->recorder().recording()) << live.w.tp.messages.shown.join(";").toStdString();
    EXPECT_TRUE(live.tools->Raw_Stop_Item->isEnabled());
    // replay is refused while the port is open
    EXPECT_FALSE(live.tools->Replay_Item->isEnabled());
    EXPECT_NE(live.w.form->ports().startReplay(raw, 0), "");

    const int kFrames = 3000;
    std::thread device([&] {
        for (int i = 0; i < kFrames; i += 100) {
            Bytes b;
            for (int j = i; j < i + 100; ++j) {
                b += j % 3 ? frame({float(j), -2.0f, float(j) / 7}) : frame({float(j), 0.5f});
                if (j % 250 == 3)
                    b += Bytes{'$', 0x00, 'x', '\r', '\n'};
            }
            pty.writeAll(b.data(), b.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    ASSERT_TRUE(waitFor([&] { return live.w.state.live.frameCount() >= kFrames - 1; }));
    device.join();
    waitFor([] { return false; }, 100);
    live.w.form->ports().Open_Port_ButtonClick();
    ASSERT_FALSE(live.w.state.portOpen);
    live.tools->Raw_Stop_Item->trigger();
    EXPECT_FALSE(live.tools->recorder().recording());
    EXPECT_TRUE(live.w.tp.messages.shown.isEmpty()) << live.w.tp.messages.shown.join(";").toStdString();
    ASSERT_TRUE(QFile::exists(raw + ".wmxraw"));
    const HealthSnapshot h = live.tools->snapshot();
    EXPECT_EQ(h.frames, std::uint64_t(live.w.state.live.frameCount()));

    // the port's last frame waited for what would follow; a replay ends its stream, so it has it
    for (double speed : {1.0, 0.0, 5.0}) {
        SCOPED_TRACE(speed);
        LinkWindow again;
        ASSERT_TRUE(again.replay(raw + ".wmxraw", speed));
        EXPECT_TRUE(again.w.tp.messages.shown.isEmpty()) << again.w.tp.messages.shown.join(";").toStdString();
        ASSERT_EQ(again.w.state.live.frameCount(), kFrames);
        ASSERT_GE(live.w.state.live.frameCount(), kFrames - 1);
        // every point the port gave, the replay gave in the same place
        for (int k = 0; k < kChannels; ++k) {
            const Trace& a = live.w.state.live.trace(k);
            const Trace& b = again.w.state.live.trace(k);
            ASSERT_LE(a.size(), b.size());
            ASSERT_LE(b.size(), a.size() + 1);
            for (std::size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(bits(a.at(i)), bits(b.at(i))) << "channel " << k + 1 << " point " << i;
        }
        EXPECT_EQ(again.tools->snapshot().frames, std::uint64_t(kFrames));
    }

    // two replays of the same capture, paced and flat out, give identical traces
    LinkWindow paced, fast;
    ASSERT_TRUE(paced.replay(raw + ".wmxraw", 1));
    ASSERT_TRUE(fast.replay(raw + ".wmxraw", 0));
    expectSameTraces(paced.w.state.live, fast.w.state.live);
}

TEST(LinkWindow, ReplayRefusalsStopAndShortFiles)
{
    QTemporaryDir dir;
    // a capture of 20 frames, cut in the middle of its last record
    const QString whole = dir.filePath("w.wmxraw");
    {
        RawCaptureWriter wr;
        ASSERT_EQ(wr.start(whole, RawHeader{}, 0), "");
        for (int i = 0; i < 20; ++i) {
            const Bytes f = frame({float(i)});
            wr.takeBytes(f.data(), f.size(), i * 100000);  // 2 s at the recorded pace
        }
        ASSERT_EQ(wr.finish(), "");
    }
    QFile f(whole);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    const QString cut = dir.filePath("cut.wmxraw");
    {
        QFile c(cut);
        ASSERT_TRUE(c.open(QIODevice::WriteOnly));
        c.write(all.left(all.size() - 4));
    }

    LinkWindow lw;
    ASSERT_TRUE(lw.replay(cut, 0));
    EXPECT_EQ(lw.w.state.live.frameCount(), 19);
    EXPECT_EQ(lw.w.tp.messages.shown, QStringList({"原始录制不完整：已回放到最后一条完整记录（共 19 条）。"}));

    // a playback in progress refuses a replay; so does a file that is not a capture
    lw.w.tp.messages.shown.clear();
    lw.w.state.playbackRunning = true;
    lw.dialogs.openPath = whole;
    lw.tools->Replay_Item->trigger();
    EXPECT_FALSE(lw.w.form->ports().replaying());
    lw.w.state.playbackRunning = false;
    lw.dialogs.openPath = dir.path();
    lw.tools->Replay_Item->trigger();
    EXPECT_FALSE(lw.w.form->ports().replaying());
    ASSERT_EQ(lw.w.tp.messages.shown.size(), 2);
    EXPECT_TRUE(lw.w.tp.messages.shown[0].startsWith("无法回放原始录制：")) << lw.w.tp.messages.shown[0].toStdString();

    // a paced replay can be stopped; opening a port also ends it
    lw.w.tp.messages.shown.clear();
    lw.dialogs.openPath = whole;
    lw.tools->setReplaySpeed(1);
    lw.tools->Replay_Item->trigger();
    ASSERT_TRUE(lw.w.form->ports().replaying());
    EXPECT_TRUE(lw.tools->Replay_Stop_Item->isEnabled());
    waitFor([] { return false; }, 150);
    lw.tools->Replay_Stop_Item->trigger();
    EXPECT_FALSE(lw.w.form->ports().replaying());
    EXPECT_LT(lw.w.state.live.frameCount(), 19 + 10);
    EXPECT_TRUE(lw.w.tp.messages.shown.isEmpty());
    lw.tools->Replay_Item->trigger();
    ASSERT_TRUE(lw.w.form->ports().replaying());
    PtyPair pty;
    lw.w.tp.ports.list = {{"ptyDevice", QString::fromStdString(pty.path)}};
    lw.w.form->ports().Scan_Prt();
    lw.w.form->ports().Open_Port_ButtonClick();
    EXPECT_TRUE(lw.w.state.portOpen);
    EXPECT_FALSE(lw.w.form->ports().replaying());
    lw.w.form->ports().Open_Port_ButtonClick();
}

TEST(LinkWindow, ReplayDecodesInTheCapturesModeAndGivesTheModeBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bt.wmxraw");
    {
        RawCaptureWriter wr;
        RawHeader h;
        h.mode = FrameDecoder::Mode::Bluetooth;
        ASSERT_EQ(wr.start(path, h, 0), "");
        for (int i = 0; i < 30; ++i) {
            Bytes b = frame(std::vector<float>(10, float(i)));  // 42 bytes: taken in either mode
            b += frame({float(i)});                              // 6 bytes: only a normal decoder takes it
            wr.takeBytes(b.data(), b.size(), i * 1000);
        }
        ASSERT_EQ(wr.finish(), "");
    }
    LinkWindow lw;
    ASSERT_EQ(lw.w.state.pipeline.decoder().mode(), FrameDecoder::Mode::Normal);
    ASSERT_TRUE(lw.replay(path, 0));
    EXPECT_EQ(lw.w.state.live.frameCount(), 30);
    EXPECT_EQ(lw.w.state.pipeline.decoder().mode(), FrameDecoder::Mode::Normal);
}

TEST(LinkWindow, FailedRecordingStopsAndIsShownOnce)
{
    QTemporaryDir dir;
    // a capture to feed the window: 400 records of 1000 bytes
    const QString source = dir.filePath("src.wmxraw");
    {
        RawCaptureWriter wr;
        ASSERT_EQ(wr.start(source, RawHeader{}, 0), "");
        Bytes chunk;
        for (int i = 0; i < 100; ++i)
            chunk += frame({float(i)});
        chunk.resize(1000, 0);
        for (int i = 0; i < 400; ++i)
            wr.takeBytes(chunk.data(), chunk.size(), i);
        ASSERT_EQ(wr.finish(), "");
    }
    const QString target = dir.filePath("out.wmxraw");
    // the window runs in a child whose files cannot grow past 100 KB
    const int code = runInChild([&] {
        limitFileSize(100000);
        LinkWindow lw;
        lw.dialogs.savePath = target;
        lw.tools->Raw_Start_Item->trigger();
        if (!lw.tools->recorder().recording())
            return 10;
        if (!lw.replay(source, 0))
            return 11;
        waitFor([] { return false; }, 1200);  // the once-a-second flush finds nothing more to say
        if (lw.tools->recorder().recording() || lw.tools->Raw_Stop_Item->isEnabled())
            return 12;
        if (lw.w.tp.messages.shown.size() != 1 || !lw.w.tp.messages.shown[0].startsWith("原始录制已停止："))
            return 13;
        if (!lw.w.tp.messages.shown[0].contains(".part"))
            return 14;
        return QFile::exists(target) ? 15 : 0;
    });
    EXPECT_EQ(code, 0);
}
