// The feed parser under arbitrary bytes: everything kept stays within its caps, and applying one
// evaluation after another never grows the rotation past its limit.
#include "online/FeedParser.h"

#include <cstdlib>

using namespace wmx;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const FeedEvaluation e = evaluateFeed(body);
    check(e.lines.size() <= kMaxFeedLines);
    check(e.linesRead || (e.lines.isEmpty() && e.ads.isEmpty() && !e.resourceCount));
    check(!e.ok() || e.linesRead);
    check(e.ads.size() <= e.lines.size());
    for (const auto& [text, link] : e.ads) {
        check(text.size() <= kMaxAdTextChars);
        check(link.size() <= kMaxLinkChars);
    }
    if (e.ok()) {
        const auto v = parseDecimalInt(e.lines.first());
        check(v.has_value());
    }
    const auto lines = splitFeedLines(QString::fromUtf8(body), 50);
    check(!lines || lines->size() <= 50);

    FeedState s;
    for (int i = 0; i < 3; ++i)
        applyEvaluation(s, e);
    check(s.AdTexts.size() == s.AdLinks.size());
    check(s.AdTexts.size() <= kMaxAdEntries);
    check(s.FeedFetched == e.ok());
    return 0;
}
