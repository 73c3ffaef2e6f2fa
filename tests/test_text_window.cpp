// The window's side of text lines: the format menu kept per port, and a text stream through a real
// pseudo-terminal into the chart's traces.
#include "FakePlatform.h"
#include "PtyPair.h"
#include "acquisition/LinkTools.h"
#include "acquisition/PortPanel.h"
#include "app/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace wmx;
using namespace wmx::test;

TEST(TextWindow, FormatKeptPerPortAndTextLinesReachTheTraces)
{
    QTemporaryDir dir;
    auto store = createFileSettingsStore(dir.path());
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    TestPlatform tp;
    tp.ports.list = {{"ptyA", QString::fromStdString(pty.path)}, {"other", "/nonexistent/port"}};
    tp.platform.settings = store.get();
    AppState state;
    state.channelMask = 0x3FF;
    TForm1 form(state, tp.platform);
    LinkTools& links = form.links();
    PortPanel& ports = form.ports();

    ports.Chose_COM_Port_BOX->setCurrentIndex(0);
    links.Format_Text_Item->trigger();
    EXPECT_EQ(loadLineFormat(*store, "ptyA"), std::optional<int>(1));
    // another port keeps its own choice (none: binary frames)
    ports.Chose_COM_Port_BOX->setCurrentIndex(1);
    emit links.Format_Menu->aboutToShow();
    EXPECT_TRUE(links.Format_Binary_Item->isChecked());
    links.Format_Auto_Item->trigger();
    EXPECT_EQ(loadLineFormat(*store, "other"), std::optional<int>(2));
    ports.Chose_COM_Port_BOX->setCurrentIndex(0);
    emit links.Format_Menu->aboutToShow();
    EXPECT_TRUE(links.Format_Text_Item->isChecked());

    ports.Open_Port_ButtonClick();
    ASSERT_TRUE(state.portOpen) << tp.messages.shown.join(";").toStdString();
    EXPECT_EQ(state.pipeline.format(), FrameFormat::Text);

    const int kLines = 2000;
    std::thread device([&] {
        std::string out;
        for (int i = 0; i < kLines; ++i) {
            out += std::to_string(i) + " 2.5\r\n";
            if (i % 300 == 0)
                out += "status ok\r\n";
        }
        pty.writeAll(out.data(), out.size());
    });
    QElapsedTimer t;
    t.start();
    while (state.live.frameCount() < kLines && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    device.join();
    ASSERT_EQ(state.live.frameCount(), kLines);
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(state.live.trace(0).at(std::size_t(i)), float(i));
        ASSERT_EQ(state.live.trace(1).at(std::size_t(i)), 2.5f);
    }
    const QString health = links.healthTextNow();
    EXPECT_TRUE(health.contains(QStringLiteral("数据格式：文本行"))) << health.toStdString();
    EXPECT_TRUE(health.contains(QStringLiteral("文本行（非数据）：7"))) << health.toStdString();
    ports.closePort();
}
