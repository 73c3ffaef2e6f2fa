/*
 * A dialog with one edit per plot, laid out in two columns. Each change to an edit writes its text
 * into the title model and emits titleChanged for that plot. The restore button writes the
 * defaults into the model first and then into the edits. done() runs FormClose for every way of
 * closing, which saves all titles when a settings store was given. showTitles fills the edits with
 * their signals blocked.
 */
#include "Set_Sub_Chart_Labels.h"

#include "app/Settings.h"
#include "views/CentreOnMainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace wmx {

namespace {
constexpr int kRowStep = 27;
constexpr int kLeftEditX = 40;
constexpr int kRightEditX = 168;
constexpr int kEditW = 81, kEditH = 21;
}  // namespace

TSet_Sub_Chart_Labels_Form::TSet_Sub_Chart_Labels_Form(SubChartModel& titles, SettingsStore* settings,
                                                       QWidget* parent)
    : QDialog(parent), titles_(titles), settings_(settings)
{
    setObjectName(QStringLiteral("Set_Sub_Chart_Labels_Form"));
    setWindowTitle(QStringLiteral("通道标题设置"));
    setFixedSize(249, 156);
    setModal(true);
    for (int n = 1; n <= SubChartModel::kPlots; ++n) {
        // Odd numbers go left and even numbers right, two per row: CH1 at (40, 0), CH2 at (168,
        // 0), CH3 at (40, 27), CH10 at (168, 108).
        const int x = (n % 2) ? kLeftEditX : kRightEditX;
        const int y = (n - 1) / 2 * kRowStep;
        auto* e = new QLineEdit(QStringLiteral("CH%1").arg(n), this);
        e->setObjectName(QStringLiteral("LabeledEdit%1").arg(n));
        e->setGeometry(x, y, kEditW, kEditH);
        e->setAlignment(Qt::AlignCenter);
        // This limits what can be typed; a title set from the model is not cut here (see
        // showTitles).
        e->setMaxLength(kMaxTitleLength);
        auto* l = new QLabel(n == 10 ? QStringLiteral("CH10: ") : QStringLiteral("CH%1：").arg(n), this);
        // A label ends 2 px before its edit: on the left from the window's edge, on the right
        // across the gap between the columns ("CH10: " is the widest).
        const int labelW = (n % 2) ? kLeftEditX - 2 : kRightEditX - (kLeftEditX + kEditW) - 4;
        // The left labels are 38 px wide, at x = 0. The right labels are 168 - 121 - 4 = 43 px
        // wide, at x = 123, and end at 166.
        l->setGeometry(x - 2 - labelW, y, labelW, kEditH);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setBuddy(e);
        LabeledEdit[std::size_t(n - 1)] = e;
        EditLabel[std::size_t(n - 1)] = l;
        // n is captured by value, so each edit reports its own plot number, starting from 1.
        connect(e, &QLineEdit::textChanged, this, [this, n] { LabeledEditChange(n); });
    }
    Button1 = new QPushButton(QStringLiteral("- 恢复默认标题 -"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(0, height() - 24, width(), 24);
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TSet_Sub_Chart_Labels_Form::Button1Click);
}

void TSet_Sub_Chart_Labels_Form::LabeledEditChange(int n)
{
    titles_.setTitle(n, LabeledEdit[std::size_t(n - 1)]->text());
    emit titleChanged(n);
}

// Setting the edits afterwards fires LabeledEditChange for every edit whose text changes, which
// writes the same default into the model again.
void TSet_Sub_Chart_Labels_Form::Button1Click()
{
    const ChannelTitles defaults = defaultChannelTitles();
    for (int n = 1; n <= SubChartModel::kPlots; ++n) {
        titles_.setTitle(n, defaults[std::size_t(n - 1)]);
        emit titleChanged(n);
    }
    for (int n = 1; n <= SubChartModel::kPlots; ++n)
        LabeledEdit[std::size_t(n - 1)]->setText(defaults[std::size_t(n - 1)]);
}

// Reads the titles from the model, not the edits, so a title longer than an edit allows is saved
// whole. Without a settings store nothing is written.
void TSet_Sub_Chart_Labels_Form::FormClose()
{
    if (!settings_)
        return;
    ChannelTitles t;
    for (int n = 1; n <= SubChartModel::kPlots; ++n)
        t[std::size_t(n - 1)] = titles_.title(n);
    saveChannelTitles(*settings_, t);  // a key that cannot be opened is passed over silently
}

void TSet_Sub_Chart_Labels_Form::showTitles()
{
    for (int n = 1; n <= SubChartModel::kPlots; ++n) {
        QLineEdit* e = LabeledEdit[std::size_t(n - 1)];
        // Without the blocker, setText would fire LabeledEditChange and write the text straight
        // back into the model.
        const QSignalBlocker quiet(e);
        // A title stored longer than an edit takes is kept whole on the plot until the user edits it.
        e->setText(titles_.title(n));
    }
}

void TSet_Sub_Chart_Labels_Form::showEvent(QShowEvent* e)
{
    centreOnMainWindow(*this);  // at every showing
    QDialog::showEvent(e);
}

void TSet_Sub_Chart_Labels_Form::done(int r)
{
    // Saves before the base class hides the dialog and sets the result.
    FormClose();
    QDialog::done(r);
}

}  // namespace wmx
