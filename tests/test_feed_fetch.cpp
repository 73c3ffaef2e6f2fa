// The feed fetched from a real HTTP server on 127.0.0.1: outcomes, retries, caps, the
// status-bar links and what is handed to the desktop.
#include "LoopbackHttpServer.h"

#include "online/FeedParser.h"
#include "online/RecordingUrlOpener.h"
#include "online/StatusLinks.h"
#include "online/WebFeed.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace wmx;
using namespace wmx::test;

namespace {

const QByteArray kFeedPathBytes = "/wavemonix/res.txt";
const QByteArray kGoodFeed = "11\r\nWavemonix feed\r\n"
                             "xFirst entry@http://example.com/1\r\n"
                             "/a comment\r\n"
                             "xSecond entry@https://example.com/2\r\n"
                             "$$$\r\n"
                             "*Tool;1.0;2024-01-01;1.5;@http://example.com/b@http://example.com/d\r\n"
                             "###\r\n";

// 2000 ms bounds a stalled read, as the time-out test shows with 1000. The second value is the
// retry interval, and at 100000 ms it never elapses during a test.
FeedTiming fast() { return FeedTiming{2000, 100000}; }  // retries only where a test drives them

// Members are destroyed in reverse order, so the feed goes before the server it talks to. Each
// fetchFinished signal is recorded in outcomes.
struct Fixture {
    LoopbackHttpServer server;
    FeedState state;
    std::unique_ptr<WebFeed> feed;
    int checkPageLoads = 0;
    QList<bool> outcomes;

    // isNull rather than isEmpty decides, so the default {} picks the loopback server while an
    // explicit base string is passed on as given.
    explicit Fixture(FeedTiming timing = fast(), const QString& base = {})
    {
        setDefaultLinks(state);
        feed = std::make_unique<WebFeed>(state, base.isNull() ? server.base() : base, timing);
        feed->setCheckPageLoader([this](const QUrl&) { ++checkPageLoads; });
        QObject::connect(feed.get(), &WebFeed::fetchFinished, [this](bool ok) { outcomes << ok; });
    }
    // Starts one fetch and waits for a new outcome. If none arrives, value() returns false, and
    // the failed EXPECT reports the wait.
    bool fetchOnce()
    {
        const qsizetype before = outcomes.size();
        feed->Get_Web_Data();
        EXPECT_TRUE(waitUntil([&] { return outcomes.size() > before; }));
        return outcomes.value(outcomes.size() - 1);
    }
};

}  // namespace

TEST(FeedFetch, SuccessFillsTheStateStopsRetriesAndSendsTheHeaders)
{
    Fixture f;
    f.server.route(kFeedPathBytes, {200, kGoodFeed});
    // With argument 0, start shows the up-to-date notice and begins fetching at once, so FeedBusy
    // is already true before any reply.
    f.feed->start(0);
    EXPECT_TRUE(f.state.FeedBusy);
    EXPECT_EQ(f.state.AdTexts, QStringList{kNoticeUpToDate});
    ASSERT_TRUE(waitUntil([&] { return !f.outcomes.isEmpty(); }));

    EXPECT_TRUE(f.outcomes.first());
    EXPECT_TRUE(f.state.FeedFetched);
    EXPECT_FALSE(f.state.FeedBusy);
    // A success stops the retry timer and loads the check page once.
    EXPECT_FALSE(f.feed->Get_Web_Timer->isActive());
    EXPECT_EQ(f.state.FeedStatus, 1);
    EXPECT_FLOAT_EQ(f.state.LatestVersion, 1.1f);
    EXPECT_EQ(f.state.ResourceCount, 1);
    EXPECT_EQ(f.state.AdTexts, (QStringList{kNoticeUpToDate, "First entry", "Second entry"}));
    EXPECT_EQ(f.state.AdLinks, (QStringList{f.state.UpdateLink, "http://example.com/1", "https://example.com/2"}));
    // The feed has eight lines, and removing the single comment line leaves seven.
    EXPECT_EQ(f.state.FeedLines.size(), 7);  // the comment is gone
    EXPECT_EQ(f.checkPageLoads, 1);

    ASSERT_EQ(f.server.requests.size(), 1);
    const HttpRequestSeen& r = f.server.requests.first();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, kFeedPathBytes);
    EXPECT_EQ(r.headers.value("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(r.headers.value("accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
}

// Each case seeds a stored status of 1 and version 1.5. A failed fetch must keep both values and
// leave the retry timer running. Entries appended before the failing line stay, with texts and
// links still in pairs.
TEST(FeedFetch, FailuresSayNothingAndKeepEarlierValues)
{
    struct Case {
        const char* name;
        HttpResponse response;
        int adsKept;  // entries appended before the failure
    } cases[] = {
        {"not found", {404, kGoodFeed}, 0},
        {"server error", {500, kGoodFeed}, 0},
        {"redirect", {302, kGoodFeed}, 0},
        {"first line not a number", {200, "1.1\r\nx\r\nxA@http://a\r\n$$$\r\n###\r\n"}, 1},
        {"entry without @", {200, "11\r\nx\r\nxA@http://a\r\nxB@http://b\r\nxC\r\n$$$\r\n###\r\n"}, 2},
        {"empty line", {200, "11\r\nx\r\nxA@http://a\r\n\r\n$$$\r\n###\r\n"}, 0},
        {"empty body", {200, ""}, 0},
    };
    // The "first line not a number" case keeps its one entry, because entries are still read after
    // a bad version. The "empty line" case keeps none, because it is rejected before any entry is
    // read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.server.route(kFeedPathBytes, c.response);
        f.state.FeedStatus = 1;
        f.state.LatestVersion = 1.5f;
        f.state.AdTexts = {kNoticeNewVersion};
        f.state.AdLinks = {f.state.UpdateLink};
        f.feed->Get_Web_Timer->start();
        EXPECT_FALSE(f.fetchOnce());
        EXPECT_FALSE(f.state.FeedFetched);
        EXPECT_FALSE(f.state.FeedBusy);
        EXPECT_EQ(f.state.FeedStatus, 1);
        EXPECT_FLOAT_EQ(f.state.LatestVersion, 1.5f);
        EXPECT_TRUE(f.feed->Get_Web_Timer->isActive());
        EXPECT_EQ(f.state.AdTexts.size(), 1 + c.adsKept);
        EXPECT_EQ(f.state.AdLinks.size(), f.state.AdTexts.size());
    }
}

TEST(FeedFetch, ReadTimeOutEndsTheFetch)
{
    Fixture f(FeedTiming{1000, 100000});
    // The never flag makes the route send nothing, so only the 1000 ms read limit ends the fetch.
    f.server.route(kFeedPathBytes, {200, kGoodFeed, "text/plain", 0, /*never=*/true});
    EXPECT_FALSE(f.fetchOnce());
    EXPECT_FALSE(f.state.FeedBusy);
    EXPECT_FALSE(f.state.FeedFetched);

    // A slow but steady server is no time-out: each piece comes within the limit.
    Fixture g(FeedTiming{1000, 100000});
    HttpResponse slow{200, kGoodFeed};
    // Eight pieces 200 ms apart take about 1.6 s, longer than the 1000 ms limit, so the limit
    // applies to each wait for data and not to the whole fetch.
    slow.pieces = 8;
    slow.pieceGapMs = 200;
    g.server.route(kFeedPathBytes, slow);
    EXPECT_TRUE(g.fetchOnce());
}

TEST(FeedFetch, TwoSuccessesAppendTheEntriesTwiceAndTheRotationShowsThemInTurn)
{
    Fixture f;
    f.server.route(kFeedPathBytes, {200, kGoodFeed});
    QLabel url1, url2;
    RecordingUrlOpener opener;
    StatusLinks links(&url1, &url2, f.state, opener, 100000);
    f.feed->start(0);
    links.showNotice();
    EXPECT_EQ(url2.text(), kNoticeUpToDate);
    ASSERT_TRUE(waitUntil([&] { return !f.outcomes.isEmpty(); }));
    EXPECT_TRUE(f.fetchOnce());
    // One notice plus two entries from each of the two successes gives 5.
    EXPECT_EQ(f.state.AdTexts.size(), 5);

    QStringList shown;
    // The ticks step through indexes 1 to 4 and then 0, the notice, so ten ticks cover the cycle
    // twice. The 100000 ms rotation interval leaves ticking to the test.
    for (int i = 0; i < 10; ++i) {
        links.rotation()->AD_TimerTimer();
        shown << url2.text();
    }
    EXPECT_EQ(shown, (QStringList{"First entry", "Second entry", "First entry", "Second entry", kNoticeUpToDate,
                                  "First entry", "Second entry", "First entry", "Second entry", kNoticeUpToDate}));
}

TEST(FeedFetch, SevenAttemptsWithoutAServerThenTheTimerStops)
{
    // A port that was open a moment ago and is closed now: every connection is refused.
    QString deadBase;
    {
        // The server is destroyed at the end of this block, so its port is known but closed.
        LoopbackHttpServer gone;
        deadBase = gone.base();
    }
    // Retries every 150 ms: one attempt from start plus six retries makes seven, with FeedAttempts
    // counting only the six retries.
    Fixture f(FeedTiming{1000, 150}, deadBase);
    QLabel url1, url2;
    RecordingUrlOpener opener;
    StatusLinks links(&url1, &url2, f.state, opener, 100000);
    f.feed->start(0);
    links.showNotice();
    ASSERT_TRUE(waitUntil([&] { return !f.feed->Get_Web_Timer->isActive() && !f.state.FeedBusy; }));
    // 500 ms spans more than three further retry intervals.
    spin(500);  // several more intervals: no further attempt
    EXPECT_EQ(f.checkPageLoads, 7);
    EXPECT_EQ(f.state.FeedAttempts, 6);
    EXPECT_EQ(f.outcomes.size(), 7);
    EXPECT_FALSE(f.outcomes.contains(true));
    // The rotation shows only the notice.
    for (int i = 0; i < 3; ++i) {
        links.rotation()->AD_TimerTimer();
        EXPECT_EQ(url2.text(), kNoticeUpToDate);
    }

    // With a server that answers 500 the same seven attempts reach it.
    Fixture g(FeedTiming{1000, 150});
    // The limit is the same when the server answers; all seven requests reach it.
    g.server.route(kFeedPathBytes, {500, ""});
    g.feed->start(0);
    ASSERT_TRUE(waitUntil([&] { return !g.feed->Get_Web_Timer->isActive() && !g.state.FeedBusy; }));
    spin(500);
    EXPECT_EQ(g.server.hits(kFeedPathBytes), 7);
}

TEST(FeedFetch, AnAttemptDuringASlowFetchStartsNoSecondOneButLoadsTheCheckPage)
{
    Fixture f(FeedTiming{5000, 100000});
    HttpResponse slow{200, kGoodFeed};
    slow.delayMs = 300;
    f.server.route(kFeedPathBytes, slow);
    // Three calls are made while the 300 ms reply is pending. They produce one request and one
    // outcome, but two check-page loads.
    f.feed->B_Refresh_Web();
    f.feed->B_Refresh_Web();
    f.feed->Get_Web_Data();
    ASSERT_TRUE(waitUntil([&] { return !f.outcomes.isEmpty(); }));
    spin(100);
    EXPECT_EQ(f.server.hits(kFeedPathBytes), 1);
    EXPECT_EQ(f.outcomes.size(), 1);
    EXPECT_EQ(f.checkPageLoads, 2);
    // Start was not called, so no notice is present; the two entries come from the single success.
    EXPECT_EQ(f.state.AdTexts.size(), 2);
}

TEST(FeedFetch, NoHalfBuiltStateIsEverVisible)
{
    Fixture f;
    QByteArray feed = "11\r\nx\r\n";
    for (int i = 0; i < 200; ++i)
        feed += "xEntry " + QByteArray::number(i) + "@http://example.com/" + QByteArray::number(i) + "\r\n";
    feed += "$$$\r\n###\r\n";
    HttpResponse trickle{200, feed};
    // 200 entries arrive in 20 pieces 5 ms apart, giving the observer time to look mid-fetch.
    trickle.pieces = 20;
    trickle.pieceGapMs = 5;
    f.server.route(kFeedPathBytes, trickle);
    f.state.AdTexts = {kNoticeUpToDate};
    f.state.AdLinks = {f.state.UpdateLink};

    // Another user-interface reader, as the rotation and the browser's poll are.
    int looks = 0, broken = 0;
    QTimer observer;
    // The observer reads the state every 1 ms on the same thread. Texts and links must pair up.
    // The count must be 1 or 201, so entries appear all at once. While busy, no lines are stored
    // and FeedFetched stays false.
    QObject::connect(&observer, &QTimer::timeout, [&] {
        ++looks;
        const bool pairs = f.state.AdTexts.size() == f.state.AdLinks.size();
        const bool sizes = f.state.AdTexts.size() == 1 || f.state.AdTexts.size() == 201;
        const bool busyClean = !f.state.FeedBusy || (f.state.FeedLines.isEmpty() && !f.state.FeedFetched);
        broken += !(pairs && sizes && busyClean);
    });
    observer.start(1);
    EXPECT_TRUE(f.fetchOnce());
    observer.stop();
    // More than ten looks shows that the observer really ran during the fetch.
    EXPECT_GT(looks, 10);
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(f.state.AdTexts.size(), 201);
}

TEST(FeedFetch, HostileSizesFailWithoutKeepingThem)
{
    struct Case {
        const char* name;
        QByteArray body;
        bool sendLength;
    } cases[] = {
        {"announced too large", "11\nx\n" + QByteArray(3 * 1024 * 1024, 'a'), true},
        {"too large without a length", "11\nx\n" + QByteArray(3 * 1024 * 1024, 'a'), false},
        {"too many lines", "11\nx\n" + QByteArray(300000, '\n'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        HttpResponse r{200, c.body};
        r.sendLength = c.sendLength;
        r.pieces = 8;
        f.server.route(kFeedPathBytes, r);
        EXPECT_FALSE(f.fetchOnce());
        EXPECT_TRUE(f.state.FeedLines.isEmpty());
        EXPECT_FALSE(f.state.FeedBusy);
    }
}

TEST(FeedFetch, ExitWithAFetchInFlightEndsAtOnce)
{
    // A 60000 ms read limit with a never-answering route means that only shutdown or destruction
    // can end the fetch.
    Fixture f(FeedTiming{60000, 100000});
    f.server.route(kFeedPathBytes, {200, kGoodFeed, "text/plain", 0, /*never=*/true});
    f.feed->start(0);
    ASSERT_TRUE(waitUntil([&] { return f.server.hits(kFeedPathBytes) == 1; }));
    f.feed->shutdown();
    EXPECT_FALSE(f.state.FeedBusy);
    EXPECT_FALSE(f.feed->Get_Web_Timer->isActive());
    f.feed.reset();
    // After the reset, no fetchFinished signal arrives late.
    spin(100);
    EXPECT_TRUE(f.outcomes.isEmpty());

    // Destroying it without a shutdown first is just as quiet.
    Fixture g(FeedTiming{60000, 100000});
    g.server.route(kFeedPathBytes, {200, kGoodFeed, "text/plain", 0, true});
    g.feed->Get_Web_Data();
    ASSERT_TRUE(waitUntil([&] { return g.server.hits(kFeedPathBytes) == 1; }));
    g.feed.reset();
    spin(100);
    EXPECT_TRUE(g.outcomes.isEmpty());
}

TEST(FeedFetch, SwitchedOffMakesNoAttemptAndEveryFetchFailsAtOnce)
{
    // Each of these bases switches the feed off. With argument 1, start shows the new-version
    // notice, but no timer starts and no check page loads, and Get_Web_Data reports false at once.
    for (const char* base : {"", "none", "NONE", "ftp://127.0.0.1", "not a url"}) {
        SCOPED_TRACE(base);
        Fixture f(fast(), QString::fromLatin1(base));
        EXPECT_FALSE(f.feed->enabled());
        f.feed->start(1);
        EXPECT_EQ(f.state.AdTexts, QStringList{kNoticeNewVersion});
        EXPECT_FALSE(f.feed->Get_Web_Timer->isActive());
        EXPECT_EQ(f.checkPageLoads, 0);
        f.feed->Get_Web_Data();
        EXPECT_EQ(f.outcomes, QList<bool>{false});
        EXPECT_FALSE(f.state.FeedBusy);
    }

    // The environment variable overrides the base. "none" gives an empty address, a trailing slash
    // is stripped, and unsetting the variable restores the default.
    qputenv(kFeedBaseVariable, "none");
    EXPECT_TRUE(feedBaseAddress().isEmpty());
    qputenv(kFeedBaseVariable, "http://127.0.0.1:9/");
    EXPECT_EQ(feedBaseAddress(), "http://127.0.0.1:9");
    qunsetenv(kFeedBaseVariable);
    EXPECT_EQ(feedBaseAddress(), QString::fromUtf8(kDefaultFeedBase));
}

TEST(StatusBarLinks, NoticeFromTheStoredStatusAndClicksOpenOnlyWebLinks)
{
    FeedState state;
    setDefaultLinks(state);
    // A null base leaves this feed switched off, so start only sets the notice.
    WebFeed feed(state, QString());
    QLabel url1, url2;
    url1.resize(200, 20);
    url2.resize(200, 20);
    RecordingUrlOpener opener;
    StatusLinks links(&url1, &url2, state, opener, 100000);

    feed.start(1);
    links.showNotice();
    EXPECT_EQ(url2.text(), kNoticeNewVersion);
    EXPECT_EQ(url1.text(), state.HomeCaption);
    // A left click on url2 opens UpdateLink and one on url1 opens HomeLink; the right click opens
    // nothing.
    QTest::mouseClick(&url2, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(&url1, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(&url2, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl(state.UpdateLink), QUrl(state.HomeLink)}));

    // The first tick shows entry 1, which does not exist yet: the notice again.
    links.rotation()->AD_TimerTimer();
    EXPECT_EQ(url2.text(), kNoticeNewVersion);

    // Entries from the feed whose links are not web addresses are shown but never opened.
    opener.opened.clear();
    // Only the last link, an http address with a host, reaches the opener.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "/bin/sh", "calc.exe", "", "http://ok.example/x"}) {
        links.show(QStringLiteral("entry"), QString::fromLatin1(link));
        QTest::mouseClick(&url2, Qt::LeftButton, {}, QPoint(10, 10));
    }
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl("http://ok.example/x")});

    // Feed texts are plain text, never markup.
    links.show(QStringLiteral("<img src=x>"), QString());
    EXPECT_EQ(url2.textFormat(), Qt::PlainText);

    opener.opened.clear();
    // These two handlers open the group link and then the contact link.
    links.Support_QQ_ZoneClick();
    links.Contract_MEClick();
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl(state.GroupLink), QUrl(state.ContactLink)}));

    feed.start(0);
    links.showNotice();
    EXPECT_EQ(url2.text(), kNoticeUpToDate);
}
