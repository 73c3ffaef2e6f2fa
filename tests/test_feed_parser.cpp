// Reading the feed text: lines, comments, markers, entries, version, caps.
#include "online/FeedParser.h"
#include "online/ResourceList.h"

#include <gtest/gtest.h>

using namespace wmx;

namespace {

// Joins the lines and ends the last one too, so {"a","b"} gives "a\r\nb\r\n".
QByteArray feedText(const QStringList& lines, const char* eol = "\r\n")
{
    return lines.join(QString::fromLatin1(eol)).toUtf8() + eol;
}

}  // namespace

// CRLF counts as one break, while a lone CR or LF counts as one each, so LF followed by CR is two.
// A final break adds no trailing empty line, so "\n" yields one empty line.
TEST(FeedLines, LineBreaksOfEveryKind)
{
    struct Case {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR: two breaks
        {"a\r\n\r\nb\n\n", {"a", "", "b", ""}},
        {"\n", {""}},
    };
    for (const auto& c : cases) {
        const auto got = splitFeedLines(QString::fromLatin1(c.text));
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, c.lines) << QByteArray(c.text).toPercentEncoding().constData();
    }
    // The second argument caps the line count: three lines exceed a cap of 2, while "a\nb\n" gives
    // exactly two.
    EXPECT_FALSE(splitFeedLines(u"a\nb\nc", 2));
    EXPECT_TRUE(splitFeedLines(u"a\nb\n", 2));
}

// Lines starting with '/' are dropped only from index 2 up to the last-but-one; the first two and
// the last are kept. An empty line in that range returns false and leaves the list untouched.
TEST(FeedLines, CommentLinesOnlyBetweenLineThreeAndLastButOne)
{
    struct Case {
        QStringList in;
        bool ok;
        QStringList out;
    } cases[] = {
        {{"/1", "/2", "/3", "x", "/last"}, true, {"/1", "/2", "x", "/last"}},
        {{"11", "t", "/c", "$$$", "###"}, true, {"11", "t", "$$$", "###"}},
        {{"11", "t", "/a", "/b", "/c", "x"}, true, {"11", "t", "x"}},  // neighbours all go
        {{"11", "t", "/only"}, true, {"11", "t", "/only"}},            // the last line stays
        {{"11", "t", "", "x"}, false, {"11", "t", "", "x"}},           // empty line in range
        {{"11", "", "x"}, true, {"11", "", "x"}},                      // line 2 may be empty
        {{"11", "t", "x", ""}, true, {"11", "t", "x", ""}},            // so may the last
        {{}, true, {}},
    };
    for (auto& c : cases) {
        QStringList lines = c.in;
        EXPECT_EQ(removeCommentLines(lines), c.ok) << c.in.join('|').toStdString();
        EXPECT_EQ(lines, c.out) << c.in.join('|').toStdString();
    }
}

// Accepts an optional sign and ASCII digits across the full int range. Blanks, decimals, hex,
// fullwidth digits and overflow are refused.
TEST(FeedLines, DecimalIntegers)
{
    EXPECT_EQ(parseDecimalInt(u"11"), 11);
    EXPECT_EQ(parseDecimalInt(u"-3"), -3);
    EXPECT_EQ(parseDecimalInt(u"+7"), 7);
    EXPECT_EQ(parseDecimalInt(u"2147483647"), 2147483647);
    EXPECT_EQ(parseDecimalInt(u"-2147483648"), -2147483647 - 1);
    for (const char16_t* bad : {u"", u"-", u"1.1", u" 11", u"11 ", u"0x10", u"2147483648", u"99999999999999999999", u"１１"})
        EXPECT_FALSE(parseDecimalInt(bad)) << QString::fromUtf16(bad).toStdString();
}

TEST(FeedEvaluation, StepsAndWhatAFailureLeaves)
{
    struct Case {
        const char* name;
        QStringList lines;
        bool ok;
        std::optional<int> resourceCount;
        QStringList adTexts, adLinks;
        float version;
    } cases[] = {
        {"whole feed", {"11", "free", "xAd one@http://a/1", "xAd two@http://a/2@ignored", "$$$", " ", "###", "tail"},
         true, 1, {"Ad one", "Ad two"}, {"http://a/1", "http://a/2"}, 1.1f},
        {"same version", {"10", "free", "$$$", "###"}, true, 0, {}, {}, 1.0f},
        {"third line is the marker", {"12", "free", "$$$", "r", "r", "###"}, true, 2, {}, {}, 1.2f},
        {"no $$$: no entries, count is ### index", {"12", "free", "xAd@http://a", "###"}, true, 3, {}, {}, 1.2f},
        {"neither marker", {"12", "free", "xAd@http://a"}, true, -1, {}, {}, 1.2f},
        {"comment before $$$ is no entry", {"10", "f", "xA@http://a", "/note", "$$$", "###"}, true, 0, {"A"}, {"http://a"}, 1.0f},
        {"blanks belong to the fields", {"10", "f", "  spaced @ http://a ", "$$$", "###"}, true, 0, {" spaced "}, {" http://a "}, 1.0f},
        {"entry starting with @", {"10", "f", "@http://a", "$$$", "###"}, true, 0, {""}, {"http://a"}, 1.0f},
        {"third entry without @", {"11", "f", "xA@http://a", "xB@http://b", "xC no link", "xD@http://d", "$$$", "###"},
         false, 0, {"A", "B"}, {"http://a", "http://b"}, 0},
        {"first line not a number", {"v1.1", "f", "xA@http://a", "$$$", "###"}, false, 0, {"A"}, {"http://a"}, 0},
        {"empty line in the middle", {"11", "f", "xA@http://a", "", "$$$", "###"}, false, std::nullopt, {}, {}, 0},
    };
    for (const auto& c : cases) {
        const FeedEvaluation e = evaluateFeed(feedText(c.lines));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(e.ok(), c.ok);
        EXPECT_EQ(e.resourceCount, c.resourceCount);
        QStringList texts, links;
        for (const auto& [t, l] : e.ads) {
            texts << t;
            links << l;
        }
        EXPECT_EQ(texts, c.adTexts);
        EXPECT_EQ(links, c.adLinks);
        // The version is compared only when evaluation succeeds.
        if (c.ok) {
            EXPECT_EQ(*e.latestVersion, c.version);
        }
    }
}

// A first line of 11 gives status 1, while 10 and 9 give 0. A failed evaluation changes neither
// the status nor the version.
TEST(FeedEvaluation, VersionDecidesStatusAndFailureKeepsOldValues)
{
    FeedState s;
    applyEvaluation(s, evaluateFeed("11\r\nx\r\n$$$\r\n###\r\n"));
    EXPECT_TRUE(s.FeedFetched);
    EXPECT_EQ(s.FeedStatus, 1);
    EXPECT_FLOAT_EQ(s.LatestVersion, 1.1f);

    s.FeedFetched = false;
    applyEvaluation(s, evaluateFeed("bad\r\nx\r\n$$$\r\n###\r\n"));
    EXPECT_FALSE(s.FeedFetched);
    EXPECT_EQ(s.FeedStatus, 1);
    EXPECT_FLOAT_EQ(s.LatestVersion, 1.1f);

    applyEvaluation(s, evaluateFeed("10\r\nx\r\n$$$\r\n###\r\n"));
    EXPECT_EQ(s.FeedStatus, 0);
    applyEvaluation(s, evaluateFeed("9\r\nx\r\n$$$\r\n###\r\n"));
    EXPECT_EQ(s.FeedStatus, 0);
}

TEST(FeedEvaluation, HostileInputIsCappedOrRefused)
{
    // Over the byte limit: nothing at all is kept.
    QByteArray big = "11\nx\n" + QByteArray(kMaxFeedBytes, 'a');
    FeedEvaluation e = evaluateFeed(big);
    EXPECT_FALSE(e.linesRead);
    EXPECT_FALSE(e.ok());

    // Too many lines, even though small.
    QByteArray many = "11\nx\n";
    // kMaxFeedLines lines on top of the two header lines exceed the line cap.
    for (qsizetype i = 0; i < kMaxFeedLines; ++i)
        many += "y\n";
    e = evaluateFeed(many);
    EXPECT_FALSE(e.linesRead);

    // A long entry: text cut, an overlong link kept empty.
    const QString longText(100000, u'T');
    const QString longLink = QStringLiteral("http://a/") + QString(5000, u'p');
    // The entry text is cut to kMaxAdTextChars, while the 5009-character link is emptied rather
    // than cut.
    e = evaluateFeed(feedText({"11", "x", "x" + longText + "@" + longLink, "xok@http://b", "$$$", "###"}));
    ASSERT_TRUE(e.ok());
    ASSERT_EQ(e.ads.size(), 2);
    EXPECT_EQ(e.ads[0].first.size(), kMaxAdTextChars);
    EXPECT_TRUE(e.ads[0].second.isEmpty());
    EXPECT_EQ(e.ads[1].second, "http://b");

    // Arbitrary bytes: no crash, invalid UTF-8 becomes replacement characters.
    QByteArray noise;
    // Deterministic bytes, repeatable from run to run.
    for (int i = 0; i < 70000; ++i)
        noise += char((i * 7919) & 0xff);
    e = evaluateFeed(noise);
    EXPECT_FALSE(e.ok());

    // The rotation never grows past its cap, however often a feed is applied.
    FeedState s;
    QStringList lines{"11", "x"};
    for (int i = 0; i < 600; ++i)
        lines << QStringLiteral("xAd %1@http://a/%1").arg(i);
    lines << "$$$" << "###";
    const FeedEvaluation full = evaluateFeed(feedText(lines));
    // Once the cap is reached, later entries are not added, so after two applies the last kept
    // entry is still Ad 399.
    applyEvaluation(s, full);
    applyEvaluation(s, full);
    EXPECT_EQ(s.AdTexts.size(), kMaxAdEntries);
    EXPECT_EQ(s.AdLinks.size(), kMaxAdEntries);
    EXPECT_EQ(s.AdTexts.last(), "Ad 399");
}

// Only http or https, in any letter case, with a non-empty host counts as a web link; a leading
// blank is refused.
TEST(FeedLinks, OnlyHttpAndHttpsWithAHost)
{
    struct Case {
        const char* link;
        bool web;
    } cases[] = {
        {"http://www.example.com/a?b=1", true},
        {"https://127.0.0.1:8080/", true},
        {"HTTPS://Example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"xterm -e rm", false},
        {"ftp://example.com/x", false},
        {"http://", false},
        {"http:relative", false},
        {" http://example.com", false},
        {"", false},
        {"data:text/html,hi", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWebLink(QString::fromLatin1(c.link)), c.web) << c.link;
}

// Rows come from the lines between $$$ and ###, in the form
// description;version;date;size;@browse@download. A blank line becomes a separator row that keeps
// its text, and lines after ### are ignored.
TEST(ResourceRows, EntriesSeparatorsAndMalformedLines)
{
    const QStringList lines{"11", "x", "$$$",
                            "*First;1.0;2024-01-02;3.5;@http://b/1@http://d/1",
                            " ",
                            "*Second;2.0;2024-02-03;0.2;@http://b/2@http://d/2",
                            "*Third;3.1;2024-03-04;12;@http://b/3@http://d/3",
                            "###", "*After;1;1;1;@x@y"};
    const ResourceTable t = resourceRows(lines);
    ASSERT_EQ(t.rows.size(), 4);
    EXPECT_EQ(t.malformedLine, -1);
    EXPECT_EQ(t.rows[0].description, "First");
    EXPECT_EQ(t.rows[0].version, "1.0");
    EXPECT_EQ(t.rows[0].updated, "2024-01-02");
    EXPECT_EQ(t.rows[0].size, "3.5");
    EXPECT_EQ(t.rows[0].browseLink, "http://b/1");
    EXPECT_EQ(t.rows[0].downloadLink, "http://d/1");
    EXPECT_TRUE(t.rows[1].separator);
    EXPECT_EQ(t.rows[1].description, " ");
    EXPECT_TRUE(t.rows[1].browseLink.isEmpty());
    EXPECT_EQ(t.rows[3].browseLink, "http://b/3");

    struct Bad {
        QString line;
    } bad[] = {{"*Few;1;@http://b@http://d"}, {"*NoLinks;1;2;3;"}, {"*OneLink;1;2;3;@http://b"}, {""}};
    // The first bad line stops reading: the row before it stays, and malformedLine gives its
    // index, 4.
    for (const auto& b : bad) {
        const ResourceTable m = resourceRows({"11", "x", "$$$", lines[3], b.line, lines[5], "###"});
        EXPECT_EQ(m.rows.size(), 1) << b.line.toStdString();
        EXPECT_EQ(m.malformedLine, 4) << b.line.toStdString();
    }

    // Markers in the wrong order, or a missing marker, give no rows.
    EXPECT_TRUE(resourceRows({"11", "x", "###", "$$$"}).rows.isEmpty());
    EXPECT_TRUE(resourceRows({"11", "x", "$$$", lines[3]}).rows.isEmpty());
    EXPECT_TRUE(resourceRows({"11", "x", lines[3], "###"}).rows.isEmpty());
}

TEST(ResourceRows, HeaderCaptionEndsWithThePanelHint)
{
    const QString blanks(35, u' ');
    // 35 blanks separate the versions from the hint, and the fourth argument chooses which hint is
    // shown. A count of -1 is printed as it is.
    EXPECT_EQ(resourceHeaderCaption(12, 1.0f, 1.1f, false),
              QStringLiteral("获取最新资源成功...   共计：12条...     当前版本: 1.0 , 最新版本: 1.1") + blanks
                  + QStringLiteral("--> 单击显示 <--"));
    EXPECT_TRUE(resourceHeaderCaption(-1, 1.0f, 0.0f, true).endsWith(blanks + QStringLiteral("--> 单击隐藏 <--")));
    EXPECT_TRUE(resourceHeaderCaption(-1, 1.0f, 0.0f, true).contains(QStringLiteral("共计：-1条")));
}
