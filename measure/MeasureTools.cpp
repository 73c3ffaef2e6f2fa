/*
 * Keeps the status-bar readout, the band titles and the check marks of the measuring menu items in
 * step with the chart widget, which owns the bands, crosshair, lens and zoom. The chart's mouse
 * signals drive the X/Y readout and the right-click menu. Each menu item toggles its tool from the
 * chart's current state, so the mark and the tool cannot drift apart. Dragging a band makes the
 * chart emit bandResized, which rewrites that band's title text.
 */
#include "measure/MeasureTools.h"

#include "display/ChartWidget.h"
#include "measure/MeasureFormat.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

namespace wmx {

// This object and both labels are children of the status bar and are destroyed with it.
MeasureTools::MeasureTools(ChartWidget* chart, const MeasureActions& menus, QWidget* statusBar)
    : QObject(statusBar), Chart1(chart), menus_(menus)
{
    Current_X_data_Show = new QLabel(QStringLiteral(" X：0.0"), statusBar);
    Current_Y_data_Show = new QLabel(QStringLiteral(" Y：0.0"), statusBar);
    Current_X_data_Show->setFixedWidth(83);
    Current_Y_data_Show->setFixedWidth(83);

    // Band 0 is the X band, whose readout goes into the title; band 1 is the Y band, whose readout
    // goes into the subtitle.
    connect(Chart1, &ChartWidget::bandResized, this,
            [this](int which) { which == 0 ? Horizontal_Line_Change() : Vertical_Line_Change(); });
    connect(Chart1, &ChartWidget::mouseDown, this, &MeasureTools::Chart1MouseDown);
    connect(Chart1, &ChartWidget::mouseMove, this, &MeasureTools::Chart1MouseMove);
    connect(Chart1, &ChartWidget::mouseUp, this, &MeasureTools::Chart1MouseUp);
    connect(menus_.Horizontal_Axis_Cal_Item, &QAction::triggered, this, &MeasureTools::Horizontal_Axis_Cal_ItemClick);
    connect(menus_.Vertical_Axis_Cal_Item, &QAction::triggered, this, &MeasureTools::Vertical_Axis_Cal_ItemClick);
    connect(menus_.Cross_Check_Axis_Item, &QAction::triggered, this, &MeasureTools::Cross_Check_Axis_ItemClick);
    connect(menus_.Zoom_Scope_Item, &QAction::triggered, this, &MeasureTools::Zoom_Scope_ItemClick);
}

void MeasureTools::Chart1MouseDown(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
        RightButtonDown = true;
}

void MeasureTools::Chart1MouseMove(QMouseEvent* e)
{
    // Any move while the right button is down counts as a drag, so the release that follows shows
    // no menu.
    if (RightButtonDown)
        RightDragged = true;
    const QPointF pos = e->position();
    const QString x = formatCursorValue(Chart1->pixelToX(pos.x()));
    const QString y = formatCursorValue(Chart1->pixelToY(pos.y()));
    Current_X_data_Show->setText(QStringLiteral(" X：") + x);
    Current_Y_data_Show->setText(QStringLiteral(" Y：") + y);
    // The annotation repeats both readout values at the cursor position moved 8 pixels right and
    // 18 down.
    if (Chart1->crosshairActive())
        Chart1->setAnnotation(true, QStringLiteral("X：") + x + QStringLiteral("\r\nY：") + y,
                              pos.toPoint() + QPoint(8, 18));
}

void MeasureTools::Chart1MouseUp(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton && !RightDragged)
        menus_.Chart_Menu->popup(e->globalPosition().toPoint());
    RightButtonDown = false;
    RightDragged = false;
}

void MeasureTools::Horizontal_Axis_Cal_ItemClick()
{
    Band& b = Chart1->band(0);
    if (b.active) {
        Chart1->setBandActive(0, false);
        Chart1->setTitleText(QString());
        menus_.Horizontal_Axis_Cal_Item->setChecked(false);
        return;
    }
    // half-width one fifth of the axis maximum, not of the visible span
    const AxisView v = Chart1->bottomView();
    // With the axis at 0 … 100 this gives 30 … 70; at 50 … 100 it gives 55 … 95, still centred on
    // the view.
    b.start = (v.lo + v.hi) / 2 - 0.2 * v.hi;
    b.end = (v.lo + v.hi) / 2 + 0.2 * v.hi;
    Chart1->setBandActive(0, true);
    // Writing the title at once shows the starting band before any drag.
    Horizontal_Line_Change();
    menus_.Horizontal_Axis_Cal_Item->setChecked(true);
}

void MeasureTools::Vertical_Axis_Cal_ItemClick()
{
    Band& b = Chart1->band(1);
    if (b.active) {
        Chart1->setBandActive(1, false);
        Chart1->setSubtitleText(QString());
        menus_.Vertical_Axis_Cal_Item->setChecked(false);
        return;
    }
    const AxisView v = Chart1->leftView();
    // Here the half-width is a fifth of the visible span: -10 … 10 gives -4 … 4.
    const double half = 0.2 * std::fabs(v.hi - v.lo);
    b.start = (v.lo + v.hi) / 2 - half;
    b.end = (v.lo + v.hi) / 2 + half;
    Chart1->setBandActive(1, true);
    Vertical_Line_Change();
    menus_.Vertical_Axis_Cal_Item->setChecked(true);
}

void MeasureTools::Horizontal_Line_Change()
{
    const Band& b = Chart1->band(0);
    Chart1->setTitleText(bandReadout(QChar('X'), b.start, b.end));
}

void MeasureTools::Vertical_Line_Change()
{
    const Band& b = Chart1->band(1);
    Chart1->setSubtitleText(bandReadout(QChar('Y'), b.start, b.end));
}

void MeasureTools::Cross_Check_Axis_ItemClick()
{
    const bool on = !Chart1->crosshairActive();
    menus_.Cross_Check_Axis_Item->setChecked(on);
    // The annotation is hidden before the crosshair goes off, because mouse moves stop updating it
    // once the crosshair is inactive.
    if (!on)
        Chart1->setAnnotation(false);
    Chart1->setCrosshairActive(on);
}

void MeasureTools::Zoom_Scope_ItemClick()
{
    const bool on = !Chart1->magnifierActive();
    Chart1->setMagnifierActive(on);
    menus_.Zoom_Scope_Item->setChecked(on);
}

void MeasureTools::Zoom_In()
{
    Chart1->zoomPercent(114);
}

void MeasureTools::Zoom_Out()
{
    Chart1->zoomPercent(80);
}

void MeasureTools::Undo_Zoom()
{
    Chart1->undoZoom();
}

}  // namespace wmx
