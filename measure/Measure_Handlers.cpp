// The main window's handlers for the cursor readout and the measuring tools; the tools themselves
// belong to the chart widget.
#include "app/Main.h"
#include "display/ChartWidget.h"
#include "measure/MeasureFormat.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

namespace wmx {

// These are the main window's own measuring handlers. Menu items are looked up by object name
// through action() instead of being held as pointers.
void TForm1::Chart1MouseDown(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
        RightButtonDown = true;
}

void TForm1::Chart1MouseMove(QMouseEvent* e)
{
    // A right-button press followed by any move is a drag, and the release after it opens no
    // context menu.
    if (RightButtonDown)
        RightDragged = true;
    const QPointF pos = e->position();
    const QString x = formatCursorValue(Chart1->pixelToX(pos.x()));
    const QString y = formatCursorValue(Chart1->pixelToY(pos.y()));
    Current_X_data_Show->setText(QStringLiteral(" X：") + x);
    Current_Y_data_Show->setText(QStringLiteral(" Y：") + y);
    // With the crosshair on, the same two values follow the cursor as an annotation offset by (8,
    // 18) pixels.
    if (Chart1->crosshairActive())
        Chart1->setAnnotation(true, QStringLiteral("X：") + x + QStringLiteral("\r\nY：") + y,
                              pos.toPoint() + QPoint(8, 18));
}

void TForm1::Chart1MouseUp(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton && !RightDragged)
        Chart_Menu->popup(e->globalPosition().toPoint());
    RightButtonDown = false;
    RightDragged = false;
}

void TForm1::Horizontal_Axis_Cal_ItemClick()
{
    Band& b = Chart1->band(0);
    // A second click on an active band switches it off and empties the title, so the item works as
    // a toggle.
    if (b.active) {
        Chart1->setBandActive(0, false);
        Chart1->setTitleText(QString());
        action("Horizontal_Axis_Cal_Item")->setChecked(false);
        return;
    }
    // half-width one fifth of the axis maximum, not of the visible span
    const AxisView v = Chart1->bottomView();
    // An axis of 0 … 100 yields 30 … 70; an axis of 20 … 100 yields 40 … 80.
    b.start = (v.lo + v.hi) / 2 - 0.2 * v.hi;
    b.end = (v.lo + v.hi) / 2 + 0.2 * v.hi;
    Chart1->setBandActive(0, true);
    Horizontal_Line_Change();
    action("Horizontal_Axis_Cal_Item")->setChecked(true);
}

void TForm1::Vertical_Axis_Cal_ItemClick()
{
    Band& b = Chart1->band(1);
    if (b.active) {
        Chart1->setBandActive(1, false);
        Chart1->setSubtitleText(QString());
        action("Vertical_Axis_Cal_Item")->setChecked(false);
        return;
    }
    const AxisView v = Chart1->leftView();
    // Unlike the X band, the half-width follows the visible span: 0 … 50 gives 15 … 35.
    const double half = 0.2 * std::fabs(v.hi - v.lo);
    b.start = (v.lo + v.hi) / 2 - half;
    b.end = (v.lo + v.hi) / 2 + half;
    Chart1->setBandActive(1, true);
    Vertical_Line_Change();
    action("Vertical_Axis_Cal_Item")->setChecked(true);
}

void TForm1::Horizontal_Line_Change()
{
    const Band& b = Chart1->band(0);
    Chart1->setTitleText(bandReadout(QChar('X'), b.start, b.end));
}

void TForm1::Vertical_Line_Change()
{
    const Band& b = Chart1->band(1);
    Chart1->setSubtitleText(bandReadout(QChar('Y'), b.start, b.end));
}

void TForm1::Cross_Check_Axis_ItemClick()
{
    const bool on = !Chart1->crosshairActive();
    // The mark follows the new state, which is read from the chart rather than from the item.
    action("Cross_Check_Axis_Item")->setChecked(on);
    // Clearing the annotation first stops a stale readout from staying on the chart.
    if (!on)
        Chart1->setAnnotation(false);
    Chart1->setCrosshairActive(on);
}

void TForm1::Zoom_Scope_ItemClick()
{
    // The lens uses the same toggle: the chart's current state decides, and the item's mark
    // follows.
    const bool on = !Chart1->magnifierActive();
    Chart1->setMagnifierActive(on);
    action("Zoom_Scope_Item")->setChecked(on);
}

void TForm1::Zoom_In()
{
    Chart1->zoomPercent(114);
}

void TForm1::Zoom_Out()
{
    Chart1->zoomPercent(80);
}

void TForm1::Undo_Zoom()
{
    Chart1->undoZoom();
}

}  // namespace wmx
