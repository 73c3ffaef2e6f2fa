#pragma once
// The horizontal and vertical axis modes of the chart menu: check marks, the live model's axis
// rules and the manual range dialog.
#include "display/LiveModel.h"

#include <QObject>

namespace wmx {

class ChartWidget;
class TManual_Set_Display_Range_Form;
struct MainMenus;

class AxisMenus : public QObject {
    Q_OBJECT
public:
    AxisMenus(LiveModel& model, ChartWidget* chart, MainMenus& menus, QWidget* dialogParent);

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
    MainMenus& menus_;
    TManual_Set_Display_Range_Form* rangeForm_;
};

}  // namespace wmx
