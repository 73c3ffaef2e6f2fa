/*
 * Supplies the compiled-in link values and the test that decides whether a link may be opened:
 * isWebLink parses strictly and accepts only absolute http or https URLs with a host, and
 * openWebLink hands a link to the opener only after that test.
 */
#include "online/FeedState.h"
#include "online/UrlOpener.h"

#include <QUrl>

namespace wmx {

void setDefaultLinks(FeedState& s)
{
    s.UpdateLink = QStringLiteral("https://www.wavemonix.example/download/");
    s.GroupLink = QStringLiteral("https://www.wavemonix.example/group/");
    s.ContactLink = QStringLiteral("https://www.wavemonix.example/contact/");
    s.MessageLink = QStringLiteral("https://www.wavemonix.example/message/");
    s.BoardLink = QStringLiteral("https://www.wavemonix.example/board/");
    s.ShopLink = QStringLiteral("https://shop.wavemonix.example/");
    s.CloudLink = QStringLiteral("https://www.wavemonix.example/cloud/");
    s.ForumLink = QStringLiteral("https://forum.wavemonix.example/");
    s.HomeCaption = QStringLiteral("Tervane主页");
    s.HomeLink = QStringLiteral("https://www.wavemonix.example/");
}

bool isWebLink(const QString& link)
{
    // Empty and over-long strings are refused before any parsing.
    if (link.isEmpty() || link.size() > 8192)
        return false;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == u"http" || scheme == u"https";
}

bool openWebLink(UrlOpener& opener, const QString& link)
{
    if (!isWebLink(link))
        return false;
    // True once the URL is handed on, whatever the opener itself returns.
    opener.openUrl(QUrl(link, QUrl::StrictMode));
    return true;
}

}  // namespace wmx
