/*
 * A dialog that sets the vertical axis it was given by reference. Changing the maximum mirrors it
 * into the minimum as its negative. OK writes bounds and direction into the axis only when the
 * maximum exceeds the minimum; otherwise both fields are zeroed and the dialog stays open. Since
 * reject does nothing, OK with a valid range is the only way out. exec clears the applied flag for
 * each opening, while the field values persist.
 */
#include "Manual_Display_Range.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <limits>

namespace wmx {

TManual_Set_Display_Range_Form::TManual_Set_Display_Range_Form(Axis& leftAxis, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), axis_(leftAxis)
{
    setObjectName("Manual_Set_Display_Range_Form");
    setWindowTitle(QStringLiteral("Manually Range"));
    auto* g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    g->setSpacing(3);
    auto edit = [this](const char* name, const QString& hint) {
        auto* e = new QDoubleSpinBox(this);
        e->setObjectName(name);
        e->setDecimals(2);
        // Bounds run from -1e12 to 1e12 with two decimals.
        e->setRange(-1e12, 1e12);
        e->setValue(0);
        e->setToolTip(hint);
        e->setButtonSymbols(QAbstractSpinBox::NoButtons);
        return e;
    };
    Max_Range_Label = new QLabel(QStringLiteral("最大范围值："), this);
    Max_Range_Edit = edit("Max_Range_Edit", QStringLiteral("此值必须大于最小范围值"));
    Min_Range_Label = new QLabel(QStringLiteral("最小范围值："), this);
    Min_Range_Edit = edit("Min_Range_Edit", QStringLiteral("此值必须小于最大范围值"));
    Inverted_Button = new QPushButton(QStringLiteral("颠倒"), this);
    Inverted_Button->setObjectName("Inverted_Button");
    Inverted_Button->setCheckable(true);
    OK_Button = new QPushButton(QStringLiteral("确定"), this);
    OK_Button->setObjectName("OK_Button");
    g->addWidget(Max_Range_Label, 0, 0);
    g->addWidget(Max_Range_Edit, 0, 1);
    g->addWidget(Inverted_Button, 0, 2);
    g->addWidget(Min_Range_Label, 1, 0);
    g->addWidget(Min_Range_Edit, 1, 1);
    g->addWidget(OK_Button, 1, 2);
    // Only the maximum is connected, so editing the minimum never changes the maximum.
    connect(Max_Range_Edit, &QDoubleSpinBox::valueChanged, this,
            &TManual_Set_Display_Range_Form::Max_Range_EditChange);
    connect(OK_Button, &QPushButton::clicked, this, &TManual_Set_Display_Range_Form::OK_ButtonClick);
}

int TManual_Set_Display_Range_Form::exec()
{
    applied_ = false;
    return QDialog::exec();
}

void TManual_Set_Display_Range_Form::Max_Range_EditChange()
{
    // Typing 5 as the maximum sets the minimum to -5, giving a range symmetric about zero.
    Min_Range_Edit->setValue(-Max_Range_Edit->value());
}

void TManual_Set_Display_Range_Form::OK_ButtonClick()
{
    const double hi = Max_Range_Edit->value();
    const double lo = Min_Range_Edit->value();
    // Equal values are rejected, including the initial 0 and 0.
    if (hi > lo) {
        axis_.automatic = false;
        // The direction is applied only together with a valid range.
        axis_.inverted = Inverted_Button->isChecked();
        axis_.setMinMax(lo, hi);
        applied_ = true;
        accept();
        return;
    }
    // The blocker stops the maximum's valueChanged from rewriting the minimum while both are
    // zeroed.
    const QSignalBlocker block(Max_Range_Edit);
    Max_Range_Edit->setValue(0);
    Min_Range_Edit->setValue(0);
}

}  // namespace wmx
