#pragma once
// "通道标题设置": renames the ten plots of the channel-independent view as the user types, and
// stores all ten titles whenever it closes.
#include "app/SettingsStore.h"
#include "views/SubChartModel.h"

#include <QDialog>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wmx {

class TSet_Sub_Chart_Labels_Form : public QDialog {
    Q_OBJECT
public:
    // `settings` may be null: titles are then only kept for this run.
    TSet_Sub_Chart_Labels_Form(SubChartModel& titles, SettingsStore* settings, QWidget* parent = nullptr);

    void LabeledEditChange(int n);  // LabeledEdit1Change ... LabeledEdit10Change, n from 1
    void Button1Click();
    void FormClose();
    // Shows the plots' titles in the edits without echoing them back through the change handlers.
    void showTitles();

    std::array<QLineEdit*, SubChartModel::kPlots> LabeledEdit{};  // LabeledEdit1 ... LabeledEdit10
    std::array<QLabel*, SubChartModel::kPlots> EditLabel{};
    QPushButton* Button1 = nullptr;

    static constexpr int kMaxTitleLength = 15;

signals:
    void titleChanged(int n);

public slots:
    void done(int r) override;  // every way of closing passes here

protected:
    void showEvent(QShowEvent* e) override;

private:
    SubChartModel& titles_;
    SettingsStore* settings_;
};

}  // namespace wmx
