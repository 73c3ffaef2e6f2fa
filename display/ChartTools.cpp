// The chart's tool layer: measuring bands, crosshair and its label, magnifier, zoom and scroll.
// Tools draw over a cached picture of the chart, so moving a tool never redraws the traces.
#include "ChartWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace wmx {

namespace {
constexpr int kEdgeGrab = 4;   // pixels either side of a band's edge line
constexpr int kMinRubber = 16;
constexpr int kLensCorner = 8;
}  // namespace

// `which` must be 0 or 1: band 0 spans x values as a vertical strip, band 1 spans y values as a
// horizontal strip. requestRepaint rather than update, because bands are painted into the cached
// picture, not the overlay.
void ChartWidget::setBandActive(int which, bool on)
{
    bands_[std::size_t(which)].active = on;
    requestRepaint();
    emit bandToggled(which, on);
}

// The trigger marker is drawn only by drawOverlay over the cached picture, so a plain update is
// enough and the traces are not redrawn.
void ChartWidget::setTriggerMarker(const TriggerMarker& m)
{
    trigger_ = m;
    update();
}

// Returns -1 for no line. Otherwise the value's row is clamped into the plot, e.g. with the plot
// spanning rows 22..200, a level mapping to row 250 gives 200, so the line rests on the bottom
// edge.
double ChartWidget::triggerLevelPixel() const
{
    if (!trigger_.active || !std::isfinite(trigger_.level))
        return -1;
    const QRect r = plotRect();
    const double y = yToPixel(trigger_.level);
    return std::isfinite(y) ? std::clamp(y, double(r.top()), double(r.bottom())) : -1;
}

// Crosshair-only change: the overlay is repainted, not the picture.
void ChartWidget::setCrosshairActive(bool on)
{
    crosshair_ = on;
    update();
}

// Turning the annotation off keeps its last text and position.
void ChartWidget::setAnnotation(bool active, const QString& text, QPoint topLeft)
{
    annotation_.active = active;
    if (active) {
        annotation_.text = text;
        annotation_.topLeft = topLeft;
    }
    update();
}

// The first activation places a 50×50 lens at the plot's centre. Later ones reuse the last
// position and size, since `placed` stays true.
void ChartWidget::setMagnifierActive(bool on)
{
    lens_.active = on;
    if (on && !lens_.placed) {
        const QRect r = plotRect();
        lens_.rect = QRect(r.center() - QPoint(25, 25), QSize(50, 50));
        lens_.placed = true;
    }
    update();
}

// The scales are saved only on the first zoom, so undoZoom returns to the state before a whole
// series of zooms. Both axes become manual.
void ChartWidget::fixAxes(double x0, double x1, double y0, double y1)
{
    if (!saved_)
        saved_ = SavedScales{model_.bottomAxis(), model_.leftAxis()};
    model_.bottomAxis().automatic = false;
    model_.bottomAxis().setMinMax(x0, x1);
    model_.leftAxis().automatic = false;
    model_.leftAxis().setMinMax(y0, y1);
    requestRepaint();
}

// Each side moves inward by span×f. With 114 %, f = 0.14 and a span of 100 shrinks to 72 (zoom
// in). With 80 %, f = -0.2 and it grows to 140.
void ChartWidget::zoomPercent(double percent)
{
    const AxisView b = bottomView(), l = leftView();
    const double f = (percent - 100.0) / 100.0;
    const double cx = (b.hi - b.lo) * f, cy = (l.hi - l.lo) * f;
    const double x0 = b.lo + cx, x1 = b.hi - cx, y0 = l.lo + cy, y1 = l.hi - cy;
    // zoomed out past what a double holds, the view would map no value to a pixel: stop there
    if (!std::isfinite(x1 - x0) || !std::isfinite(y1 - y0))
        return;
    fixAxes(x0, x1, y0, y1);
}

// Sorting the ends lets a rubber band dragged from any corner give lo < hi.
void ChartWidget::zoomToValues(double x0, double x1, double y0, double y1)
{
    fixAxes(std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1));
}

// Restores the automatic flag as well as the range. Clearing saved_ makes the next zoom save
// afresh.
void ChartWidget::undoZoom()
{
    if (!saved_)
        return;
    auto restore = [](Axis& a, const Axis& was) {
        a.automatic = was.automatic;
        a.setMinMax(was.minimum(), was.maximum());
    };
    restore(model_.bottomAxis(), saved_->bottom);
    restore(model_.leftAxis(), saved_->left);
    saved_.reset();
    requestRepaint();
}

// Converts a pixel drag into a value shift in proportion to the plot, so the traces follow the
// pointer. E.g. width 500, span 1000, drag right 50 px gives dx = -100: 0..1000 becomes -100..900.
// saved_ is left alone, so undoZoom still returns to the state before zooming.
void ChartWidget::scrollByPixels(QPointF delta)
{
    const AxisView b = bottomView(), l = leftView();
    const QRect r = plotRect();
    const double dx = -delta.x() / std::max(1, r.width()) * (b.hi - b.lo);
    double dy = delta.y() / std::max(1, r.height()) * (l.hi - l.lo);
    if (model_.leftAxis().inverted)
        dy = -dy;
    model_.bottomAxis().automatic = false;
    model_.bottomAxis().setMinMax(b.lo + dx, b.hi + dx);
    model_.leftAxis().automatic = false;
    model_.leftAxis().setMinMax(l.lo + dy, l.hi + dy);
    requestRepaint();
}

// start and end may be in either order; min/max gives the fill, and each edge keeps its own pen.
void ChartWidget::drawBands(QPainter& p, const QRect& r) const
{
    for (int which = 0; which < 2; ++which) {
        const Band& b = bands_[std::size_t(which)];
        if (!b.active)
            continue;
        if (which == 0) {
            const double a = xToPixel(b.start), e = xToPixel(b.end);
            p.fillRect(QRectF(QPointF(std::min(a, e), r.top()), QPointF(std::max(a, e), r.bottom())), b.fill);
            p.setPen(QPen(b.startPen, 1, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(a, r.top()), QPointF(a, r.bottom()));
            p.setPen(QPen(b.endPen, 1, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(e, r.top()), QPointF(e, r.bottom()));
        } else {
            const double a = yToPixel(b.start), e = yToPixel(b.end);
            p.fillRect(QRectF(QPointF(r.left(), std::min(a, e)), QPointF(r.right(), std::max(a, e))), b.fill);
            p.setPen(QPen(b.startPen, 1, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(r.left(), a), QPointF(r.right(), a));
            p.setPen(QPen(b.endPen, 1, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(r.left(), e), QPointF(r.right(), e));
        }
    }
}

// Any of these is painted over the plot after it, so windowCanvas refuses to draw the plot
// straight into the window while one shows.
bool ChartWidget::overlayShown() const
{
    return lens_.active || crosshair_ || annotation_.active || trigger_.active || drag_ == Drag::Rubber;
}

// Painted on every paint over the copied picture, in this order: lens, crosshair, annotation,
// trigger marker, rubber band. Later items cover earlier ones.
void ChartWidget::drawOverlay(QPainter& p)
{
    const QRect r = plotRect();
    if (lens_.active && !lens_.rect.isEmpty()) {
        // the middle 30 % of the lens, stretched over the whole lens
        const QRect& l = lens_.rect;
        const double cut = kLensZoom / 200.0;
        const QRectF src(l.x() + l.width() * cut, l.y() + l.height() * cut, l.width() * (1 - 2 * cut),
                         l.height() * (1 - 2 * cut));
        // src is in widget pixels; scaling by the ratio addresses base_, which holds device
        // pixels.
        const qreal dpr = base_.devicePixelRatio();
        p.drawImage(QRectF(l), base_, QRectF(src.topLeft() * dpr, src.size() * dpr));
    }
    // The crosshair shows only while the pointer is inside the plot.
    if (crosshair_ && r.contains(pointer_.toPoint())) {
        p.setPen(QPen(QColor(100, 100, 100), 0));
        p.drawLine(QPointF(pointer_.x(), r.top()), QPointF(pointer_.x(), r.bottom()));
        p.drawLine(QPointF(r.left(), pointer_.y()), QPointF(r.right(), pointer_.y()));
        p.drawEllipse(pointer_, 6, 6);
    }
    if (annotation_.active && !annotation_.text.isEmpty()) {
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        // Laid out within a 400×100 box from topLeft, then padded 3/2 px; drawText removes the
        // same padding.
        const QRect tr = p.fontMetrics()
                             .boundingRect(QRect(annotation_.topLeft, QSize(400, 100)), Qt::AlignLeft | Qt::AlignTop,
                                           annotation_.text)
                             .adjusted(-3, -2, 3, 2);
        p.fillRect(tr, QColor(0, 0, 0, 200));
        p.setPen(QColor(192, 192, 192));
        p.drawRect(tr);
        p.setPen(Qt::white);
        p.drawText(tr.adjusted(3, 2, -3, -2), Qt::AlignLeft | Qt::AlignTop, annotation_.text);
    }
    if (trigger_.active) {
        // off the plot the line rests on the nearer edge, so it can always be caught
        const double y = triggerLevelPixel();
        if (y >= 0) {
            p.setPen(QPen(trigger_.colour, 1, Qt::DashLine));
            p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
            QFont f = font();
            f.setPixelSize(11);
            p.setFont(f);
            const QRect tr = p.fontMetrics().boundingRect(trigger_.tag).adjusted(-3, -1, 3, 1);
            // The tag's box sits just above the line, at the plot's left edge.
            const QRect box(QPoint(r.left() + 2, int(y) - tr.height() - 1), tr.size());
            p.fillRect(box, QColor(0, 0, 0, 180));
            p.setPen(trigger_.colour);
            p.drawText(box, Qt::AlignCenter, trigger_.tag);
        }
        // A downward triangle 7 px deep on the top edge, drawn only when the trigger point lies
        // inside the plot.
        if (trigger_.pointShown) {
            const double x = xToPixel(trigger_.point);
            if (x >= r.left() && x <= r.right()) {
                const QPointF tip(x, r.top() + 7);
                const QPointF mark[3] = {tip, QPointF(x - 5, r.top()), QPointF(x + 5, r.top())};
                p.setPen(Qt::NoPen);
                p.setBrush(trigger_.colour);
                p.drawPolygon(mark, 3);
                p.setBrush(Qt::NoBrush);
            }
        }
    }
    if (drag_ == Drag::Rubber) {
        p.setPen(QPen(QColor(192, 192, 192), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(dragFrom_, dragLast_).normalized());
    }
}

// Returns 0 for none, 1 for the start edge, 2 for the end edge, and sets `which` to the band hit
// (2 when none). The end is tested first, so on a band narrower than the grab distance a press
// takes the end edge. Band 0 is tested before band 1.
int ChartWidget::bandEdgeAt(QPointF pos, int& which) const
{
    for (which = 0; which < 2; ++which) {
        const Band& b = bands_[std::size_t(which)];
        if (!b.active)
            continue;
        const double at = which == 0 ? pos.x() : pos.y();
        const double s = which == 0 ? xToPixel(b.start) : yToPixel(b.start);
        const double e = which == 0 ? xToPixel(b.end) : yToPixel(b.end);
        if (std::fabs(at - e) <= kEdgeGrab)
            return 2;
        if (std::fabs(at - s) <= kEdgeGrab)
            return 1;
    }
    return 0;
}

// A left press picks, in priority order: band edge, trigger line, lens, otherwise rubber band.
// dragFrom_ and dragLast_ are reset on every press.
void ChartWidget::mousePressEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    dragFrom_ = dragLast_ = pos;
    if (e->button() == Qt::RightButton) {
        drag_ = Drag::Scroll;
    } else if (e->button() == Qt::LeftButton) {
        int which = 0;
        const double level = triggerLevelPixel();
        if (const int edge = bandEdgeAt(pos, which)) {
            drag_ = Drag::BandEdge;
            dragBand_ = which;
            dragEdge_ = edge;
        } else if (level >= 0 && std::fabs(pos.y() - level) <= kEdgeGrab && plotRect().contains(pos.toPoint())) {
            drag_ = Drag::TriggerLevel;
        } else if (lens_.active && lens_.rect.contains(pos.toPoint())) {
            const QPoint corner = lens_.rect.bottomRight();
            const bool nearCorner = std::abs(pos.x() - corner.x()) <= kLensCorner &&
                                    std::abs(pos.y() - corner.y()) <= kLensCorner;
            drag_ = nearCorner ? Drag::LensResize : Drag::LensMove;
            // The grab offset keeps the lens from jumping its corner to the pointer.
            lensGrab_ = pos.toPoint() - lens_.rect.topLeft();
        } else {
            drag_ = Drag::Rubber;
        }
    }
    emit mouseDown(e);
}

void ChartWidget::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    // Kept on every move (mouse tracking is on) for the crosshair.
    pointer_ = pos;
    switch (drag_) {
    case Drag::BandEdge: {
        Band& b = bands_[std::size_t(dragBand_)];
        const double v = dragBand_ == 0 ? pixelToX(pos.x()) : pixelToY(pos.y());
        (dragEdge_ == 1 ? b.start : b.end) = v;
        requestRepaint();
        emit bandMoving(dragBand_);
        break;
    }
    case Drag::TriggerLevel:
        trigger_.level = pixelToY(pos.y());
        // false while dragging; the release sends the final level with true.
        emit triggerLevelDragged(trigger_.level, false);
        break;
    case Drag::LensMove:
        lens_.rect.moveTopLeft(pos.toPoint() - lensGrab_);
        break;
    case Drag::LensResize:
        // The lens stays at least kMinRubber pixels wide and tall.
        lens_.rect.setBottomRight(QPoint(std::max(lens_.rect.left() + kMinRubber, int(pos.x())),
                                         std::max(lens_.rect.top() + kMinRubber, int(pos.y()))));
        break;
    case Drag::Scroll:
        // Scrolls by the movement since the last event, which relies on dragLast_ being updated
        // only after this switch.
        scrollByPixels(pos - dragLast_);
        break;
    case Drag::Rubber:
    case Drag::None:
        break;
    }
    dragLast_ = pos;
    update();
    emit mouseMove(e);
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    const Drag was = drag_;
    // Cleared first, so overlayShown no longer counts the rubber band when the following update
    // paints.
    drag_ = Drag::None;
    if (was == Drag::BandEdge) {
        emit bandResized(dragBand_);
    } else if (was == Drag::TriggerLevel) {
        emit triggerLevelDragged(trigger_.level, true);
    } else if (was == Drag::Rubber) {
        // A drag down-right of at least 16 px on both axes zooms to the box, e.g.
        // (100,50)→(180,120) gives d = (80,70). Up-left by as much undoes the zoom; smaller or
        // mixed drags do nothing.
        const QPointF d = pos - dragFrom_;
        if (d.x() >= kMinRubber && d.y() >= kMinRubber)
            zoomToValues(pixelToX(dragFrom_.x()), pixelToX(pos.x()), pixelToY(dragFrom_.y()), pixelToY(pos.y()));
        else if (d.x() <= -kMinRubber && d.y() <= -kMinRubber)
            undoZoom();
    }
    update();
    emit mouseUp(e);
}

void ChartWidget::wheelEvent(QWheelEvent* e)
{
    // Up zooms in (114 %), down zooms out (80 %). The pair is not exact inverses: a span of 100
    // goes to 72, then back to 100.8.
    if (e->angleDelta().y() > 0)
        zoomPercent(114);
    else if (e->angleDelta().y() < 0)
        zoomPercent(80);
    // Accepted so the wheel event does not reach the parent widget.
    e->accept();
}

}  // namespace wmx
