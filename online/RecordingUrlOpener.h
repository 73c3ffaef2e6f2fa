#pragma once
// An opener for tests: remembers what it was asked to open and opens nothing.
#include "online/UrlOpener.h"

#include <QList>

namespace wmx {

struct RecordingUrlOpener final : UrlOpener {
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

}  // namespace wmx
