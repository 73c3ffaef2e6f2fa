#pragma once
// A small panel beside the horizontal measuring band with the statistics of each visible channel
// between the band's edges; it follows the band while an edge is dragged and the data while they
// arrive, and copies itself to the clipboard as tab-separated text.
#include "display/LiveModel.h"
#include "measure/BandStatistics.h"

#include <QFrame>

#include <functional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTimer;

namespace wmx {

class ChartWidget;

class BandStatsPanel : public QFrame {
    Q_OBJECT
public:
    // The panel lives in `parent` (the chart or a widget that holds it) over the chart's plot.
    BandStatsPanel(LiveModel& model, ChartWidget* chart, QMenu* menu, QWidget* parent);

    void Band_Stats_ItemClick();
    void Copy_Stats_ItemClick();

    struct Row {
        int channel;  // from 0
        BandStats stats;
    };
    void refresh();  // statistics again and the panel beside the band
    const std::vector<Row>& rows() const { return rows_; }
    QString statsText() const;  // tab-separated, one line per channel under a header
    static QString frequencyText(const BandStats& s);
    static QString panelCell(const BandStats& s, int line);  // line 1 ... 10 of the figures

    // Where copied text goes; the system clipboard unless replaced.
    void setClipboardSink(std::function<void(const QString&)> sink) { clipboard_ = std::move(sink); }

    QAction* Band_Stats_Item;  // 区间统计
    QAction* Copy_Stats_Item;  // 复制统计
    QLabel* Stats_Label;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool wanted() const;
    void place();

    LiveModel& model_;
    ChartWidget* Chart1;
    QTimer* poll_;
    std::vector<Row> rows_;
    double start_ = 0, end_ = 0;
    std::uint64_t seenRevision_ = ~0ull;
    std::function<void(const QString&)> clipboard_;
};

}  // namespace wmx
