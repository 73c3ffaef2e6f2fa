/*
 * Paints a checkable button as a rounded switch: green with the knob on the right when checked,
 * grey with it on the left otherwise.
 */
#include "OnOffSlider.h"

#include <QPainter>

namespace wmx {

OnOffSlider::OnOffSlider(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

void OnOffSlider::nextCheckState()
{
    // Qt calls this on a click before flipping the state, so changing runs while isChecked still
    // returns the old value.
    emit changing();
    QAbstractButton::nextCheckState();
}

void OnOffSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = isChecked();
    p.setPen(QColor(90, 90, 90));
    p.setBrush(on ? QColor(0, 150, 0) : QColor(60, 60, 60));
    p.drawRoundedRect(r, 3, 3);
    // The knob takes 42 percent of the width and the label is centred in the rest: about 20.6 of
    // 49 pixels at the 50-pixel size hint.
    const double knob = r.width() * 0.42;
    const QRectF k = on ? QRectF(r.right() - knob, r.top(), knob, r.height())
                        : QRectF(r.left(), r.top(), knob, r.height());
    p.setBrush(QColor(220, 220, 220));
    p.drawRoundedRect(k, 3, 3);
    const QRectF text = on ? QRectF(r.left(), r.top(), r.width() - knob, r.height())
                           : QRectF(r.left() + knob, r.top(), r.width() - knob, r.height());
    QFont f = font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(text, Qt::AlignCenter, on ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

}  // namespace wmx
