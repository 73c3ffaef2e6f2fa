#include "online/WebEngineSetup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QtGlobal>

#include <unistd.h>

QT_BEGIN_NAMESPACE
// Not public API, but the only way to put the shared context in place before the browser
// engine's start-up routine makes one of its own, loading the GL driver at every start.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace wmx {

void prepareWebEngineEnvironment()
{
    // The browser engine and the OpenGL views share contexts; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!QOpenGLContext::globalShareContext())
        qt_gl_set_global_share_context(new QOpenGLContext);  // made on first use, lives to the end
    if (::geteuid() != 0)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox"))
        flags = (flags + " --no-sandbox").trimmed();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

void ensureSharedGlContext()
{
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || shared->isValid() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    shared->setScreen(QGuiApplication::primaryScreen());
    shared->setFormat(QSurfaceFormat::defaultFormat());
    shared->create();
}

}  // namespace wmx
