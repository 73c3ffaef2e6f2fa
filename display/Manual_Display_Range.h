#pragma once
#include "display/Axis.h"

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace wmx {

// "Manually Range": upper and lower bound of the vertical axis and its direction. It can only be
// left by applying a valid range; it keeps its values between openings.
class TManual_Set_Display_Range_Form : public QDialog {
    Q_OBJECT
public:
    explicit TManual_Set_Display_Range_Form(Axis& leftAxis, QWidget* parent = nullptr);

    void Max_Range_EditChange();
    void OK_ButtonClick();
    bool applied() const { return applied_; }
    int exec() override;

    QLabel* Max_Range_Label;
    QDoubleSpinBox* Max_Range_Edit;
    QLabel* Min_Range_Label;
    QDoubleSpinBox* Min_Range_Edit;
    QPushButton* Inverted_Button;
    QPushButton* OK_Button;

protected:
    void reject() override {}  // Esc and the close box do nothing: a range must be applied

private:
    Axis& axis_;
    bool applied_ = false;
};

}  // namespace wmx
