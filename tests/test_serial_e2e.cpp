// The real program's serial path through a real pseudo-terminal.
#include "FakePlatform.h"
#include "FrameBytes.h"
#include "PtyPair.h"
#include "app/Main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <thread>

using namespace wmx;
using namespace wmx::test;

namespace {

// Members are built in declaration order. The pseudo-terminal and fake platform exist before the
// form, which takes state and platform by reference. The pseudo-terminal's path is the only port
// listed. The mask sets the low ten bits, matching the ten values per frame sent by the first
// test.
struct Rig {
    PtyPair pty;
    TestPlatform tp;
    AppState state;
    std::unique_ptr<TForm1> form;
    Rig()
    {
        tp.ports.list = {{"ptyDevice", QString::fromStdString(pty.path)}};
        state.channelMask = 0x3FF;
        form = std::make_unique<TForm1>(state, tp.platform);
    }
    // Serial data arrives through the event loop, so it is pumped in 20 ms slices. The final
    // done() is returned, so a success in the last slice still counts.
    bool waitFor(const std::function<bool()>& done, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

}  // namespace

TEST(SerialEndToEnd, EveryFrameOnceInOrderWithGarbageBurstsAndSplits)
{
    Rig r;
    ASSERT_FALSE(r.pty.path.empty());
    r.form->ports().Baud_ComboBox->setCurrentText("256000");
    r.form->Open_Port_ButtonClick();
    ASSERT_TRUE(r.state.portOpen) << r.tp.messages.shown.join(";").toStdString();
    EXPECT_EQ(r.form->ports().Open_Port_Button->text(), "关闭端口");
    EXPECT_EQ(r.form->ports().Port_Status_Label->text(), " 端口已开启");
    EXPECT_FALSE(r.form->ports().Baud_ComboBox->isEnabled());
    EXPECT_EQ(r.form->comm()->actualBaud(), 256000);

    // Values are i + k/16. At most 199999 + 9/16 needs 18 integer bits plus 4 fraction bits, 22 of
    // float's 24, so every value is exact and the plain != below is valid.
    const int kFrames = 200000;
    std::thread device([&] {
        Bytes out;
        // Stray '$' bytes force the decoder to resynchronise. They are inserted at i = 500, 1497
        // and so on, every 997 frames.
        const Bytes garbage{'$', 0x11, 0x00, '$', '$', 0x7F, 0x05};
        for (int i = 0; i < kFrames; ++i) {
            std::vector<float> v(10);
            for (int k = 0; k < 10; ++k)
                v[std::size_t(k)] = float(i) + float(k) / 16.0f;
            out += frame(v);
            if (i % 997 == 500)
                out += garbage;
            // bursts of varying size, written with odd split points
            if (out.size() > std::size_t(3000 + (i % 7) * 9000) || i == kFrames - 1) {
                // Cutting at a third plus one splits the burst at a point that generally falls
                // inside a frame.
                const std::size_t cut = out.size() / 3 + 1;
                r.pty.writeAll(out.data(), cut);
                r.pty.writeAll(out.data() + cut, out.size() - cut);
                out.clear();
            }
        }
    });
    const bool all = r.waitFor([&] { return r.state.live.frameCount() >= kFrames; }, 60000);
    device.join();
    // The predicate is never true, so this just pumps for 200 ms and lets any duplicate frames
    // show in the count.
    r.waitFor([] { return false; }, 200);  // anything extra would show up now
    ASSERT_TRUE(all) << r.state.live.frameCount();
    EXPECT_EQ(r.state.live.frameCount(), kFrames);
    const Trace& ch1 = r.state.live.traces()[0];
    const Trace& ch10 = r.state.live.traces()[9];
    ASSERT_EQ(ch1.size(), std::size_t(kFrames));
    int wrong = 0;
    for (int i = 0; i < kFrames; ++i)
        if (ch1.at(std::size_t(i)) != float(i) || ch10.at(std::size_t(i)) != float(i) + 9.0f / 16.0f) {
            // Only the first four mismatches are reported, to keep the output short.
            if (++wrong < 5)
                ADD_FAILURE() << "frame " << i << ": " << ch1.at(std::size_t(i)) << " " << ch10.at(std::size_t(i));
        }
    EXPECT_EQ(wrong, 0);

    r.form->Open_Port_ButtonClick();
    EXPECT_FALSE(r.state.portOpen);
    EXPECT_EQ(r.form->ports().Port_Status_Label->text(), " 端口未开启");
    EXPECT_TRUE(r.form->ports().Baud_ComboBox->isEnabled());
}

TEST(SerialEndToEnd, NonStandardRatesReallySet)
{
    for (const char* rate : {"128000", "256000", "9600"}) {
        Rig r;
        r.form->ports().Baud_ComboBox->setCurrentText(rate);
        r.form->Open_Port_ButtonClick();
        ASSERT_TRUE(r.state.portOpen);
        EXPECT_EQ(r.form->comm()->actualBaud(), QString(rate).toInt());
        // The read interval follows the rate: 20 ms at 9600, 1 ms at the faster rates.
        EXPECT_EQ(r.form->comm()->readIntervalMs(), QString(rate) == "9600" ? 20 : 1);
        r.form->Open_Port_ButtonClick();
    }
}

TEST(SerialEndToEnd, BusyPortRefused)
{
    Rig r;
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. The
    // exclusive non-blocking lock must make the form's open fail with exactly one message.
    const int holder = ::open(r.pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    r.form->Open_Port_ButtonClick();
    EXPECT_EQ(r.tp.messages.shown, QStringList({"端口打开错误！"}));
    EXPECT_FALSE(r.state.portOpen);
    EXPECT_EQ(r.form->ports().Open_Port_Button->text(), "打开端口");
    ::close(holder);
}

TEST(SerialEndToEnd, UnplugClosesOnceAndKeepsData)
{
    Rig r;
    r.form->Open_Port_ButtonClick();
    ASSERT_TRUE(r.state.portOpen);
    Bytes f;
    for (int i = 0; i < 50; ++i)
        f += frame({float(i), 1, 2});
    r.pty.writeAll(f.data(), f.size());
    // Waiting for only 49 frames lets the last one still be pending. The count of 50 checked after
    // the unplug shows it was decoded and not dropped.
    ASSERT_TRUE(r.waitFor([&] { return r.state.live.frameCount() >= 49; }));
    // Closing the master side hangs up the port, as an unplugged device would.
    r.pty.closeMaster();
    ASSERT_TRUE(r.waitFor([&] { return !r.state.portOpen; }, 5000));
    r.waitFor([] { return false; }, 300);
    // The unplug must be reported once, not once per failed read.
    EXPECT_EQ(r.tp.messages.shown.size(), 1);
    EXPECT_EQ(r.form->ports().Port_Status_Label->text(), " 端口未开启");
    EXPECT_EQ(r.form->ports().Open_Port_Button->text(), "打开端口");
    EXPECT_EQ(r.state.live.frameCount(), 50);
}

TEST(SerialEndToEnd, ClosingThePortKeepsEverythingAlreadyRead)
{
    Rig r;
    r.form->Open_Port_ButtonClick();
    ASSERT_TRUE(r.state.portOpen);
    // Far more than the window decodes in one turn, all read before it gets a turn; the last
    // frame carries a "$" among its values, so only the stream's end settles it.
    const int kFrames = 150000;
    Bytes all;
    for (int i = 0; i < kFrames - 1; ++i)
        all += frame({float(i), 1, 2});
    // All four bytes of this float are the '$' character, 0x24.
    all += frame({fromBits(0x24242424u), 1, 2});
    std::thread device([&] { r.pty.writeAll(all.data(), all.size()); });
    device.join();
    QElapsedTimer t;
    t.start();
    // No events are processed here, so the window decodes nothing. The queued count can still
    // reach the total only if reading goes on without this thread's event loop.
    while (r.form->comm()->queuedBytes() < all.size() && t.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no event loop: nothing taken yet
    ASSERT_EQ(r.form->comm()->queuedBytes(), all.size());

    // Closing must decode everything still queued, including the last frame. Its value is compared
    // by bits, so it must be exact.
    r.form->Open_Port_ButtonClick();
    EXPECT_FALSE(r.state.portOpen);
    EXPECT_EQ(r.state.live.frameCount(), kFrames);
    ASSERT_EQ(r.state.live.traces()[0].size(), std::size_t(kFrames));
    EXPECT_EQ(bits(r.state.live.traces()[0].at(kFrames - 1)), 0x24242424u);
    EXPECT_EQ(r.state.live.traces()[0].at(kFrames - 2), float(kFrames - 2));

    // the next stream starts empty
    r.form->Open_Port_ButtonClick();
    ASSERT_TRUE(r.state.portOpen);
    // Reopening starts with nothing left over from the previous stream.
    EXPECT_EQ(r.form->comm()->queuedBytes(), 0u);
    r.form->Open_Port_ButtonClick();
}
