#pragma once
// Cursor readout and the measuring tools of the chart menu. The tools themselves (bands,
// crosshair, lens, zoom) belong to the chart widget; this part keeps their menu marks, the
// readout labels and the band texts in step with them.
#include <QObject>

class QAction;
class QLabel;
class QMenu;
class QMouseEvent;

namespace wmx {

class ChartWidget;

// The main menu's measuring items and the chart's context menu; the application's menus hand
// them over.
struct MeasureActions {
    QAction* Horizontal_Axis_Cal_Item;
    QAction* Vertical_Axis_Cal_Item;
    QAction* Cross_Check_Axis_Item;
    QAction* Zoom_Scope_Item;
    QMenu* Chart_Menu;
};

class MeasureTools : public QObject {
    Q_OBJECT
public:
    MeasureTools(ChartWidget* chart, const MeasureActions& menus, QWidget* statusBar);

    void Chart1MouseDown(QMouseEvent* e);
    void Chart1MouseMove(QMouseEvent* e);
    void Chart1MouseUp(QMouseEvent* e);
    void Horizontal_Axis_Cal_ItemClick();
    void Vertical_Axis_Cal_ItemClick();
    void Horizontal_Line_Change();
    void Vertical_Line_Change();
    void Cross_Check_Axis_ItemClick();
    void Zoom_Scope_ItemClick();
    void Zoom_In();
    void Zoom_Out();
    void Undo_Zoom();

    QLabel* Current_X_data_Show;
    QLabel* Current_Y_data_Show;
    bool RightButtonDown = false;
    bool RightDragged = false;

private:
    ChartWidget* Chart1;
    MeasureActions menus_;
};

}  // namespace wmx
