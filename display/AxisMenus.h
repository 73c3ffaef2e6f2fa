#pragma once
// The horizontal and vertical axis modes of the chart menu: check marks, the live model's axis
// rules and the manual range dialog.
#include "display/LiveModel.h"

#include <QObject>

#include <array>

class QAction;

namespace wmx {

class ChartWidget;
class TManual_Set_Display_Range_Form;

// The main menu's axis items; the application's menus hand them over.
struct AxisActions {
    QAction* Auto_Dot_Dis_Item;
    QAction* Fixed_Dot_Dis_Item;
    QAction* Fixed_Dot_Dis_Item2;
    std::array<QAction*, kPointsPerPageChoices.size()> Dots_Item;  // in the order of kPointsPerPageChoices
    QAction* Auto_Range_UP_Item;
    QAction* Auto_Range_DN_Item;
    QAction* Man_Range_Item;
};

class AxisMenus : public QObject {
    Q_OBJECT
public:
    AxisMenus(LiveModel& model, ChartWidget* chart, const AxisActions& menus, QWidget* dialogParent);

    void Auto_Dot_Dis_ItemClick();
    void Fixed_Dot_Dis_ItemClick();
    void Fixed_Dot_Dis_Item2Click();
    void Dots_ItemClick(int points);

    void Auto_Range_UP_ItemClick();
    void Auto_Range_DN_ItemClick();
    void Man_Range_ItemClick();

    void setHorizontalMode(HorizontalMode m);
    // The mode the check marks show (what the settings store).
    HorizontalMode checkedHorizontalMode() const;
    int checkedPointsPerPage() const;  // 0 when none is checked

    TManual_Set_Display_Range_Form* rangeForm() const { return rangeForm_; }

private:
    void markVertical(bool up, bool down, bool manual);

    LiveModel& model_;
    ChartWidget* chart_;
    AxisActions menus_;
    TManual_Set_Display_Range_Form* rangeForm_;
};

}  // namespace wmx
