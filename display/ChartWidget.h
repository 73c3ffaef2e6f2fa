#pragma once
// The main chart: ten traces drawn from the live model, axes with automatic or fixed bounds,
// grid, title and subtitle, margins. Painting reduces each trace to one min/max bar per pixel
// column (from the trace pyramid), so its cost follows the pixel width, not the point count.
// The measurement tools work through the public mapping (valueToPixel / pixelToValue).
#include "display/LiveModel.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

namespace wmx {

struct AxisView {
    double lo = 0, hi = 1;  // the values at the axis ends as drawn (after automatic scaling)
};

// A measuring band on one axis with two draggable edge lines.
struct Band {
    bool active = false;
    double start = 0, end = 0;
    QColor fill, startPen, endPen;
};

struct Annotation {
    bool active = false;
    QString text;
    QPoint topLeft;  // chart pixels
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
    int baseRenders() const { return baseRenders_; }

    // Measuring tools. Bands: 0 on the bottom axis, 1 on the left axis.
    Band& band(int which) { return bands_[std::size_t(which)]; }
    void setBandActive(int which, bool on);
    bool crosshairActive() const { return crosshair_; }
    void setCrosshairActive(bool on);
    Annotation& annotation() { return annotation_; }
    void setAnnotation(bool active, const QString& text = QString(), QPoint topLeft = QPoint());
    bool magnifierActive() const { return lens_.active; }
    void setMagnifierActive(bool on);
    QRect lensRect() const { return lens_.rect; }
    static constexpr int kLensZoom = 70;  // percent cut away: 35 % on each side

    // Zoom: by percent of the visible span of both axes (114 zooms in, 80 out), to a value
    // rectangle, and back to the scales before the first zoom.
    void zoomPercent(double percent);
    void zoomToValues(double x0, double x1, double y0, double y1);
    void undoZoom();
    bool zoomed() const { return saved_.has_value(); }
    void scrollByPixels(QPointF delta);

signals:
    void bandResized(int which);  // an edge line was let go after a drag
    void mouseDown(QMouseEvent* e);
    void mouseMove(QMouseEvent* e);
    void mouseUp(QMouseEvent* e);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    void renderBase(QPainter& p);
    void drawBands(QPainter& p, const QRect& r) const;
    void drawOverlay(QPainter& p);
    int bandEdgeAt(QPointF pos, int& which) const;  // 0 none, 1 start line, 2 end line
    void fixAxes(double x0, double x1, double y0, double y1);

    void drawTrace(QPainter& p, const Trace& t, const QRect& r, const AxisView& bx, const AxisView& ly) const;
    void drawAxes(QPainter& p, const QRect& r, const AxisView& bx, const AxisView& ly) const;

    LiveModel& model_;
    int rightMargin_ = 215;
    QString title_, subtitle_;
    int paints_ = 0;
    int baseRenders_ = 0;

    QPixmap base_;  // everything but the overlay tools; rebuilt only when data or scales change
    bool baseDirty_ = true;

    std::array<Band, 2> bands_;
    bool crosshair_ = false;
    QPointF pointer_{-1, -1};
    Annotation annotation_;
    struct Lens {
        bool active = false;
        QRect rect;
        bool placed = false;
    } lens_;

    struct SavedScales {
        Axis bottom, left;
    };
    std::optional<SavedScales> saved_;

    enum class Drag { None, BandEdge, LensMove, LensResize, Rubber, Scroll } drag_ = Drag::None;
    int dragBand_ = 0, dragEdge_ = 0;
    QPointF dragFrom_, dragLast_;
    QPoint lensGrab_;
};

}  // namespace wmx
