#pragma once
// "通道独立显示": every channel in a small plot of its own (five rows of two) under a bar chart of
// the ten latest values. The live model feeds it after each plotted frame while it is shown; the
// window only records the frame in SubChartModel and repaints at most once per screen refresh.
#include "app/AppState.h"
#include "app/SettingsStore.h"
#include "views/SubChartModel.h"

#include <QWidget>

#include <array>

class QAction;
class QMenu;
class QSplitter;
class QTimer;

namespace wmx {

class SubBarChart;
class SubPlot;
class TSet_Sub_Chart_Labels_Form;

class TChart_Alone_Form : public QWidget, public FrameListener {
    Q_OBJECT
public:
    // Loads the plot titles from `settings` (may be null). The owner adds the window to
    // state.live's listeners, after the other extension views.
    TChart_Alone_Form(AppState& state, SettingsStore* settings, QWidget* parent = nullptr);
    ~TChart_Alone_Form() override;

    // What the "通道独立" menu item does: show, or bring to the front when already shown.
    void showOrRaise();

    void Sub_Chart_Updata();
    void All_Sub_Chart_Clear();
    void Chart_Panel_AResize();
    void Chart_STDblClick();
    void Clear_All_Sub_Chart_ItemClick();
    void Show_Sub_Chart_Set_ItemClick();
    // Channel n's plot (from 1) takes a title the device gave it (kept for this run; stored with
    // the others when the title dialog closes).
    void setChannelTitle(int n, const QString& title);

    void afterFrame(const std::array<float, kChannels>&, int) override { Sub_Chart_Updata(); }
    void chartCleared() override { All_Sub_Chart_Clear(); }

    const SubChartModel& model() const { return model_; }
    TSet_Sub_Chart_Labels_Form* labelsForm() const { return labelsForm_; }
    // Repaints what changed since the last repaint; the refresh timer calls it.
    void flushRepaint();
    bool repaintPending() const;

    SubBarChart* Chart_ST = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* Chart_Panel_A = nullptr;
    std::array<QWidget*, 5> Rows{};  // Panel_B, Panel_C, Panel_D, Panel_E, Panel_A, top to bottom
    std::array<SubPlot*, SubChartModel::kPlots> Plot{};  // Plot_1 ... Plot_10
    QMenu* Sub_Chart_PopupMenu = nullptr;
    QAction* Sub_Chart_Pause_Item = nullptr;
    QAction* Sub_Series_Pause_Item = nullptr;
    QAction* Bar_Pause_Item = nullptr;
    QAction* Show_Sub_Chart_Set_Item = nullptr;
    QAction* Clear_All_Sub_Chart_Item = nullptr;

protected:
    void showEvent(QShowEvent* e) override;    // FormShow
    void closeEvent(QCloseEvent* e) override;  // FormClose
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildWindow();
    void FormCreate();
    void scheduleRepaint();

    AppState& state_;
    SettingsStore* settings_;
    SubChartModel model_;
    TSet_Sub_Chart_Labels_Form* labelsForm_ = nullptr;
    QTimer* repaintTimer_ = nullptr;
    std::uint64_t shownRevision_ = ~0ull;
};

}  // namespace wmx
