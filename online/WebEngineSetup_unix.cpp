#include "online/WebEngineSetup.h"

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

namespace wmx {

void prepareWebEngineEnvironment()
{
    if (::geteuid() != 0)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox"))
        flags = (flags + " --no-sandbox").trimmed();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace wmx
