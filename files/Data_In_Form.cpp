/*
 * Shows a channel data file as a table and starts its load. ChannelGridModel holds a shared,
 * read-only grid and answers the view's row, column and text queries from it. setSource hands over
 * a grid already read, and showing the form takes that grid; with none pending it passes the
 * stored path to readAnyTextFile instead. The reload button asks the Actions callbacks for another
 * path, clears the chart and the table, then reads it. The load button checks the row count and
 * passes the grid and the playback toggle to loadConfirmed before closing the dialog.
 */
#include "Data_In_Form.h"

#include "files/PreviewGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace wmx {

void ChannelGridModel::setGrid(std::shared_ptr<const ChannelDataGrid> grid)
{
    // The reset brackets the swap, so views drop their indexes into the old grid before it may be
    // freed, then ask the model for the new counts.
    beginResetModel();
    grid_ = std::move(grid);
    endResetModel();
}

int ChannelGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !grid_ ? 0 : grid_->rows();
}

int ChannelGridModel::columnCount(const QModelIndex& parent) const
{
    // A grid with no rows reports no columns, so the table shows nothing at all rather than an
    // empty header row.
    return parent.isValid() || !grid_ || grid_->rows() == 0 ? 0 : grid_->columns;
}

QVariant ChannelGridModel::data(const QModelIndex& index, int role) const
{
    // Only the row is bounded here; cell() returns empty text for a column past a row's fields or
    // past columns, so short rows show blank cells.
    if (role != Qt::DisplayRole || !grid_ || !index.isValid() || index.row() >= grid_->rows())
        return {};
    return grid_->cellText(index.row(), index.column());
}

TData_In_Form::TData_In_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), model_(new ChannelGridModel(this))
{
    setObjectName("Data_In_Form");
    setWindowTitle(QStringLiteral("待载入通道数据浏览"));
    setFixedSize(714, 287);

    Reload_Button = new QPushButton(QStringLiteral("重新载入"), this);
    Reload_Button->setObjectName("Reload_Button");
    Reload_Button->setFixedHeight(40);
    Reload_Button->setMaximumWidth(260);  // as wide as the row leaves room for, up to the design's 260
    Reload_Button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label1 = new QLabel(QStringLiteral("数据总列数："), this);
    Label2 = new QLabel(QStringLiteral("0"), this);
    Label2->setObjectName("Label2");
    Label2->setFrameShape(QFrame::Panel);
    Label2->setFrameShadow(QFrame::Sunken);
    Label2->setMinimumWidth(70);
    Message_Button = new QPushButton(QStringLiteral("回放模式载入"), this);
    Message_Button->setObjectName("Message_Button");
    Message_Button->setCheckable(true);
    Message_Button->setToolTip(
        QStringLiteral("<b>请谨慎选择此项</b><br>当载入点数大于600点时将强制<br>切换为固定点距模式。"));
    Load_Button = new QPushButton(QStringLiteral("确定载入"), this);
    Load_Button->setObjectName("Load_Button");
    Load_Button->setFixedHeight(40);
    Load_Button->setMaximumWidth(260);  // as wide as the row leaves room for, up to the design's 260
    Load_Button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    Grid1 = new QTableView(this);
    Grid1->setObjectName("Grid1");
    Grid1->setModel(model_);
    Grid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Grid1->verticalHeader()->hide();
    Grid1->horizontalHeader()->hide();
    Grid1->verticalHeader()->setMinimumSectionSize(20);
    Grid1->verticalHeader()->setDefaultSectionSize(20);
    Grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* top = new QHBoxLayout;
    top->addWidget(Reload_Button);
    top->addWidget(label1);
    top->addWidget(Label2);
    top->addWidget(Message_Button);
    top->addWidget(Load_Button);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(6, 6, 6, 6);
    all->addLayout(top);
    all->addWidget(Grid1, 1);

    connect(Reload_Button, &QPushButton::clicked, this, &TData_In_Form::Reload_ButtonClick);
    connect(Load_Button, &QPushButton::clicked, this, &TData_In_Form::Load_ButtonClick);
}

void TData_In_Form::setSource(const QString& path, std::shared_ptr<const ChannelDataGrid> grid)
{
    path_ = path;
    pending_ = std::move(grid);
}

bool TData_In_Form::playbackMode() const
{
    return Message_Button->isChecked();
}

void TData_In_Form::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TData_In_Form::FormShow()
{
    // The load command has read the file just now; read it again only when it has not.
    std::shared_ptr<const ChannelDataGrid> g = std::move(pending_);
    // Clearing pending_ means the next showing reads path_ again instead of reusing this grid.
    pending_.reset();
    if (!g && !path_.isEmpty())
        g = readAnyTextFile(path_);
    if (g)  // a file that cannot be read leaves the grid as it is
        fill(std::move(g));
}

void TData_In_Form::fill(std::shared_ptr<const ChannelDataGrid> grid)
{
    // Column count minus one, leaving out the header word's cell: "Wavemonix,1,2,3" gives 4
    // columns and shows 3. A grid with no rows shows 0.
    Label2->setText(QString::number(grid->rows() ? grid->columns - 1 : 0));
    model_->setGrid(std::move(grid));
    Grid1->scrollToTop();
}

void TData_In_Form::Reload_ButtonClick()
{
    const QString path = actions_.pickFile ? actions_.pickFile() : QString();
    if (path.isEmpty())
        return;
    if (actions_.clearChart)
        actions_.clearChart();
    path_ = path;
    // The old grid and count go before the read, so a file that cannot be read leaves an empty
    // table, not the previous file.
    model_->setGrid(nullptr);
    Label2->setText(QStringLiteral("0"));
    if (auto g = readAnyTextFile(path))
        fill(std::move(g));
}

void TData_In_Form::Load_ButtonClick()
{
    // It has no rows, so pressing load before any grid is shown gets the row-count message instead
    // of dereferencing a null grid.
    static const ChannelDataGrid kEmpty;
    const auto& g = model_->grid();
    const QString why = checkRowCount(g ? *g : kEmpty);
    if (!why.isEmpty()) {
        if (actions_.showMessage)
            actions_.showMessage(why);
        return;
    }
    if (actions_.loadConfirmed)
        actions_.loadConfirmed(g, playbackMode());
    accept();
}

}  // namespace wmx
