/*
 * Supplies the desktop UrlOpener: each link goes straight to QDesktopServices, whose success flag
 * is returned unchanged.
 */
#include "online/UrlOpener.h"

#include <QDesktopServices>

namespace wmx {

namespace {
class DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};
}  // namespace

std::unique_ptr<UrlOpener> createDesktopUrlOpener() { return std::make_unique<DesktopUrlOpener>(); }

}  // namespace wmx
