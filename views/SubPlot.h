#pragma once
// One small plot of the channel-independent view: a titled line plot of one channel over a
// 50-frame window, vertical range following the visible data, dotted green grid. It draws what
// SubChartModel hands it (the visible points reduced to pixel columns) and keeps no data itself.
#include "views/SubChartModel.h"

#include <QPointF>
#include <QWidget>

#include <vector>

namespace wmx {

class SubPlot : public QWidget {
    Q_OBJECT
public:
    SubPlot(const SubChartModel& model, int channel, QWidget* parent = nullptr);

    int channel() const { return channel_; }
    QString titleText() const { return model_.title(channel_); }
    QRect plotRect() const;
    // The ranges the next paint uses: x from the axis minimum and span, y from the visible data.
    double xLow() const;
    double xHigh() const;
    ValueRange yRange() const;
    int paintCount() const { return paints_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const SubChartModel& model_;
    int channel_;
    int paints_ = 0;
    std::vector<QPointF> points_;  // reused between paints
};

}  // namespace wmx
