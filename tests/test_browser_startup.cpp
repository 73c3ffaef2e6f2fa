// The browser engine at start-up: the windows built as the program builds them, with the feed
// off and on. Each test needs a process of its own (the engine's helpers are counted), which
// ctest gives it.
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"

#include "app/WindowSet.h"
#include "online/RecordingUrlOpener.h"
#include "online/Res_Updata.h"
#include "online/WebFeed.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

namespace {

// Direct children of this process that are the engine's helpers (what `pgrep -P` lists).
int engineHelpers()
{
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    int n = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();  // pid (comm) state ppid ...
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QByteArray comm = line.mid(open + 1, close - open - 1);
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self && comm.startsWith("QtWebEngine"))
            ++n;
    }
    return n;
}

// Views and pages anywhere in the program's windows.
int enginePieces()
{
    QSet<QObject*> seen;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        for (QObject* o : w->findChildren<QWebEngineView*>())
            seen.insert(o);
        for (QObject* o : w->findChildren<QWebEnginePage*>())
            seen.insert(o);
    }
    return int(seen.size());
}

struct StartedProgram {
    LoopbackHttpServer server;
    RecordingUrlOpener opener;
    TestWindow w;
    TRes_Updata_Form* browser = nullptr;

    explicit StartedProgram(bool feedOn)
    {
        server.route("/cloud.html", {200, "<html><head><title>cloud</title></head></html>", "text/html"});
        server.route("/wavemonix/check.html", {200, "<html><head><title>check</title></head></html>", "text/html"});
        server.route("/wavemonix/res.txt", {404, ""});
        qputenv(kFeedBaseVariable, feedOn ? server.base().toUtf8() : QByteArray("none"));
        w.tp.platform.links = &opener;
        w.tp.platform.feedBase = feedBaseAddress();  // as the program reads it
        w.state.feed.CloudLink = server.url("/cloud.html");
        buildWindows(*w.form, w.state, w.tp.platform);
        w.form->show();
        browser = w.form->windows()->resources;
    }
};

}  // namespace

TEST(BrowserStartUp, WithTheFeedOffNoEngineStartsUntilTheBrowserIsOpened)
{
    StartedProgram p(false);
    ASSERT_NE(p.browser, nullptr);
    ASSERT_TRUE(p.w.tp.platform.feedBase.isEmpty());
    spin(1000);  // room for anything started at start-up to show itself
    EXPECT_EQ(p.browser->WebBrowserx, nullptr);
    EXPECT_EQ(p.browser->WebBrowser, nullptr);
    EXPECT_EQ(enginePieces(), 0);
    EXPECT_EQ(engineHelpers(), 0);

    // First use: the pane is made, the engine's helpers start and the page loads.
    p.browser->show();
    ASSERT_NE(p.browser->WebBrowserx, nullptr);
    EXPECT_TRUE(waitUntil([&] { return engineHelpers() > 0; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return p.browser->WebBrowserx->title() == "cloud"; }, 30000));
    EXPECT_EQ(p.server.hits("/wavemonix/check.html"), 0);
}

TEST(BrowserStartUp, WithTheFeedOnTheCheckPageIsLoadedWithoutAPane)
{
    StartedProgram p(true);
    ASSERT_EQ(p.w.tp.platform.feedBase, p.server.base());
    ASSERT_NE(p.browser, nullptr);
    EXPECT_TRUE(waitUntil([&] { return p.server.hits("/wavemonix/check.html") == 1; }, 30000));
    ASSERT_NE(p.browser->WebBrowser, nullptr);
    EXPECT_TRUE(waitUntil([&] { return p.browser->WebBrowser->title() == "check"; }, 30000));
    EXPECT_EQ(p.browser->WebBrowserx, nullptr);
    EXPECT_EQ(enginePieces(), 1);  // the check page alone
    EXPECT_EQ(p.server.hits("/cloud.html"), 0);
}
