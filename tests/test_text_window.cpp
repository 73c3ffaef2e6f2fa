// The window's side of text lines: the format menu kept per port, and a text stream through a real
// pseudo-terminal into the chart's traces.
#include "FakePlatform.h"
#include "PtyPair.h"
#include "acquisition/LinkTools.h"
#include "acquisition/PortPanel.h"
#include "acquisition/TextConsoleWindow.h"
#include "app/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <poll.h>
#include <thread>

using namespace wmx;
using namespace wmx::test;

TEST(TextWindow, FormatKeptPerPortAndTextLinesReachTheTraces)
{
    QTemporaryDir dir;
    // A settings store in a temporary folder, so the per-port choices start empty and do not
    // outlive the test.
    auto store = createFileSettingsStore(dir.path());
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    TestPlatform tp;
    // The second port's path does not exist; only its stored choice is used, and it is never
    // opened.
    tp.ports.list = {{"ptyA", QString::fromStdString(pty.path)}, {"other", "/nonexistent/port"}};
    tp.platform.settings = store.get();
    AppState state;
    // 0x3FF sets the ten low bits: channels 0 to 9 on.
    state.channelMask = 0x3FF;
    TForm1 form(state, tp.platform);
    LinkTools& links = form.links();
    PortPanel& ports = form.ports();

    ports.Chose_COM_Port_BOX->setCurrentIndex(0);
    links.Format_Text_Item->trigger();
    // Choosing the text item stores 1 under the current port's name.
    EXPECT_EQ(loadLineFormat(*store, "ptyA"), std::optional<int>(1));
    // another port keeps its own choice (none: binary frames)
    ports.Chose_COM_Port_BOX->setCurrentIndex(1);
    // The menu's checks are refreshed for the selected port only when it is about to show, so the
    // signal is emitted here by hand.
    emit links.Format_Menu->aboutToShow();
    // A port with no stored choice shows the binary item checked.
    EXPECT_TRUE(links.Format_Binary_Item->isChecked());
    links.Format_Auto_Item->trigger();
    EXPECT_EQ(loadLineFormat(*store, "other"), std::optional<int>(2));
    ports.Chose_COM_Port_BOX->setCurrentIndex(0);
    emit links.Format_Menu->aboutToShow();
    EXPECT_TRUE(links.Format_Text_Item->isChecked());

    // Opening the port applies the stored choice for that port to the pipeline.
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
    // The window reads the port through its own event handling, so the test only pumps events.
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
    // The health text reports the text format and the seven status lines as non-data lines.
    EXPECT_TRUE(health.contains(QStringLiteral("文本行（非数据）：7"))) << health.toStdString();
    ports.closePort();
}

// The terminal shows the lines that are not frames and sends what is typed to the open port.
TEST(TextWindow, ConsoleShowsTextLinesAndSendsToThePort)
{
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    TestPlatform tp;
    tp.ports.list = {{"ptyA", QString::fromStdString(pty.path)}};
    AppState state;
    TForm1 form(state, tp.platform);
    LinkTools& links = form.links();
    links.setFrameFormat(FrameFormat::Text);
    // The menu item opens the console window.
    links.Console_Item->trigger();
    TextConsoleWindow* c = links.console();
    ASSERT_TRUE(c && c->isVisible());
    form.ports().Open_Port_ButtonClick();
    ASSERT_TRUE(state.portOpen);

    // Two text lines and two frames. Only the text lines belong in the console.
    const std::string lines = "boot v1.2\r\n1,2\r\nsensor ok\r\n3,4\r\n";
    pty.writeAll(lines.data(), lines.size());
    QElapsedTimer t;
    t.start();
    while (links.consoleLines().size() < 2 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The store fills as lines arrive, but the view changes only on refresh().
    c->refresh();
    EXPECT_EQ(c->Lines_Text->toPlainText(), "boot v1.2\nsensor ok");
    c->Show_Time_Box->setChecked(true);
    c->refresh();
    // With times on, each line gets a time prefix before the text.
    EXPECT_TRUE(c->Lines_Text->toPlainText().endsWith(" sensor ok"));

    c->Send_Edit->setText("AT+GO");
    // The combo box index is the LineEnding value.
    c->Line_End_Box->setCurrentIndex(int(LineEnding::LF));
    c->Send_Button->click();
    std::string got;
    t.restart();
    // Reads the master side, polling 10 ms at a time, until the six bytes "AT+GO\n" have arrived.
    while (got.size() < 6 && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        char b[16];
        pollfd p{pty.master, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            const ssize_t n = ::read(pty.master, b, sizeof b);
            if (n > 0)
                got.append(b, std::size_t(n));
        }
    }
    EXPECT_EQ(got, "AT+GO\n");
    t.restart();
    // The button stays disabled while a write is pending, so the test waits for it before checking
    // the status.
    while (!c->Send_Button->isEnabled() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The status then reports the six bytes sent.
    EXPECT_TRUE(c->Send_Status_Label->text().contains("6")) << c->Send_Status_Label->text().toStdString();
    // Up recalls the last line sent, as in a shell.
    QTest::keyClick(c->Send_Edit, Qt::Key_Up);
    EXPECT_EQ(c->Send_Edit->text(), "AT+GO");

    // Index 1 is hex mode. "zz" is not hex, so the status names the hex problem and nothing is
    // sent.
    c->Send_Mode_Box->setCurrentIndex(1);
    c->Send_Edit->setText("zz");
    c->Send_Button->click();
    EXPECT_TRUE(c->Send_Status_Label->text().contains("十六进制"));
    c->Clear_Button->click();
    EXPECT_TRUE(c->Lines_Text->toPlainText().isEmpty());
    form.ports().closePort();
}

// The window keeps the newest lines only, however they arrive: in refreshes that each stay under
// the limit, and in one refresh that brings more than the store keeps. While it follows a fast
// stream it shows just the newest screens, and all the kept lines again once scrolling is paused.
TEST(TextWindow, ConsoleKeepsTheNewestLinesOnly)
{
    TextLineStore store;
    TextConsoleWindow c(store, [] { return -1; });
    const QTextDocument* doc = c.Lines_Text->document();
    const int limit = int(TextLineStore::kMaxLines);
    int next = 0;
    // Adds n lines numbered on from the last one, then refreshes the view once.
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i, ++next)
            store.add(QStringLiteral("line %1").arg(next), 0);
        c.refresh();
    };
    // The view must hold exactly `lines` blocks ending with the newest line.
    auto holdsTheNewest = [&](int lines) {
        EXPECT_EQ(doc->blockCount(), lines);
        EXPECT_EQ(doc->firstBlock().text(), QStringLiteral("line %1").arg(next - lines));
        EXPECT_EQ(doc->lastBlock().text(), QStringLiteral("line %1").arg(next - 1));
    };
    // While paused, the view keeps every stored line, so holdsTheNewest(limit) checks the full
    // window.
    c.Pause_Scroll_Box->setChecked(true);
    for (int round = 0; round < 3; ++round)
        add(limit / 2 + 7);
    holdsTheNewest(limit);
    // A single refresh that brings more lines than the store keeps.
    add(limit + 123);
    holdsTheNewest(limit);

    c.Pause_Scroll_Box->setChecked(false);
    // While following, the view shows only a few screens of the newest lines, fewer than a tenth
    // of the limit.
    add(limit / 2);
    EXPECT_LT(doc->blockCount(), limit / 10);
    holdsTheNewest(doc->blockCount());
    // Pausing again brings every kept line back into view.
    c.Pause_Scroll_Box->setChecked(true);
    holdsTheNewest(limit);

    // following again at a slow pace: every line stays readable
    c.Pause_Scroll_Box->setChecked(false);
    // A full store, then single lines each refreshed: at this pace the view must end up holding
    // all the kept lines again.
    add(limit);
    for (int i = 0; i < 12; ++i)
        add(1);
    holdsTheNewest(limit);
}
