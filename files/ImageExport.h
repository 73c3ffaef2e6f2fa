#pragma once
// Pictures of the chart and of the screen, stored through the checked atomic save.
#include "files/SaveFormats.h"

#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

namespace wmx {

// The widget rendered at its current size in pixels (one image pixel per widget pixel, whatever
// the screen's scale factor).
QImage renderWidgetImage(QWidget* w);

// BMP, JPEG at quality 100, or PNG at the strongest compression. Empty on success, else the reason.
QString saveImage(const QString& path, const QImage& image, SaveType type);

// The pixels on screen over a rectangle of screen coordinates, covering windows included where
// the platform allows. A null image when the platform gives none.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    virtual QImage grab(const QRect& screenRect) = 0;
};

class QtScreenCapture : public ScreenCapture {
public:
    QImage grab(const QRect& screenRect) override;
};

}  // namespace wmx
