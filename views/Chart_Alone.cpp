/*
 * Builds the channel window: a vertical splitter with the bar chart above a panel whose row
 * widgets hold the SubPlots, two per row, plus a right-click menu of pause, title and clear items.
 * Frames reach Sub_Chart_Updata through afterFrame; it records them in SubChartModel and calls
 * scheduleRepaint, whose single-shot timer later runs flushRepaint. flushRepaint compares the
 * model's revision with the one last shown, so many changes inside one timer period cost one
 * update of the bar chart and the plots. state_.channelViewOpen is set on show, cleared on
 * creation, close and destruction, and gates every update.
 */
#include "Chart_Alone.h"

#include "app/Settings.h"
#include "views/CentreOnMainWindow.h"
#include "views/Set_Sub_Chart_Labels.h"
#include "views/SubBarChart.h"
#include "views/SubPlot.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace wmx {

namespace {
constexpr int kRepaintMs = 33;  // the main chart's pace: 30 pictures a second, as the eye needs
const char* const kRowNames[5] = {"Panel_B", "Panel_C", "Panel_D", "Panel_E", "Panel_A"};
}  // namespace

TChart_Alone_Form::TChart_Alone_Form(AppState& state, SettingsStore* settings, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), settings_(settings)
{
    setObjectName(QStringLiteral("Chart_Alone_Form"));
    // Closing this window must not end the application, even when it is the last window shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Single-shot, so each burst of scheduleRepaint calls leads to at most one flushRepaint per 33
    // ms period.
    repaintTimer_ = new QTimer(this);
    repaintTimer_->setSingleShot(true);
    repaintTimer_->setInterval(kRepaintMs);
    connect(repaintTimer_, &QTimer::timeout, this, &TChart_Alone_Form::flushRepaint);
    // The dialog shares model_; a title edited there reaches the plots through the same paced
    // repaint as new data.
    labelsForm_ = new TSet_Sub_Chart_Labels_Form(model_, settings_, this);
    connect(labelsForm_, &TSet_Sub_Chart_Labels_Form::titleChanged, this, &TChart_Alone_Form::scheduleRepaint);
    // buildWindow runs first so that the widgets flushRepaint updates already exist when
    // FormCreate schedules the first repaint.
    buildWindow();
    FormCreate();
}

TChart_Alone_Form::~TChart_Alone_Form()
{
    // Stop receiving frames before the members that the listener callbacks use are destroyed.
    state_.live.removeListener(this);
    state_.channelViewOpen = false;
}

void TChart_Alone_Form::buildWindow()
{
    setWindowTitle(QStringLiteral("通道独立显示"));
    resize(784, 482);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(5);
    // Neither pane can be collapsed to nothing by dragging the handle.
    Splitter1->setChildrenCollapsible(false);
    layout->addWidget(Splitter1);

    Chart_ST = new SubBarChart(model_, Splitter1);
    connect(Chart_ST, &SubBarChart::doubleClicked, this, &TChart_Alone_Form::Chart_STDblClick);
    Chart_Panel_A = new QWidget(Splitter1);
    Chart_Panel_A->setObjectName(QStringLiteral("Chart_Panel_A"));
    Chart_Panel_A->setMinimumHeight(1);
    // Resizes of the plot panel come back through eventFilter, which lays out the rows and plots.
    Chart_Panel_A->installEventFilter(this);
    Splitter1->addWidget(Chart_ST);
    Splitter1->addWidget(Chart_Panel_A);
    // The bar chart takes what the window gains; the plot panel keeps its height.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({131, 346});

    for (int r = 0; r < 5; ++r) {
        Rows[std::size_t(r)] = new QWidget(Chart_Panel_A);
        Rows[std::size_t(r)]->setObjectName(QString::fromLatin1(kRowNames[r]));
    }
    // Plot n goes into row (n - 1) / 2: plots 1 and 2 share the top row, 3 and 4 the next.
    for (int n = 1; n <= SubChartModel::kPlots; ++n)
        Plot[std::size_t(n - 1)] = new SubPlot(model_, n, Rows[std::size_t((n - 1) / 2)]);

    Sub_Chart_PopupMenu = new QMenu(this);
    Sub_Chart_PopupMenu->setObjectName(QStringLiteral("Sub_Chart_PopupMenu"));
    // The three pause items get no handler; Sub_Chart_Updata reads their checked state on each
    // frame.
    auto item = [this](const char* name, const QString& text, bool checkable) {
        QAction* a = Sub_Chart_PopupMenu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        return a;
    };
    Sub_Chart_Pause_Item = item("Sub_Chart_Pause_Item", QStringLiteral("暂停更新"), true);
    Sub_Series_Pause_Item = item("Sub_Series_Pause_Item", QStringLiteral("暂停各通道更新"), true);
    Bar_Pause_Item = item("Bar_Pause_Item", QStringLiteral("暂停直方图更新"), true);
    Sub_Chart_PopupMenu->addSeparator()->setObjectName(QStringLiteral("N3"));
    Show_Sub_Chart_Set_Item = item("Show_Sub_Chart_Set_Item", QStringLiteral("通道标题设置"), false);
    Sub_Chart_PopupMenu->addSeparator()->setObjectName(QStringLiteral("N2"));
    Clear_All_Sub_Chart_Item = item("Clear_All_Sub_Chart_Item", QStringLiteral("清空图表"), false);
    connect(Show_Sub_Chart_Set_Item, &QAction::triggered, this, &TChart_Alone_Form::Show_Sub_Chart_Set_ItemClick);
    connect(Clear_All_Sub_Chart_Item, &QAction::triggered, this, &TChart_Alone_Form::Clear_All_Sub_Chart_ItemClick);
}

void TChart_Alone_Form::FormCreate()
{
    // The array starts as the model's current titles and is copied back only when
    // loadChannelTitles reports success; otherwise the model keeps what it had.
    if (settings_) {
        ChannelTitles titles;
        for (int n = 1; n <= SubChartModel::kPlots; ++n)
            titles[std::size_t(n - 1)] = model_.title(n);
        if (loadChannelTitles(*settings_, titles))
            for (int n = 1; n <= SubChartModel::kPlots; ++n)
                model_.setTitle(n, titles[std::size_t(n - 1)]);
        labelsForm_->showTitles();
    }
    for (int n = 1; n <= SubChartModel::kPlots; ++n)
        model_.setColour(n, kChannelColours[std::size_t(n - 1)]);
    // The window starts hidden, so the flag stays clear until showEvent; the clear empties the
    // model and schedules a repaint.
    state_.channelViewOpen = false;
    All_Sub_Chart_Clear();
}

void TChart_Alone_Form::showOrRaise()
{
    showOrRaiseWindow(*this);
}

void TChart_Alone_Form::showEvent(QShowEvent* e)
{
    centreOnMainWindowFirstTime(*this);
    QWidget::showEvent(e);
    // Set after the base show, so frames are accepted from here on; the repaint pushes whatever
    // the model already holds.
    state_.channelViewOpen = true;
    scheduleRepaint();
}

void TChart_Alone_Form::closeEvent(QCloseEvent* e)
{
    // Closing only hides the window; bars and plots stay as they are.
    state_.channelViewOpen = false;
    // Accepting lets Qt hide the window; the object and its listener registration stay alive.
    e->accept();
}

void TChart_Alone_Form::contextMenuEvent(QContextMenuEvent* e)
{
    Sub_Chart_PopupMenu->popup(e->globalPos());
}

bool TChart_Alone_Form::eventFilter(QObject* o, QEvent* e)
{
    // Only Chart_Panel_A's resizes are handled; returning the base result lets the event still
    // reach the panel.
    if (o == Chart_Panel_A && e->type() == QEvent::Resize)
        Chart_Panel_AResize();
    return QWidget::eventFilter(o, e);
}

void TChart_Alone_Form::Sub_Chart_Updata()
{
    // Frames are dropped while the window is closed or the whole chart is paused; the other two
    // pause items are passed into the update instead of stopping it.
    if (!state_.channelViewOpen || Sub_Chart_Pause_Item->isChecked())
        return;
    model_.update(state_.live.frameCount(), state_.live.channelValues(),
                  {false, Sub_Series_Pause_Item->isChecked(), Bar_Pause_Item->isChecked()});
    scheduleRepaint();
}

void TChart_Alone_Form::All_Sub_Chart_Clear()
{
    model_.clear();
    scheduleRepaint();
}

void TChart_Alone_Form::Chart_Panel_AResize()
{
    // With h = 300 and a row height of 60, row 0 spans 0 to 60 and row 4 spans 240 to 300; height
    // not filled by whole rows stays above row 0.
    const int w = Chart_Panel_A->width(), h = Chart_Panel_A->height();
    const SubPlotLayout l = subPlotLayout(w, h);
    // Rows stack from the bottom edge up, as bottom-aligned panels do.
    for (int r = 0; r < 5; ++r)
        Rows[std::size_t(r)]->setGeometry(0, h - (5 - r) * l.rowHeight, w, l.rowHeight);
    for (int n = 1; n <= SubChartModel::kPlots; ++n) {
        SubPlot* p = Plot[std::size_t(n - 1)];
        // Odd plots sit flush left and even plots flush right in their row, each with the width
        // subPlotLayout gives its side; y is 0 because the row already carries the offset.
        if (n % 2)
            p->setGeometry(0, 0, l.leftWidth, l.rowHeight);
        else
            p->setGeometry(w - l.rightWidth, 0, l.rightWidth, l.rowHeight);
    }
}

void TChart_Alone_Form::Chart_STDblClick()
{
    model_.toggleMarks();
    scheduleRepaint();
}

void TChart_Alone_Form::Clear_All_Sub_Chart_ItemClick()
{
    All_Sub_Chart_Clear();
}

void TChart_Alone_Form::Show_Sub_Chart_Set_ItemClick()
{
    labelsForm_->exec();
}

void TChart_Alone_Form::setChannelTitle(int n, const QString& title)
{
    // Numbers outside 1..kPlots are ignored; a longer title is cut to the dialog's maximum length
    // so the model and the dialog hold the same text.
    if (n < 1 || n > SubChartModel::kPlots)
        return;
    model_.setTitle(n, title.left(TSet_Sub_Chart_Labels_Form::kMaxTitleLength));
    // An open dialog is refreshed so it does not go on showing the old title.
    if (labelsForm_->isVisible())
        labelsForm_->showTitles();
    scheduleRepaint();
}

void TChart_Alone_Form::scheduleRepaint()
{
    // The running timer is not restarted, so a burst of changes is shown 33 ms after its first
    // change, not after its last.
    if (!repaintTimer_->isActive())
        repaintTimer_->start();
}

bool TChart_Alone_Form::repaintPending() const
{
    // shownRevision_ starts at ~0, so the first flush repaints unless the model's revision happens
    // to equal that value.
    return model_.revision() != shownRevision_;
}

void TChart_Alone_Form::flushRepaint()
{
    if (!repaintPending())
        return;
    // The revision is recorded before the visibility test, so a hidden window takes pending
    // changes as shown without drawing them.
    shownRevision_ = model_.revision();
    if (!isVisible())
        return;
    // Only update is called; Qt folds these into one paint per widget.
    Chart_ST->update();
    for (SubPlot* p : Plot)
        p->update();
}

}  // namespace wmx
