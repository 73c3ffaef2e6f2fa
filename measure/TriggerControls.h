#pragma once
// The chart menu's trigger submenu, the trigger settings dialog and the level line on the chart.
// Built from the pieces it works on (the live model, the chart, the submenu); the decisions are
// TriggerFeed's, this part only turns menu clicks, the dialog and line drags into settings.
#include "measure/Trigger.h"

#include <QDialog>
#include <QObject>

#include <array>
#include <memory>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QMenu;
class QPushButton;
class QSpinBox;

namespace wmx {

class ChartWidget;

// 触发设置
class TTrigger_Form : public QDialog {
    Q_OBJECT
public:
    explicit TTrigger_Form(QWidget* parent = nullptr);
    void load(const TriggerSettings& s);
    TriggerSettings settings(TriggerSettings base) const;  // base with the dialog's values

    QComboBox* Channel_Box;
    QComboBox* Type_Box;
    QDoubleSpinBox* Level_Edit;
    QSpinBox* Position_Edit;
    QDoubleSpinBox* Hysteresis_Edit;
    QPushButton* OK_Button;
    QPushButton* Cancel_Button;
};

class TriggerControls : public QObject {
    Q_OBJECT
public:
    TriggerControls(LiveModel& model, ChartWidget* chart, QMenu* Trigger_Menu, QWidget* parent);
    ~TriggerControls() override;

    void Trigger_Setup_ItemClick();  // the dialog, modal
    void Trigger_Mode_ItemClick(TriggerMode mode);
    void Trigger_Rearm_ItemClick();
    void Trigger_Type_ItemClick(TriggerType type);
    void Trigger_Channel_ItemClick(int channel);  // 1 ... 10
    void Chart1TriggerLevelDrag(double level, bool finished);

    void applySettings(const TriggerSettings& s);
    const TriggerSettings& settings() const { return feed_->settings(); }
    const Trigger& trigger() const { return feed_->trigger(); }
    TTrigger_Form* setupForm() const { return form_; }
    QString stateText() const;  // the tag at the level line

    QAction* Trigger_Setup_Item;
    QAction* Trigger_Off_Item;
    QAction* Trigger_Auto_Item;
    QAction* Trigger_Normal_Item;
    QAction* Trigger_Single_Item;
    QAction* Trigger_Rearm_Item;
    QAction* Trigger_Rising_Item;
    QAction* Trigger_Falling_Item;
    QAction* Trigger_Level_Item;
    QMenu* Trigger_Channel_Menu;
    std::array<QAction*, kChannels> Trigger_Channel_Item;

private:
    void stateChanged();  // menu marks and the marker follow the settings and the state

    LiveModel& model_;
    ChartWidget* Chart1;
    std::unique_ptr<TriggerFeed> feed_;
    TTrigger_Form* form_;
    bool levelChosen_ = false;  // by the dialog or a drag
};

}  // namespace wmx
