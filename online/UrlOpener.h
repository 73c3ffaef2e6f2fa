#pragma once
// Handing a link to the desktop (the user's default browser or the handler of its scheme).
#include <QUrl>

#include <memory>

namespace wmx {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the desktop could not open it; callers ignore the result.
    virtual bool openUrl(const QUrl& url) = 0;
};

// QDesktopServices underneath (in the window library: it needs Qt GUI).
std::unique_ptr<UrlOpener> createDesktopUrlOpener();

// Opens a link that came from outside (the feed) only when it is an http or https address.
bool openWebLink(UrlOpener& opener, const QString& link);

}  // namespace wmx
