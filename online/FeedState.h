#pragma once
// The web feed's state and the program's link values: one struct, owned by the application and
// handed whole to the main window's feed, its status-bar links and the resource browser.
// Every member is written on the user-interface thread only (the fetch runs there too), so a
// reader never sees a list half changed or a text without its link.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace wmx {

inline constexpr float ProgramVersion = 1.0f;

// What the status-bar notice says about the last version check.
inline const QString kNoticeUpToDate = QStringLiteral("版本为最新,无需更新");
inline const QString kNoticeNewVersion = QStringLiteral("有新版本，请点击查看");
inline QString versionNotice(int feedStatus) { return feedStatus == 0 ? kNoticeUpToDate : kNoticeNewVersion; }

struct FeedState {
    QStringList FeedLines;     // last fetched feed, comment lines removed; used only while FeedFetched
    bool FeedBusy = false;     // a fetch is running
    bool FeedFetched = false;  // the last fetch ran to its end without error
    std::uint8_t FeedAttempts = 0;  // ticks of Get_Web_Timer so far
    int FeedStatus = 0;        // 0 up to date, 1 the feed announces a newer version
    float LatestVersion = 0.0f;
    int ResourceCount = 0;     // lines between the feed's two markers
    QStringList AdTexts;       // status-bar rotation; AdLinks[i] belongs to AdTexts[i]
    QStringList AdLinks;
    int AdIndex = 1;           // next rotation entry to show

    // Link values, set once at start.
    QString UpdateLink;   // attached to the version notice
    QString GroupLink;    // "加入软件讨论群"
    QString ContactLink;  // "联系作者QQ"
    QString MessageLink;  // "在线留言"
    QString BoardLink;    // message board button of the resource browser
    QString ShopLink;
    QString CloudLink;
    QString ForumLink;
    QString HomeCaption;  // URLLabel1's caption
    QString HomeLink;     // URLLabel1's link: the maker's home page
};

// The compiled-in link values (the base address can be replaced, see WebFeed.h).
void setDefaultLinks(FeedState& s);

// True for an absolute http or https URL with a host. Links from the feed are opened or
// navigated only when this holds; anything else (file:, javascript:, a path, a command) is ignored.
bool isWebLink(const QString& link);

}  // namespace wmx
