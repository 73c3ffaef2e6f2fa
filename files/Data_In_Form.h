#pragma once
// The load preview "待载入通道数据浏览": the picked file as a grid, its column count, another
// pick, the playback-mode toggle and the button that starts the load. The grid reads the split
// file through a table model, so a file of ten million values costs no widget per cell.
#include "files/ChannelDataFile.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;

namespace wmx {

class ChannelGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setGrid(std::shared_ptr<const ChannelDataGrid> grid);
    const std::shared_ptr<const ChannelDataGrid>& grid() const { return grid_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const ChannelDataGrid> grid_;
};

class TData_In_Form : public QDialog {
    Q_OBJECT
public:
    // What the preview asks of the load command; it keeps no pointer to any other window.
    struct Actions {
        std::function<QString()> pickFile;  // the open dialog again; empty when cancelled
        std::function<void()> clearChart;
        std::function<void(const QString&)> showMessage;  // the program's message box
        // "确定载入" with an acceptable grid; the form closes right after.
        std::function<void(std::shared_ptr<const ChannelDataGrid>, bool playbackMode)> loadConfirmed;
    };

    explicit TData_In_Form(QWidget* parent = nullptr);
    void setActions(Actions a) { actions_ = std::move(a); }

    // The file picked by the load command, already read and checked; shown when the form shows.
    void setSource(const QString& path, std::shared_ptr<const ChannelDataGrid> grid);

    void FormShow();
    void Reload_ButtonClick();
    void Load_ButtonClick();

    bool playbackMode() const;
    const ChannelDataGrid* grid() const { return model_->grid().get(); }
    ChannelGridModel* gridModel() const { return model_; }

    QPushButton* Reload_Button = nullptr;
    QLabel* label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Message_Button = nullptr;
    QPushButton* Load_Button = nullptr;
    QTableView* Grid1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void fill(std::shared_ptr<const ChannelDataGrid> grid);

    Actions actions_;
    ChannelGridModel* model_;
    QString path_;
    std::shared_ptr<const ChannelDataGrid> pending_;
};

}  // namespace wmx
