/*
 * Reads a feed response in stages: decode and split into lines, drop comment lines, find the two
 * markers, collect advertising pairs up to "$$$", then parse the version on the first line.
 * evaluateFeed records each stage's result in FeedEvaluation and returns at the first failure, so
 * applyEvaluation copies a partial result exactly as far as it got, and writes the version and
 * fetch status only when every stage passed.
 */
#include "online/FeedParser.h"

#include <limits>

namespace wmx {

std::optional<QStringList> splitFeedLines(QStringView text, qsizetype maxLines)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        // The limit is tested before each append, so exactly maxLines lines pass and one more
        // fails. Example: "a\r\nb\n" gives a and b; "a\n\nb" gives a, an empty line and b.
        if (lines.size() >= maxLines)
            return std::nullopt;
        lines.append(text.mid(start, i - start).toString());
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break becomes one final line; a trailing break leaves start equal to n
    // and adds nothing.
    if (start < n) {
        if (lines.size() >= maxLines)
            return std::nullopt;
        lines.append(text.mid(start).toString());
    }
    return lines;
}

bool removeCommentLines(QStringList& lines)
{
    // The range is fixed before anything is removed: lines 3 .. last-but-one of the feed as sent.
    const qsizetype last = lines.size() - 1;
    // An empty line anywhere in the range fails the step before anything is removed, so the
    // first-character test below never meets an empty line there.
    for (qsizetype i = 2; i < last; ++i)
        if (lines[i].isEmpty())
            return false;
    QStringList kept;
    kept.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (i < 2 || i >= last || lines[i][0] != u'/')
            kept.append(lines[i]);
    lines = std::move(kept);
    return true;
}

qsizetype markerIndex(const QStringList& lines, QStringView marker)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i] == marker)
            return i;
    return -1;
}

std::optional<int> parseDecimalInt(QStringView s)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i == s.size())
        return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c - u'0');
        // Allowing one above INT_MAX lets "-2147483648" through the loop; the sign is applied
        // afterwards and the range check then rejects "+2147483648".
        if (v > 1LL + std::numeric_limits<int>::max())
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

FeedEvaluation evaluateFeed(const QByteArray& body)
{
    FeedEvaluation e;
    if (body.size() > kMaxFeedBytes)
        return e;
    auto lines = splitFeedLines(QString::fromUtf8(body));
    if (!lines)
        return e;
    e.lines = std::move(*lines);
    e.linesRead = true;

    if (!removeCommentLines(e.lines))
        return e;

    const qsizetype n = markerIndex(e.lines, u"$$$");
    // Counts the lines strictly between "$$$" and "###".
    e.resourceCount = int(markerIndex(e.lines, u"###") - n - 1);

    for (qsizetype i = 2; i < n; ++i) {
        const QString& line = e.lines[i];
        const qsizetype at = line.indexOf(u'@');
        if (at < 0)
            return e;  // an entry without a link: the fetch fails here
        const qsizetype next = line.indexOf(u'@', at + 1);
        // The first character is a lead character and skipped; the text is cut to kMaxAdTextChars
        // and anything after a second @ is dropped. Example: "*Sale@LINK@x" gives text Sale and
        // link LINK.
        QString text = at > 1 ? line.mid(1, at - 1).left(kMaxAdTextChars) : QString();
        QString link = line.mid(at + 1, next < 0 ? -1 : next - at - 1);
        // An over-long link is kept as an empty string, so the text still has its partner and the
        // two lists stay paired.
        if (link.size() > kMaxLinkChars)
            link.clear();
        e.ads.append({std::move(text), std::move(link)});
    }

    if (e.lines.isEmpty())
        return e;
    const auto version = parseDecimalInt(e.lines.first());
    if (!version)
        return e;
    // The first line holds the version times ten: "12" becomes 1.2.
    e.latestVersion = float(double(*version) * 0.1);
    return e;
}

void applyEvaluation(FeedState& s, const FeedEvaluation& e)
{
    // Each field is copied only if its stage passed, so a failed fetch still updates lines,
    // resource count and ads as far as the evaluation got.
    if (e.linesRead)
        s.FeedLines = e.lines;
    if (e.resourceCount)
        s.ResourceCount = *e.resourceCount;
    for (const auto& [text, link] : e.ads) {
        // Pairs are appended to the rotation already held; once kMaxAdEntries are there the rest
        // are dropped.
        if (s.AdTexts.size() >= kMaxAdEntries)
            break;
        s.AdTexts.append(text);
        s.AdLinks.append(link);
    }
    if (e.ok()) {
        s.LatestVersion = *e.latestVersion;
        // Status 1 only when the feed's version is strictly newer than ProgramVersion.
        s.FeedStatus = s.LatestVersion > ProgramVersion ? 1 : 0;
        s.FeedFetched = true;
    }
}

}  // namespace wmx
