/*
 * Turns a widget or the screen into an RGB32 image and writes an image as BMP, JPEG or PNG.
 * saveImage checks the target before encoding anything, then hands the encoder to saveAtomically,
 * so a failed encode leaves any old file in place.
 */
#include "ImageExport.h"

#include "files/SafeSave.h"

#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace wmx {

QImage renderWidgetImage(QWidget* w)
{
    if (!w || w->width() <= 0 || w->height() <= 0)
        return {};
    QImage image(w->size(), QImage::Format_RGB32);
    // A freshly constructed QImage holds uninitialised pixels, so filling it first gives any area
    // the widget leaves unpainted a defined colour.
    image.fill(Qt::black);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

QString saveImage(const QString& path, const QImage& image, SaveType type)
{
    if (image.isNull())
        return QStringLiteral("没有可保存的图像。");
    QString why = checkSaveTarget(path);
    if (!why.isEmpty())
        return why;
    // Any type other than Jpeg or Png, Text and Csv included, is encoded as bmp.
    const char* format = type == SaveType::Jpeg ? "jpg" : type == SaveType::Png ? "png" : "bmp";
    return saveAtomically(path, [&](QIODevice& d) {
        QImageWriter w(&d, format);
        if (type == SaveType::Jpeg) {
            w.setQuality(100);
            w.setOptimizedWrite(true);
        } else if (type == SaveType::Png) {
            w.setQuality(0);  // Qt's 0 ... 100 scale: 0 is the strongest zlib level
        }
        return w.write(image);
    });
}

QImage QtScreenCapture::grab(const QRect& r)
{
    if (r.isEmpty())
        return {};
    // The screen under the rectangle's centre is used, with the primary screen as the fallback.
    QScreen* screen = QGuiApplication::screenAt(r.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Window 0 is the root window: whatever is visible over the rectangle ends up in the picture.
    const QRect g = screen->geometry();
    // grabWindow takes coordinates relative to the screen, so the rectangle is shifted by the
    // screen's origin: with r at (2000, 100) on a screen at (1920, 0), the grab starts at (80,
    // 100).
    const QPixmap shot = screen->grabWindow(0, r.x() - g.x(), r.y() - g.y(), r.width(), r.height());
    if (shot.isNull())
        return {};
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace wmx
