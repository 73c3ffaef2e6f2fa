#pragma once
// The main chart: ten traces drawn from the live model, axes with automatic or fixed bounds,
// grid, title and subtitle, margins. Painting reduces each trace to one min/max bar per pixel
// column (from the trace pyramid), so its cost follows the pixel width, not the point count.
// The measurement tools work through the public mapping (valueToPixel / pixelToValue).
//
// One picture kept between refreshes keeps a live refresh cheap: its frame (titles, margins) is
// drawn when the size or titles change, the left axis column when its ticks change, and the plot
// area and bottom labels when data arrive; the tools are drawn over it on every paint. A refresh
// repaints only what changed, and comes at most once per refreshInterval().
#include "display/ColumnEnvelope.h"
#include "display/LiveModel.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QTimer;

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

// The trigger's level line across the plot (dragged with the left button) with a tag at its left
// end, and the trigger point of a held page as a mark on the top edge.
struct TriggerMarker {
    bool active = false;
    double level = 0;
    QColor colour;
    QString tag;
    bool pointShown = false;
    double point = 0;  // bottom-axis value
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

    // Ask for a repaint; several requests before the next paint make one, and the repaint waits
    // until refreshInterval() has passed since the last one.
    void requestRepaint();
    // Repaint with the next paint, whatever the interval: for a caller that paces itself and
    // repaints other widgets at the same moment, so that one paint and one flush carry both.
    void repaintNow();
    int paintCount() const { return paints_; }
    int baseRenders() const { return baseRenders_; }              // plot pictures drawn (traces)
    int windowPictures() const { return windowPictures_; }  // of those, drawn straight into the window
    int backgroundRenders() const { return backgroundRenders_; }  // background pictures drawn
    int refreshInterval() const;                                  // ms
    // Thick bars are composed column by column, every pixel written once; off, they are drawn the
    // plain way (a black fill, then each trace over the last), which tests compare against.
    void setComposedColumns(bool on);
    static constexpr int kRefreshMs = 30;
    static constexpr int kSlowestRefreshMs = 33;                  // never fewer than 30 a second

    // Measuring tools. Bands: 0 on the bottom axis, 1 on the left axis.
    Band& band(int which) { return bands_[std::size_t(which)]; }
    void setBandActive(int which, bool on);
    bool crosshairActive() const { return crosshair_; }
    void setCrosshairActive(bool on);
    Annotation& annotation() { return annotation_; }
    void setAnnotation(bool active, const QString& text = QString(), QPoint topLeft = QPoint());
    bool magnifierActive() const { return lens_.active; }
    void setMagnifierActive(bool on);
    const TriggerMarker& triggerMarker() const { return trigger_; }
    void setTriggerMarker(const TriggerMarker& m);
    // pixel row of the level line, or -1 when none is drawn
    double triggerLevelPixel() const;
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
    void bandMoving(int which);   // an edge line moved during a drag
    void bandToggled(int which, bool on);
    void triggerLevelDragged(double level, bool finished);
    void mouseDown(QMouseEvent* e);
    void mouseMove(QMouseEvent* e);
    void mouseUp(QMouseEvent* e);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    struct Tick {
        int pos;
        QString text;
        bool operator==(const Tick&) const = default;
    };
    // Everything the background picture is made from; equal keys draw equal pictures.
    struct BackgroundKey {
        QSize size;
        qreal dpr = 0;
        QRect plot;
        std::vector<Tick> leftTicks;
        bool gridX = false, gridY = false, inverted = false;
        QString title, subtitle;
        std::array<double, 8> bandPixels{};
        std::array<bool, 2> bandsOn{};
        std::array<QRgb, 6> bandColours{};
        bool operator==(const BackgroundKey&) const = default;
    };
    BackgroundKey backgroundKey(const QRect& r, const AxisView& ly) const;
    std::vector<Tick> leftTicks(const QRect& r, const AxisView& ly) const;
    // The last ticks asked for: every refresh asks twice, and an automatic axis over a steady
    // signal keeps its range, where formatting the tick texts anew cost more than the rest.
    struct LeftTicksMemo {
        bool valid = false;
        QRect plot;
        double lo = 0, hi = 0;
        bool inverted = false;
        std::vector<Tick> ticks;
    };
    mutable LeftTicksMemo leftTicksMemo_;
    std::vector<Tick> bottomTicks(const QRect& r, const AxisView& bx) const;
    void renderBackground(QPainter& p, const QRect& r, const std::vector<Tick>& left);
    void drawLeftLabels(QPainter& p, const QRect& r, const std::vector<Tick>& left, bool bottomStrip) const;
    void drawLabel(QPainter& p, const QRect& box, Qt::Alignment align, const QString& text) const;
    // Pixels of a 32-bit picture the plot area is drawn into: the kept picture or the window's own.
    struct Canvas {
        uchar* bits = nullptr;  // where the widget's pixel (0, 0) is, or would be
        qsizetype line = 0;
        QRect rect;  // the widget's pixels the picture holds
        bool staged = false;  // rows not padded (see paddedPicture): columns composed through a stage
    };
    // returns what changed outside the plot area and the bottom labels; `window`: the window's own
    // picture, for the plot area when it can go there
    QRegion renderPlot(const Canvas* window = nullptr);
    std::optional<Canvas> windowCanvas(QPainter& p, const QRegion& painted);
    bool plotCovered(const QRect& area) const;
    bool overlayShown() const;
    static bool fewPointsPerPixel(const QRect& r, const AxisView& bx);
    struct DrawnMarks;
    void renderColumns(QPainter& p, const QRect& r, const QRect& area, const AxisView& bx, const AxisView& ly,
                       const std::vector<int>& rows, const std::vector<int>& columns, bool keepMarks,
                       const Canvas& canvas, DrawnMarks& d);
    static bool sameFrame(const BackgroundKey& a, const BackgroundKey& b);
    QRegion refreshRegion() const;
    void issueUpdate();

    void drawBands(QPainter& p, const QRect& r) const;
    void drawOverlay(QPainter& p);
    int bandEdgeAt(QPointF pos, int& which) const;  // 0 none, 1 start line, 2 end line
    void fixAxes(double x0, double x1, double y0, double y1);

    void drawTrace(QPainter& p, int k, const QRect& r, const AxisView& bx, const AxisView& ly);
    void columnBars(int k, const QRect& r, const AxisView& bx, const AxisView& ly);

    LiveModel& model_;
    int rightMargin_ = 215;
    QString title_, subtitle_;
    int paints_ = 0;
    int baseRenders_ = 0;
    int windowPictures_ = 0;
    int backgroundRenders_ = 0;

    std::optional<BackgroundKey> backgroundKey_;  // what the frame and the left column were drawn for
    QImage base_;  // everything but the overlay tools; kept between refreshes, redrawn in parts
    bool baseDirty_ = true;
    bool fullUpdate_ = true;  // the next update covers the whole widget, not the plot area alone
    std::vector<ColumnBar> bars_;  // reused between paints
    std::array<ColumnEnvelope, kChannels> envelopes_;  // each trace's block ranges, kept between paints
    struct LaidText {
        QStaticText text;
        QFont font;
    };
    mutable QHash<QString, LaidText> labels_;  // axis labels laid out
    // What the last render left in the plot area, so the next one clears only that: the rows
    // each trace's bar set in each pixel column, and the grid lines. Valid only when nothing else
    // was drawn there (no bands, no polyline traces).
    struct Span {
        std::int16_t top = 1, bottom = 0;  // top > bottom: nothing
    };
    struct DrawnMarks {
        bool valid = false;
        QRect area;
        std::vector<Span> spans;         // column by column of `area`, one per trace
        std::vector<int> rows, columns;  // grid lines
        qint64 pixels = 0;               // bar pixels set
    } drawn_;
    // The plot area drawn straight into the window's picture (the toolkit's backing store) saves
    // copying it there from base_, whose plot area is then left behind. What that picture holds
    // is known only while nothing else was drawn over the plot: any other paint forgets it.
    struct WindowPlot {
        const void* device = nullptr;
        const uchar* bits = nullptr;
        qsizetype line = 0;
        QRect rect;
        DrawnMarks marks;
    } window_;
    bool basePlotBehind_ = false;  // base_'s plot area is older than the window's
    bool plotInWindow_ = false;    // this paint drew the plot area into the window
    std::vector<Span> nextSpans_;        // reused between paints
    bool overdraw_ = false;              // thick bars drawn the plain way (see setComposedColumns)
    static void composeColumn(uchar* column, qsizetype line, const Span* spans,
                              const std::array<QRgb, kChannels>& colour, int top, int bottom, bool insidePlot,
                              const std::vector<int>* gridRows, bool gridDots, bool axisColumn, int gridTop,
                              int gridBottom, int axisRow);
    std::vector<char> gridColumn_;
    std::vector<QRgb> plainUnder_, dotUnder_;  // what lies under the bars, row by row
    std::vector<QRgb> stage_;  // a band of composed columns, reused

    QTimer* deferred_ = nullptr;   // a repaint waiting for the refresh interval
    QElapsedTimer sinceUpdate_;    // since the last update was issued

    std::array<Band, 2> bands_;
    bool crosshair_ = false;
    QPointF pointer_{-1, -1};
    Annotation annotation_;
    TriggerMarker trigger_;
    struct Lens {
        bool active = false;
        QRect rect;
        bool placed = false;
    } lens_;

    struct SavedScales {
        Axis bottom, left;
    };
    std::optional<SavedScales> saved_;

    enum class Drag { None, BandEdge, LensMove, LensResize, Rubber, Scroll, TriggerLevel } drag_ = Drag::None;
    int dragBand_ = 0, dragEdge_ = 0;
    QPointF dragFrom_, dragLast_;
    QPoint lensGrab_;
};

}  // namespace wmx
