#pragma once
// The bar chart of the channel-independent view: one bar per channel at its latest value, in the
// channel's colour, labelled "CH1" ... "CH10", value marks shown on demand. Draws SubChartModel.
#include "views/SubChartModel.h"

#include <QWidget>

namespace wmx {

class SubBarChart : public QWidget {
    Q_OBJECT
public:
    explicit SubBarChart(const SubChartModel& model, QWidget* parent = nullptr);

    static QString titleText();
    // The vertical range the next paint uses: the bar values and the origin.
    ValueRange valueRange() const;
    QRect barRect(int i) const;  // where bar i is drawn
    int paintCount() const { return paints_; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override { emit doubleClicked(); }

private:
    QRect plotRect() const;
    const SubChartModel& model_;
    int paints_ = 0;
};

// A value mark as the bar chart prints it: grouped thousands, at most three decimals.
QString barMarkText(double v);

}  // namespace wmx
