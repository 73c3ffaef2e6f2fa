// The resource browser with the real browser engine, against pages and a feed served on 127.0.0.1.
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"

#include "online/Res_Updata.h"
#include "online/WebFeed.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

namespace {

const QByteArray kFeed = "11\r\nfeed\r\n"
                         "xEntry@http://example.com/e\r\n"
                         "$$$\r\n"
                         "*First tool;1.0;2024-01-01;1.5;@%1/res1.html@%1/dl1.html\r\n"
                         " \r\n"
                         "*Second tool;2.0;2024-02-02;0.3;@%1/res2.html@%1/dl2.html\r\n"
                         "*Third tool;3.1;2024-03-03;12;@%1/res3.html@%1/dl3.html\r\n"
                         "###\r\n";

QByteArray page(const QByteArray& title, const QByteArray& body = {})
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body
           + "</body></html>";
}

// Fixture that owns everything one form needs. The form is built on references to state, feed and
// messages, and members are destroyed in reverse order of declaration. So the form goes first and
// the server last, and nothing the form holds dies before it.
struct Browser {
    LoopbackHttpServer server;
    RecordingMessages messages;
    FeedState state;
    std::unique_ptr<WebFeed> feed;
    std::unique_ptr<TRes_Updata_Form> form;

    // Serves the feed and every page from the loopback server. It points each link in the state at
    // that server, then builds the feed and the form on the same state.
    explicit Browser(const QByteArray& feedText = kFeed)
    {
        // The base address is turned into bytes once so it can be spliced into the byte-string
        // feed. With kFeed, "@%1/res1.html" becomes the server's base followed by "/res1.html".
        const QByteArray base = server.base().toUtf8();
        // A copy is made because QByteArray::replace changes its object in place, and feedText is
        // a const reference.
        server.route("/wavemonix/res.txt", {200, QByteArray(feedText).replace("%1", base)});
        // Each plain page gets its own path, without the leading slash, as its title. For example,
        // "/b.html" has the title "b.html", which the new-window test reads back through
        // document.title.
        for (const char* p : {"/cloud.html", "/shop.html", "/home.html", "/msg.html", "/res1.html", "/res2.html",
                              "/res3.html", "/dl1.html", "/dl2.html", "/dl3.html", "/b.html"})
            server.route(p, {200, page(QByteArray(p).mid(1)), "text/html; charset=utf-8"});
        // Every right button press and every context menu the page sees is counted.
        const QByteArray counting =
            "<div style=\"width:600px;height:300px\">x</div><script>window.rights=0;"
            "document.addEventListener('mousedown',e=>{if(e.button==2)window.rights++;});"
            "document.addEventListener('contextmenu',e=>{window.rights++;e.preventDefault();});</script>";
        server.route("/board.html", {200, page("board", counting), "text/html; charset=utf-8"});
        // Replaces the loop's plain /cloud.html route, as the later route for a path is the one
        // served. The cloud page therefore counts right clicks and has the title "cloud" rather
        // than "cloud.html".
        server.route("/cloud.html", {200, page("cloud", counting), "text/html; charset=utf-8"});
        // The link fills a 600x300 block, so a click at (100,100) on the rendered page lands on
        // it. target="_blank" asks for a new window.
        server.route("/a.html", {200,
                                 page("a", "<a href=\"/b.html\" target=\"_blank\" style=\"display:block;"
                                           "width:600px;height:300px;background:#ccc\">open</a>"),
                                 "text/html; charset=utf-8"});
        // Defaults are set first and then overwritten one by one, so every page the form can open
        // is on the loopback server. ForumLink has no route and would get the server's answer for
        // an unknown path.
        setDefaultLinks(state);
        state.CloudLink = server.url("/cloud.html");
        state.ShopLink = server.url("/shop.html");
        state.HomeLink = server.url("/home.html");
        state.MessageLink = server.url("/msg.html");
        state.BoardLink = server.url("/board.html");
        state.ForumLink = server.url("/forum.html");
        feed = std::make_unique<WebFeed>(state, server.base(), FeedTiming{3000, 100000});
        // The form is handed the same state object as the feed, so the links set above are the
        // ones it opens.
        form = std::make_unique<TRes_Updata_Form>(state, *feed, messages);
        form->setPollInterval(20);
    }
    // Starts a fetch and blocks until fetchFinished, returning the flag it carried.
    bool fetch()
    {
        bool done = false, ok = false;
        // The connection is made before Get_Web_Data is called, so a finish signalled during the
        // call is not missed. The comma operator sets both flags.
        auto c = QObject::connect(feed.get(), &WebFeed::fetchFinished, [&](bool r) { done = true, ok = r; });
        feed->Get_Web_Data();
        waitUntil([&] { return done; });
        // The lambda captures the two locals by reference, so it must be disconnected before they
        // go out of scope. A later fetch in the same test would otherwise write to dead stack
        // slots.
        QObject::disconnect(c);
        return ok;
    }
    // Returns an empty string until the pane exists, because the engine view is made only on first
    // use.
    QString paneUrl() const { return form->WebBrowserx ? form->WebBrowserx->url().toString() : QString(); }
    bool waitForPane(const QString& url)
    {
        // The URL comparison comes first, so while no pane exists (empty URL) the page is never
        // asked whether it is loading. The wait allows 20000 ms because a first engine start can
        // be slow.
        return waitUntil([&] { return paneUrl() == url && !form->WebBrowserx->page()->isLoading(); }, 20000);
    }
    // Nothing of the browser engine exists: no pane, no page.
    bool noEngine() const
    {
        // Besides the three pointers, it searches the form's children for any page or view, so an
        // engine object made but not stored in a pointer still counts.
        return !form->WebBrowserx && !form->WebBrowsers && !form->WebBrowser
               && form->findChildren<QWebEnginePage*>().isEmpty() && form->findChildren<QWebEngineView*>().isEmpty();
    }
    QVariant js(const QString& code)
    {
        QVariant result;
        bool done = false;
        // runJavaScript answers through a callback on a later event-loop turn. The wait spins the
        // loop until the callback has stored the value. It needs WebBrowserx to exist.
        form->WebBrowserx->page()->runJavaScript(code, [&](const QVariant& v) { result = v, done = true; });
        waitUntil([&] { return done; });
        return result;
    }
    QStringList column0() const
    {
        QStringList out;
        // A row without an item in column 0 yields an empty string, so the list always has
        // rowCount entries.
        for (int r = 0; r < form->StringGrid->rowCount(); ++r)
            out << (form->StringGrid->item(r, 0) ? form->StringGrid->item(r, 0)->text() : QString());
        return out;
    }
    void doubleClickRow(int row)
    {
        // StringGridDblClick takes no row, so the row is selected first and the handler works from
        // the selection.
        form->StringGrid->selectRow(row);
        form->StringGridDblClick();
    }
};

}  // namespace

TEST(ResourceBrowser, StartsOnTheCloudPageWithAnEmptyGridBeforeAnyFetch)
{
    Browser b;
    // The window title and the 1044x522 size are checked before the form is shown.
    EXPECT_EQ(b.form->windowTitle(), QStringLiteral("Tervane  最新资源浏览"));
    EXPECT_EQ(b.form->size(), QSize(1044, 522));

    b.form->show();
    // Showing the form, with no fetch and no other page asked for, loads the cloud link into the
    // pane.
    EXPECT_TRUE(b.waitForPane(b.state.CloudLink));
    // The pane starts on the row just below the status bar's last row.
    EXPECT_EQ(b.form->WebBrowserx->geometry().top(), b.form->StatusBar1->geometry().bottom() + 1);
    // 522 - 177 - 25 = 320. 177 is also the expanded panel height checked in the header test.
    EXPECT_EQ(b.form->WebBrowserx->height(), 522 - 177 - 25);
    EXPECT_EQ(b.form->StringGrid->rowCount(), 1);
    // The first column takes what is left after 195 pixels for the other columns.
    EXPECT_EQ(b.form->StringGrid->columnWidth(0), b.form->StringGrid->width() - 195);
    EXPECT_EQ(b.form->StringGrid->horizontalHeaderItem(0)->text(), QStringLiteral("资源说明   (...双击浏览...)"));
    EXPECT_FALSE(b.form->DownLoad_Button->isEnabled());
    EXPECT_TRUE(b.form->FlipPanel1->header()->text().isEmpty());
    EXPECT_FALSE(b.form->Tie_Button1->isVisible());
    // On the one empty row, a double click opens nothing: BrowserPage stays 0 and the address box
    // stays empty.
    b.doubleClickRow(0);
    EXPECT_EQ(b.form->BrowserPage, 0);
    EXPECT_TRUE(b.form->URLEdit1->text().isEmpty());
}

TEST(ResourceBrowser, GridFilledFromAServedFeedAndRowsOpenTheirLinks)
{
    Browser b;
    ASSERT_TRUE(b.fetch());
    b.form->show();
    const QString base = b.server.base();
    // The " " line between the first and second tool is kept as a row of its own, so four rows
    // appear.
    EXPECT_EQ(b.column0(), (QStringList{"First tool", " ", "Second tool", "Third tool"}));
    // Columns 1 to 3 of row 3 come from the second to fourth fields of "*Third
    // tool;3.1;2024-03-03;12;...".
    EXPECT_EQ(b.form->StringGrid->item(3, 1)->text(), "3.1");
    EXPECT_EQ(b.form->StringGrid->item(3, 2)->text(), "2024-03-03");
    EXPECT_EQ(b.form->StringGrid->item(3, 3)->text(), "12");
    // BrowseLinks holds the first link of each row with %1 already replaced. The separator row
    // keeps an empty entry, so indexes match the rows.
    EXPECT_EQ(b.form->BrowseLinks, (QStringList{base + "/res1.html", "", base + "/res2.html", base + "/res3.html"}));
    EXPECT_TRUE(b.form->DownLoad_Button->isEnabled());
    // The count of 4 includes the separator row.
    EXPECT_TRUE(b.form->FlipPanel1->header()->text().startsWith(QStringLiteral("获取最新资源成功...   共计：4条...")));
    EXPECT_TRUE(b.form->FlipPanel1->header()->text().contains(QStringLiteral("当前版本: 1.0 , 最新版本: 1.1")));

    // Showing again after the same fetch gives the same rows and links.
    const QStringList links = b.form->BrowseLinks;
    b.form->hide();
    // Reopening must not add the fetched rows a second time or rebuild the links differently.
    b.form->show();
    EXPECT_EQ(b.column0(), (QStringList{"First tool", " ", "Second tool", "Third tool"}));
    EXPECT_EQ(b.form->BrowseLinks, links);

    // Browsing a row sets BrowserPage to 3 and puts its link in the address box.
    b.doubleClickRow(3);
    EXPECT_EQ(b.form->BrowserPage, 3);
    EXPECT_EQ(b.form->URLEdit1->text(), base + "/res3.html");
    EXPECT_TRUE(b.waitForPane(base + "/res3.html"));

    b.form->StringGrid->selectRow(0);
    // The download button uses the selected row's second link: row 0 leads to dl1.html.
    // BrowserPage keeps the 3 set by the earlier browse.
    b.form->DownLoad_ButtonClick();
    EXPECT_EQ(b.form->BrowserPage, 3);
    EXPECT_TRUE(b.waitForPane(base + "/dl1.html"));

    // A separator row has no links: nothing happens.
    b.doubleClickRow(1);
    // On the separator row, both browse and download do nothing. The address box keeps dl1.html,
    // and no message box is shown.
    b.form->DownLoad_ButtonClick();
    EXPECT_EQ(b.form->URLEdit1->text(), base + "/dl1.html");
    EXPECT_TRUE(b.messages.shown.isEmpty());
}

TEST(ResourceBrowser, NonWebResourceLinksAreNotFollowedAndMalformedLinesStopTheFilling)
{
    // The Trap row's links are javascript: and file: addresses. Broken has only three fields, and
    // Never follows it.
    Browser b("11\r\nx\r\n$$$\r\n"
              "*Trap;1;1;1;@javascript:document.title='owned'@file:///etc/passwd\r\n"
              "*Good;1;1;1;@%1/res1.html@%1/dl1.html\r\n"
              "*Broken;1;1\r\n"
              "*Never;1;1;1;@%1/res2.html@%1/dl2.html\r\n"
              "###\r\n");
    ASSERT_TRUE(b.fetch());
    b.form->show();
    ASSERT_TRUE(b.waitForPane(b.state.CloudLink));
    // Filling stops at the malformed line: Trap and Good are listed, and Never is never reached.
    EXPECT_EQ(b.column0(), (QStringList{"Trap", "Good"}));
    ASSERT_EQ(b.messages.shown.size(), 1);
    // The single message names the third entry, counted from 1, which is the Broken line.
    EXPECT_TRUE(b.messages.shown.first().contains(QStringLiteral("第 3 条")));

    b.doubleClickRow(0);
    b.form->DownLoad_ButtonClick();
    // Waits 300 ms so that any load the clicks started would be visible in the checks below.
    spin(300);
    EXPECT_EQ(b.paneUrl(), b.state.CloudLink);
    // The title is still the cloud page's own, so the javascript: link did not run in the page.
    EXPECT_EQ(b.js("document.title").toString(), "cloud");
    EXPECT_TRUE(b.form->URLEdit1->text().isEmpty());
    // A refused link does not switch the form to the resource page state.
    EXPECT_NE(b.form->BrowserPage, 3);

    b.doubleClickRow(1);
    // A row with web links still opens after the refused one.
    EXPECT_TRUE(b.waitForPane(b.server.url("/res1.html")));
}

TEST(ResourceBrowser, ManualRefreshCaptions)
{
    Browser b;
    b.form->show();
    // A manual refresh changes the caption at once and runs Timer1 until the fetch ends. The
    // success caption and the grid's four rows come after the timer stops.
    b.form->Get_Web_ButtonClick();
    EXPECT_EQ(b.form->Get_Web_Button->text(), QStringLiteral("正在获取资源..."));
    EXPECT_TRUE(b.form->Timer1->isActive());
    ASSERT_TRUE(waitUntil([&] { return !b.form->Timer1->isActive(); }));
    EXPECT_EQ(b.form->Get_Web_Button->text(), QStringLiteral("资源更新成功..."));
    EXPECT_EQ(b.form->StringGrid->rowCount(), 4);

    // The earlier success must not count for a refresh that fails.
    HttpResponse failing{500, ""};
    // A 200 ms delay keeps the failing fetch running across several polls, so any caption shown in
    // between is seen.
    failing.delayMs = 200;
    b.server.route("/wavemonix/res.txt", failing);
    b.form->Get_Web_ButtonClick();
    QStringList captions;
    // The caption is recorded at every poll. The earlier success would show up here if it were
    // reused for this refresh.
    ASSERT_TRUE(waitUntil([&] {
        captions << b.form->Get_Web_Button->text();
        return !b.form->Timer1->isActive();
    }));
    EXPECT_FALSE(captions.contains(QStringLiteral("资源更新成功...")));
    EXPECT_EQ(b.form->Get_Web_Button->text(), QStringLiteral("资源更新失败..."));
    // The rows stay, but without a fetched feed they lead nowhere.
    EXPECT_EQ(b.form->StringGrid->rowCount(), 4);
    const QString before = b.paneUrl();
    b.doubleClickRow(0);
    // The double click on row 0 opens nothing: BrowserPage stays 0.
    EXPECT_EQ(b.form->BrowserPage, 0);

    // A click while a fetch runs changes nothing.
    HttpResponse slow{200, ""};
    slow.delayMs = 400;
    b.server.route("/wavemonix/res.txt", slow);
    // The fetch is started on the feed directly, so FeedBusy is already true when the button is
    // clicked.
    b.feed->Get_Web_Data();
    ASSERT_TRUE(b.state.FeedBusy);
    // A caption set by hand shows whether the click writes the button at all.
    b.form->Get_Web_Button->setText(QStringLiteral("unchanged"));
    b.form->Get_Web_ButtonClick();
    EXPECT_EQ(b.form->Get_Web_Button->text(), QStringLiteral("unchanged"));
    EXPECT_FALSE(b.form->Timer1->isActive());
    // Lets the slow fetch finish, so the reopening below sees a feed that is no longer busy.
    waitUntil([&] { return !b.state.FeedBusy; });

    // At the next opening the download button is off.
    b.form->hide();
    b.form->show();
    EXPECT_FALSE(b.form->DownLoad_Button->isEnabled());
}

TEST(ResourceBrowser, HeaderCaptionFollowsThePanel)
{
    // Twelve entries, R0 to R11, all sharing the same two links.
    QByteArray feed = "11\r\nx\r\n$$$\r\n";
    for (int i = 0; i < 12; ++i)
        feed += "*R" + QByteArray::number(i) + ";1;1;1;@%1/res1.html@%1/dl1.html\r\n";
    feed += "###\r\n";
    Browser b(feed);
    ASSERT_TRUE(b.fetch());
    b.form->openOnMessagePage();  // collapses the panel
    b.form->show();
    EXPECT_FALSE(b.form->FlipPanel1->expanded());
    // The hint follows 35 spaces, and its text switches between show and hide with the panel's
    // state.
    const QString blanks(35, u' ');
    EXPECT_TRUE(b.form->FlipPanel1->header()->text().endsWith(blanks + QStringLiteral("--> 单击显示 <--")));
    EXPECT_TRUE(b.form->FlipPanel1->header()->text().contains(QStringLiteral("共计：12条")));
    // A click on the header expands the panel back to 177 pixels and swaps the hint.
    QTest::mouseClick(b.form->FlipPanel1->header(), Qt::LeftButton);
    EXPECT_TRUE(b.form->FlipPanel1->expanded());
    EXPECT_EQ(b.form->FlipPanel1->height(), 177);
    EXPECT_TRUE(b.form->FlipPanel1->header()->text().endsWith(blanks + QStringLiteral("--> 单击隐藏 <--")));
}

TEST(ResourceBrowser, PageButtonsAndANewWindowLinkStayInThePane)
{
    Browser b;
    b.form->show();
    // Each case gives the button, the BrowserPage it must set, the page it loads, and whether the
    // address box shows that page.
    struct Case {
        QPushButton* button;
        int page;
        QString url;
        bool addressShown;
    } cases[] = {
        {b.form->TB_Button, 4, b.state.ShopLink, true},
        {b.form->HM_Button, 6, b.state.HomeLink, true},
        {b.form->MSG_Button, 1, b.state.BoardLink, false},
        {b.form->Res_Cloud_Button, 2, b.state.CloudLink, true},
    };
    for (const auto& c : cases) {
        // The box is preset to "before", so the message board case shows that its address is never
        // written there.
        b.form->URLEdit1->setText(QStringLiteral("before"));
        c.button->click();
        EXPECT_EQ(b.form->BrowserPage, c.page);
        EXPECT_EQ(b.form->URLEdit1->text(), c.addressShown ? c.url : QStringLiteral("before"));
        EXPECT_TRUE(b.waitForPane(c.url)) << c.url.toStdString();
    }
    EXPECT_FALSE(b.form->ProgressBar1->isEnabled());  // off once the page is complete

    // Opens the page whose single large link asks for a new window.
    b.form->B_Get_Website(b.server.url("/a.html"));
    ASSERT_TRUE(b.waitForPane(b.server.url("/a.html")));
    spin(200);  // let the engine lay the page out before the click
    // Mouse events for a web view go to its focus proxy, the widget that takes the input, not to
    // the view itself.
    QWidget* surface = b.form->WebBrowserx->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(100, 100));
    // The _blank link loads b.html into the same pane instead of opening a window.
    EXPECT_TRUE(b.waitForPane(b.server.url("/b.html")));
    EXPECT_EQ(b.js("document.title").toString(), "b.html");
    // Any other visible top-level widget would be a window opened for the link.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w != b.form.get()) << w->metaObject()->className();
}

TEST(ResourceBrowser, RightClicksSwallowedOnlyOnTheMessageBoard)
{
    Browser b;
    b.form->show();
    // Waits for layout, right-clicks at (60,60) inside the 600x300 block, waits for the page's
    // handlers, and reads the page's own counter.
    auto rightClicksSeen = [&] {
        spin(200);
        QWidget* surface = b.form->WebBrowserx->focusProxy();
        QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(60, 60));
        spin(300);
        return b.js("window.rights").toInt();
    };

    // Reaching the board through the message page and its button means the page script never sees
    // a right button press or context menu there.
    b.form->openOnMessagePage();
    b.form->MSG_ButtonClick();
    ASSERT_TRUE(b.waitForPane(b.state.BoardLink));
    EXPECT_EQ(rightClicksSeen(), 0);

    b.form->Res_Cloud_ButtonClick();
    ASSERT_TRUE(b.waitForPane(b.state.CloudLink));
    // On the cloud page the same click reaches the page, through mousedown, contextmenu or both.
    EXPECT_GT(rightClicksSeen(), 0);
}

TEST(ResourceBrowser, ClosingReturnsToTheCloudPage)
{
    Browser b;
    b.form->show();
    b.form->TB_ButtonClick();
    ASSERT_TRUE(b.waitForPane(b.state.ShopLink));
    // Closing hides the form and sends the pane back to the cloud page, while BrowserPage keeps
    // the shop page's 4.
    b.form->close();
    EXPECT_FALSE(b.form->isVisible());
    EXPECT_EQ(b.form->BrowserPage, 4);  // not reset
    EXPECT_TRUE(b.waitForPane(b.state.CloudLink));
}

TEST(ResourceBrowser, WithoutNetworkTheWindowOpensAndSaysThePageFailed)
{
    // The server is made and destroyed inside the block, so its address has nothing listening
    // behind it any more.
    QString dead;
    {
        LoopbackHttpServer gone;
        dead = gone.url("/cloud.html");
    }
    Browser b;
    b.form->show();
    b.form->B_Get_Website(dead);
    // Both the failure flag and a finished load are needed before the page text is read.
    ASSERT_TRUE(waitUntil([&] { return b.form->showingLoadFailure() && !b.form->WebBrowserx->page()->isLoading(); },
                          20000));
    // The failure page shows the form's own loadFailureText in its body.
    EXPECT_TRUE(waitUntil([&] { return b.js("document.body.innerText").toString().contains(TRes_Updata_Form::loadFailureText()); }));

    // A server that hangs up fails the same way; once it answers, "刷新" loads the address again.
    HttpResponse hangUp;
    // hangUp makes the server drop the connection without answering.
    hangUp.hangUp = true;
    b.server.route("/flaky.html", hangUp);
    b.form->B_Get_Website(b.server.url("/flaky.html"));
    ASSERT_TRUE(waitUntil([&] { return b.form->showingLoadFailure() && !b.form->WebBrowserx->page()->isLoading(); },
                          20000));
    // Once the route answers with a real page, Refresh loads the same address again and the
    // failure flag is cleared.
    b.server.route("/flaky.html", {200, page("flaky"), "text/html"});
    b.form->Refresh_Button->click();
    ASSERT_TRUE(b.waitForPane(b.server.url("/flaky.html")));
    EXPECT_EQ(b.js("document.title").toString(), "flaky");
    EXPECT_FALSE(b.form->showingLoadFailure());

    // A server's own error page is a page: it is shown as it is.
    b.server.route("/missing.html", {404, page("missing"), "text/html"});
    b.form->B_Get_Website(b.server.url("/missing.html"));
    ASSERT_TRUE(b.waitForPane(b.server.url("/missing.html")));
    // Gives the form time to flag a failure before the check that it did not.
    spin(200);
    EXPECT_FALSE(b.form->showingLoadFailure());
    EXPECT_EQ(b.js("document.title").toString(), "missing");
}

TEST(ResourceBrowser, TheEngineIsMadeOnFirstUseOnly)
{
    {
        // Built, a page asked for, closed unseen, a non-web check page: the engine is never started.
        Browser b;
        // None of these steps makes an engine: no showing, a navigation to a file: address, check
        // pages with file: and javascript: addresses, and a reject that closes the form.
        b.form->openOnMessagePage();
        b.form->B_Get_Website(QStringLiteral("file:///etc/passwd"));
        b.form->loadCheckPage(QUrl(QStringLiteral("file:///etc/passwd")));
        b.form->loadCheckPage(QUrl(QStringLiteral("javascript:alert(1)")));
        b.form->reject();
        EXPECT_TRUE(b.noEngine());
        // Shown: the pane is made and loads the cloud page that closing asked for.
        b.form->show();
        ASSERT_NE(b.form->WebBrowserx, nullptr);
        EXPECT_NE(b.form->WebBrowsers, nullptr);
        EXPECT_EQ(b.form->WebBrowser, nullptr);  // the check page is a separate use
        EXPECT_TRUE(b.waitForPane(b.state.CloudLink));
        EXPECT_EQ(b.js("document.title").toString(), "cloud");
        EXPECT_EQ(b.form->findChildren<QWebEngineView*>().size(), 1);
        b.form->hide();
        b.form->show();
        // Hiding and showing again reuses the one view.
        EXPECT_EQ(b.form->findChildren<QWebEngineView*>().size(), 1);  // made once
    }
    {
        // Navigated before ever being shown: the pane is made and loads that address.
        Browser b;
        // A navigation before the first show makes the pane at once and loads the address. Showing
        // afterwards keeps that page.
        b.form->B_Get_Website(b.server.url("/shop.html"));
        ASSERT_NE(b.form->WebBrowserx, nullptr);
        EXPECT_TRUE(b.waitForPane(b.state.ShopLink));
        b.form->show();
        EXPECT_TRUE(b.waitForPane(b.state.ShopLink));
    }
    {
        // Opened on the message page: that page, not the cloud page, is the first one loaded.
        Browser b;
        // Opened on the message page, the first load is MessageLink. The cloud page is never
        // requested from the server.
        b.form->openOnMessagePage();
        EXPECT_TRUE(b.noEngine());
        b.form->show();
        EXPECT_TRUE(b.waitForPane(b.state.MessageLink));
        EXPECT_EQ(b.server.hits("/cloud.html"), 0);
    }
}

TEST(ResourceBrowser, CheckPageLoadsInTheHiddenPane)
{
    Browser b;
    b.server.route("/wavemonix/check.html", {200, page("check"), "text/html"});
    // The feed's check page requests are sent to the form's hidden page.
    b.feed->setCheckPageLoader([&](const QUrl& u) { b.form->loadCheckPage(u); });
    b.feed->B_Visit_Link();
    // Exactly one request for the check page reaches the server.
    EXPECT_TRUE(waitUntil([&] { return b.server.hits("/wavemonix/check.html") == 1; }, 20000));
    // A page without a view: the pane is not made for it.
    ASSERT_NE(b.form->WebBrowser, nullptr);
    EXPECT_EQ(b.form->WebBrowserx, nullptr);
    EXPECT_TRUE(b.form->findChildren<QWebEngineView*>().isEmpty());
    const QUrl check(b.server.url("/wavemonix/check.html"));
    ASSERT_TRUE(waitUntil([&] { return b.form->WebBrowser->url() == check && !b.form->WebBrowser->isLoading(); }));

    // Only web addresses are loaded: the check page stays where it is.
    QStringList started;
    // From here on, every load start on the hidden page is recorded.
    QObject::connect(b.form->WebBrowser, &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            started << info.url().toString();
    });
    for (const char* address : {"file:///etc/passwd", "javascript:document.title='owned'", "data:text/html,x"}) {
        b.form->loadCheckPage(QUrl(QString::fromLatin1(address)));
        // For file:, javascript: and data: addresses the requested URL stays the check page, so no
        // load was begun.
        EXPECT_EQ(b.form->WebBrowser->requestedUrl().toString(), check.toString()) << address;
    }
    // A web address given afterwards is the next load seen.
    b.server.route("/again.html", {200, page("again"), "text/html"});
    const QUrl again(b.server.url("/again.html"));
    b.form->loadCheckPage(again);
    ASSERT_TRUE(waitUntil([&] { return b.form->WebBrowser->url() == again && !b.form->WebBrowser->isLoading(); }, 20000));
    // The web address is the only load start recorded, which shows none of the three refused
    // addresses started one.
    EXPECT_EQ(started, QStringList{again.toString()});
    EXPECT_EQ(b.form->WebBrowser->title(), "again");
}
