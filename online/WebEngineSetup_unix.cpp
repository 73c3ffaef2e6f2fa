#include "online/WebEngineSetup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <unistd.h>

namespace wmx {

void prepareWebEngineEnvironment()
{
    // The browser engine and the OpenGL views share contexts; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() != 0)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox"))
        flags = (flags + " --no-sandbox").trimmed();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace wmx
