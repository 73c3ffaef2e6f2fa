/*
 * Connects the chart's axis menu actions to the live model: horizontal scroll mode, points per
 * page and the left axis's vertical range. Each click handler writes the model first, then sets
 * the menu check marks to match, then asks the chart to repaint. The manual range dialog is made
 * once, here in the constructor, bound to the model's left axis, and is run modally on each
 * request. The checked… readers report the state from the check marks, not from the model.
 */
#include "display/AxisMenus.h"

#include "display/ChartWidget.h"
#include "display/Manual_Display_Range.h"

#include <QAction>

namespace wmx {

AxisMenus::AxisMenus(LiveModel& model, ChartWidget* chart, const AxisActions& menus, QWidget* dialogParent)
    : QObject(dialogParent), model_(model), chart_(chart), menus_(menus)
{
    // Made once and reused on every request; it edits the left axis directly. AxisMenus is
    // parented to the same widget, so both go away with it.
    rangeForm_ = new TManual_Set_Display_Range_Form(model_.leftAxis(), dialogParent);
    connect(menus_.Auto_Dot_Dis_Item, &QAction::triggered, this, &AxisMenus::Auto_Dot_Dis_ItemClick);
    connect(menus_.Fixed_Dot_Dis_Item, &QAction::triggered, this, &AxisMenus::Fixed_Dot_Dis_ItemClick);
    connect(menus_.Fixed_Dot_Dis_Item2, &QAction::triggered, this, &AxisMenus::Fixed_Dot_Dis_Item2Click);
    for (std::size_t i = 0; i < kPointsPerPageChoices.size(); ++i) {
        const int n = kPointsPerPageChoices[i];
        // Captures n by value so each action passes its own point count.
        connect(menus_.Dots_Item[i], &QAction::triggered, this, [this, n] { Dots_ItemClick(n); });
    }
    connect(menus_.Auto_Range_UP_Item, &QAction::triggered, this, &AxisMenus::Auto_Range_UP_ItemClick);
    connect(menus_.Auto_Range_DN_Item, &QAction::triggered, this, &AxisMenus::Auto_Range_DN_ItemClick);
    connect(menus_.Man_Range_Item, &QAction::triggered, this, &AxisMenus::Man_Range_ItemClick);
}

void AxisMenus::setHorizontalMode(HorizontalMode m)
{
    model_.setHorizontalMode(m);
    // Exactly one of the three marks ends up set, matching the mode just given to the model.
    menus_.Auto_Dot_Dis_Item->setChecked(m == HorizontalMode::Automatic);
    menus_.Fixed_Dot_Dis_Item->setChecked(m == HorizontalMode::Panning);
    menus_.Fixed_Dot_Dis_Item2->setChecked(m == HorizontalMode::PageRefresh);
    chart_->requestRepaint();
}

void AxisMenus::Auto_Dot_Dis_ItemClick()
{
    setHorizontalMode(HorizontalMode::Automatic);
}

void AxisMenus::Fixed_Dot_Dis_ItemClick()
{
    setHorizontalMode(HorizontalMode::Panning);
}

void AxisMenus::Fixed_Dot_Dis_Item2Click()
{
    setHorizontalMode(HorizontalMode::PageRefresh);
}

HorizontalMode AxisMenus::checkedHorizontalMode() const
{
    if (menus_.Auto_Dot_Dis_Item->isChecked())
        return HorizontalMode::Automatic;
    // With neither of the first two marks set, PageRefresh is the answer by default.
    return menus_.Fixed_Dot_Dis_Item->isChecked() ? HorizontalMode::Panning : HorizontalMode::PageRefresh;
}

void AxisMenus::Dots_ItemClick(int points)
{
    // A count the model refuses leaves the marks on the previous choice.
    if (!model_.setPointsPerPage(points))
        return;
    for (std::size_t i = 0; i < kPointsPerPageChoices.size(); ++i)
        menus_.Dots_Item[i]->setChecked(kPointsPerPageChoices[i] == points);
}

int AxisMenus::checkedPointsPerPage() const
{
    for (std::size_t i = 0; i < kPointsPerPageChoices.size(); ++i)
        if (menus_.Dots_Item[i]->isChecked())
            return kPointsPerPageChoices[i];
    // 0 means no choice is checked.
    return 0;
}

void AxisMenus::markVertical(bool up, bool down, bool manual)
{
    menus_.Auto_Range_UP_Item->setChecked(up);
    menus_.Auto_Range_DN_Item->setChecked(down);
    menus_.Man_Range_Item->setChecked(manual);
}

void AxisMenus::Auto_Range_UP_ItemClick()
{
    // Automatic range, not inverted; touch tells the model something changed before the chart
    // repaints.
    model_.leftAxis().automatic = true;
    model_.leftAxis().inverted = false;
    model_.touch();
    markVertical(true, false, false);
    chart_->requestRepaint();
}

void AxisMenus::Auto_Range_DN_ItemClick()
{
    model_.leftAxis().automatic = true;
    model_.leftAxis().inverted = true;
    model_.touch();
    markVertical(false, true, false);
    chart_->requestRepaint();
}

void AxisMenus::Man_Range_ItemClick()
{
    // The check marks change only when the dialog applies a range.
    const Axis& a = model_.leftAxis();
    const bool wasUp = a.automatic && !a.inverted;
    const bool wasDn = a.automatic && a.inverted;
    // Puts the Manual mark back to match the axis as it stands, so a cancelled dialog shows no
    // change.
    menus_.Man_Range_Item->setChecked(!wasUp && !wasDn);
    rangeForm_->exec();
    // Only an applied range moves the marks to Manual; on cancel the Up or Down mark stays.
    if (rangeForm_->applied())
        markVertical(false, false, true);
    // Touch and repaint happen even on cancel.
    model_.touch();
    chart_->requestRepaint();
}

}  // namespace wmx
