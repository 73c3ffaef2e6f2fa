#pragma once
// The main chart: ten traces drawn from the live model, axes with automatic or fixed bounds,
// grid, title and subtitle, margins. Painting reduces each trace to one min/max bar per pixel
// column (from the trace pyramid), so its cost follows the pixel width, not the point count.
// The measurement tools work through the public mapping (valueToPixel / pixelToValue).
#include "display/LiveModel.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>

namespace wmx {

struct AxisView {
    double lo = 0, hi = 1;  // the values at the axis ends as drawn (after automatic scaling)
};

class ChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChartWidget(LiveModel& model, QWidget* parent = nullptr);

    static const std::array<QColor, kChannels>& traceColours();

    void setRightMargin(int px);
    int rightMargin() const { return rightMargin_; }
    void setTitleText(const QString& t);
    void setSubtitleText(const QString& t);
    QString titleText() const { return title_; }
    QString subtitleText() const { return subtitle_; }

    // Layout and scales as the next paint will use them.
    QRect plotRect() const;
    AxisView bottomView() const;
    AxisView leftView() const;
    double xToPixel(double x) const;
    double yToPixel(double y) const;
    double pixelToX(double px) const;
    double pixelToY(double py) const;

    // Ask for a repaint; several requests before the next paint make one.
    void requestRepaint();
    int paintCount() const { return paints_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void drawTrace(QPainter& p, const Trace& t, const QRect& r, const AxisView& bx, const AxisView& ly) const;
    void drawAxes(QPainter& p, const QRect& r, const AxisView& bx, const AxisView& ly) const;

    LiveModel& model_;
    int rightMargin_ = 215;
    QString title_, subtitle_;
    int paints_ = 0;
};

}  // namespace wmx
