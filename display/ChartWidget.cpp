#include "ChartWidget.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <vector>

namespace wmx {

namespace {

constexpr int kLeftAxisWidth = 64;
constexpr int kBottomAxisHeight = 20;
constexpr int kTitleHeight = 18;

double niceStep(double span, int maxTicks)
{
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    const double raw = span / std::max(1, maxTicks);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * mag)
            return m * mag;
    return 10 * mag;
}

QString tickText(double v, double step)
{
    if (std::fabs(v) < step * 1e-9)
        v = 0;
    const int decimals = step >= 1 ? 0 : std::min(10, int(std::ceil(-std::log10(step))));
    if (std::fabs(v) >= 1e9 || (v != 0 && std::fabs(v) < 1e-6))
        return QString::number(v, 'g', 6);
    return QString::number(v, 'f', decimals);
}

}  // namespace

const std::array<QColor, kChannels>& ChartWidget::traceColours()
{
    static const std::array<QColor, kChannels> c = {
        QColor(0xFF0000), QColor(0xFFFFFF), QColor(0xFFFF00), QColor(0xFF0080), QColor(0x00FFFF),
        QColor(0xFF8000), QColor(0x00FF00), QColor(0x808000), QColor(0x0080FF), QColor(0x8000FF)};
    return c;
}

ChartWidget::ChartWidget(LiveModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    bands_[0].fill = QColor(192, 192, 192, 51);  // silver, 80 % transparent
    bands_[0].startPen = bands_[0].endPen = QColor(255, 128, 255);
    bands_[1].fill = QColor(64, 128, 128, 51);
    bands_[1].startPen = QColor(0, 128, 255);
    bands_[1].endPen = QColor(0, 128, 192);
}

void ChartWidget::setRightMargin(int px)
{
    rightMargin_ = px;
    requestRepaint();
}

void ChartWidget::setTitleText(const QString& t)
{
    title_ = t;
    requestRepaint();
}

void ChartWidget::setSubtitleText(const QString& t)
{
    subtitle_ = t;
    requestRepaint();
}

void ChartWidget::requestRepaint()
{
    baseDirty_ = true;
    update();  // the toolkit merges requests into one paint per event-loop pass
}

void ChartWidget::resizeEvent(QResizeEvent*)
{
    baseDirty_ = true;
}

QRect ChartWidget::plotRect() const
{
    int top = 4;
    if (!title_.isEmpty())
        top += kTitleHeight;
    if (!subtitle_.isEmpty())
        top += kTitleHeight;
    return QRect(QPoint(1 + kLeftAxisWidth, top),
                 QPoint(width() - rightMargin_ - 1, height() - 1 - kBottomAxisHeight));
}

AxisView ChartWidget::bottomView() const
{
    const Axis& a = model_.bottomAxis();
    AxisView v;
    if (a.automatic) {
        const std::size_t n = model_.longestTrace();
        v.lo = 0;
        v.hi = n > 1 ? double(n - 1) : 1.0;
    } else {
        v.lo = a.minimum();
        v.hi = a.maximum();
    }
    return v;
}

AxisView ChartWidget::leftView() const
{
    const Axis& a = model_.leftAxis();
    AxisView v;
    if (!a.automatic) {
        v.lo = a.minimum();
        v.hi = a.maximum();
        return v;
    }
    const AxisView bx = bottomView();
    float lo = INFINITY, hi = -INFINITY;
    for (int k = 0; k < kChannels; ++k) {
        if (!model_.channelOn(std::size_t(k)))
            continue;
        const Trace& t = model_.traces()[std::size_t(k)];
        if (!t.size())
            continue;
        const double a0 = std::max(0.0, std::floor(bx.lo));
        const double b0 = std::min(double(t.size()), std::floor(bx.hi) + 1);
        if (b0 <= a0)
            continue;
        const ValueRange r = t.range(std::size_t(a0), std::size_t(b0));
        if (r.empty())
            continue;
        lo = std::min(lo, r.lo);
        hi = std::max(hi, r.hi);
    }
    if (!(lo <= hi)) {
        v.lo = 0;
        v.hi = 1;
    } else if (lo == hi) {
        v.lo = double(lo) - 1;
        v.hi = double(hi) + 1;
    } else {
        v.lo = lo;
        v.hi = hi;
    }
    return v;
}

double ChartWidget::xToPixel(double x) const
{
    const QRect r = plotRect();
    const AxisView b = bottomView();
    const double span = b.hi - b.lo;
    return r.left() + (span != 0 ? (x - b.lo) / span : 0.0) * r.width();
}

double ChartWidget::pixelToX(double px) const
{
    const QRect r = plotRect();
    const AxisView b = bottomView();
    return b.lo + (px - r.left()) / std::max(1, r.width()) * (b.hi - b.lo);
}

double ChartWidget::yToPixel(double y) const
{
    const QRect r = plotRect();
    const AxisView l = leftView();
    const double span = l.hi - l.lo;
    const double f = span != 0 ? (y - l.lo) / span : 0.0;
    return model_.leftAxis().inverted ? r.top() + f * r.height() : r.bottom() - f * r.height();
}

double ChartWidget::pixelToY(double py) const
{
    const QRect r = plotRect();
    const AxisView l = leftView();
    const double f = model_.leftAxis().inverted ? (py - r.top()) / std::max(1, r.height())
                                              : (r.bottom() - py) / std::max(1, r.height());
    return l.lo + f * (l.hi - l.lo);
}

void ChartWidget::paintEvent(QPaintEvent*)
{
    ++paints_;
    const qreal dpr = devicePixelRatioF();
    if (baseDirty_ || base_.size() != size() * dpr) {
        if (base_.size() != size() * dpr) {
            base_ = QPixmap(size() * dpr);
            base_.setDevicePixelRatio(dpr);
        }
        QPainter bp(&base_);
        renderBase(bp);
        baseDirty_ = false;
        ++baseRenders_;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, base_);
    drawOverlay(p);
}

void ChartWidget::renderBase(QPainter& p)
{
    p.fillRect(rect(), Qt::black);
    const QRect r = plotRect();
    if (r.width() < 2 || r.height() < 2)
        return;
    const AxisView bx = bottomView();
    const AxisView ly = leftView();

    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    int ty = 2;
    if (!title_.isEmpty()) {
        p.setPen(QColor(255, 157, 255));
        p.drawText(QRect(r.left(), ty, r.width(), kTitleHeight), Qt::AlignCenter, title_);
        ty += kTitleHeight;
    }
    if (!subtitle_.isEmpty()) {
        p.setPen(QColor(149, 202, 255));
        p.drawText(QRect(r.left(), ty, r.width(), kTitleHeight), Qt::AlignCenter, subtitle_);
    }

    p.setClipRect(r.adjusted(0, 0, 1, 1));
    drawBands(p, r);  // behind the axes and traces
    p.setClipping(false);
    drawAxes(p, r, bx, ly);
    p.setClipRect(r.adjusted(0, 0, 1, 1));
    for (int k = 0; k < kChannels; ++k)
        if (model_.channelOn(std::size_t(k)) && model_.traces()[std::size_t(k)].size()) {
            p.setPen(QPen(traceColours()[std::size_t(k)], 0));
            drawTrace(p, model_.traces()[std::size_t(k)], r, bx, ly);
        }
}

void ChartWidget::drawAxes(QPainter& p, const QRect& r, const AxisView& bx, const AxisView& ly) const
{
    const QColor grid(64, 64, 64);
    const double yspan = ly.hi - ly.lo;
    const double ystep = niceStep(yspan, std::max(2, r.height() / 40));
    // vertical axis ticks
    if (yspan > 0 && std::isfinite(yspan)) {
        for (double v = std::ceil(ly.lo / ystep) * ystep; v <= ly.hi + ystep * 1e-9; v += ystep) {
            const double f = (v - ly.lo) / yspan;
            const int y = int(std::lround(model_.leftAxis().inverted ? r.top() + f * r.height()
                                                                   : r.bottom() - f * r.height()));
            if (model_.leftAxis().gridVisible) {
                p.setPen(QPen(grid, 0, Qt::DotLine));
                p.drawLine(r.left(), y, r.right(), y);
            }
            p.setPen(Qt::white);
            p.drawText(QRect(0, y - 8, r.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                       tickText(v, ystep));
        }
    }
    // horizontal axis ticks, labelled with the frame numbers of the points under them
    const double xspan = bx.hi - bx.lo;
    const double xstep = std::max(1.0, niceStep(xspan, std::max(2, r.width() / 90)));
    const Trace* labels = nullptr;
    for (const auto& t : model_.traces())
        if (!labels || t.size() > labels->size())
            labels = &t;
    if (xspan > 0 && std::isfinite(xspan)) {
        for (double v = std::ceil(bx.lo / xstep) * xstep; v <= bx.hi + 1e-9; v += xstep) {
            const int x = int(std::lround(r.left() + (v - bx.lo) / xspan * r.width()));
            if (model_.bottomAxis().gridVisible) {
                p.setPen(QPen(grid, 0, Qt::DotLine));
                p.drawLine(x, r.top(), x, r.bottom());
            }
            QString text;
            if (labels && v >= 0 && v < double(labels->size()))
                text = QString::number(labels->labelAt(std::size_t(v)));
            else
                text = tickText(v, xstep);
            p.setPen(Qt::white);
            p.drawText(QRect(x - 40, r.bottom() + 3, 80, 16), Qt::AlignHCenter | Qt::AlignTop, text);
        }
    }
    p.setPen(QColor(192, 192, 192));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
}

void ChartWidget::drawTrace(QPainter& p, const Trace& t, const QRect& r, const AxisView& bx,
                            const AxisView& ly) const
{
    const double xspan = bx.hi - bx.lo;
    const double yspan = ly.hi - ly.lo;
    if (!(xspan > 0) || !(yspan > 0) || !std::isfinite(xspan) || !std::isfinite(yspan))
        return;
    const bool inv = model_.leftAxis().inverted;
    const double top = r.top(), h = r.height();
    const double guard = 4.0 * (r.height() + 2);
    auto ypix = [&](double y) {
        double f = (y - ly.lo) / yspan;
        double px = inv ? top + f * h : top + h - f * h;
        if (px > top + h + guard) px = top + h + guard;  // infinities and far values are clipped
        if (px < top - guard) px = top - guard;
        return px;
    };
    const double n = double(t.size());
    const double first = std::max(0.0, std::floor(bx.lo) - 1);
    const double last = std::min(n - 1, std::ceil(bx.hi) + 1);
    if (last < first)
        return;
    const double pxPerPoint = r.width() / xspan;

    if (pxPerPoint >= 0.5) {
        // Few points per pixel: a polyline, broken at NaN.
        std::vector<QPointF> run;
        run.reserve(std::size_t(last - first + 1));
        for (std::size_t i = std::size_t(first); i <= std::size_t(last); ++i) {
            const float v = t.at(i);
            if (std::isnan(v)) {
                if (run.size() > 1)
                    p.drawPolyline(run.data(), int(run.size()));
                else if (run.size() == 1)
                    p.drawPoint(run[0]);
                run.clear();
                continue;
            }
            run.emplace_back(r.left() + (double(i) - bx.lo) * pxPerPoint, ypix(double(v)));
        }
        if (run.size() > 1)
            p.drawPolyline(run.data(), int(run.size()));
        else if (run.size() == 1)
            p.drawPoint(run[0]);
        return;
    }

    // Many points per pixel: one vertical bar per column spanning the column's values and the
    // last value of the column before it (so steps stay joined). With many points per column the
    // column edges snap to pyramid blocks of at most a quarter column: invisible, and the cost per
    // column stays a handful of reads however many points there are.
    std::vector<QLineF> bars;
    bars.reserve(std::size_t(r.width()) + 1);
    const double perPx = xspan / r.width();
    int level = -1;
    while (level + 1 < Trace::kLevels && double(Trace::blockSize(level + 1)) * 4 <= perPx)
        ++level;
    const double unit = level < 0 ? 1.0 : double(Trace::blockSize(level));
    const double units = std::ceil(n / unit);
    ValueRange prevBar{1, 0};
    for (int c = 0; c <= r.width(); ++c) {
        const double x0 = (bx.lo + (c - 0.5) * perPx) / unit;
        const double x1 = x0 + perPx / unit;
        const std::size_t a = std::size_t(std::max(0.0, std::ceil(x0)));
        const std::size_t b = std::size_t(std::max(0.0, std::min(units, std::ceil(x1))));
        if (b <= a)
            continue;
        ValueRange vr = level < 0 ? t.range(a, b) : t.blockRange(level, a, b);
        if (level < 0 && a > 0 && !vr.empty()) {
            const float prev = t.at(a - 1);
            if (std::isfinite(prev))
                vr.merge({prev, prev});
        } else if (!vr.empty() && !prevBar.empty()) {
            // join to the bar before without touching raw points (no cache misses per column)
            vr.lo = std::min(vr.lo, prevBar.hi);
            vr.hi = std::max(vr.hi, prevBar.lo);
        }
        prevBar = vr;
        if (vr.empty())
            continue;
        const double x = r.left() + c;
        bars.emplace_back(x, ypix(vr.lo), x, ypix(vr.hi) + (vr.lo == vr.hi ? 0.5 : 0.0));
    }
    p.drawLines(bars.data(), int(bars.size()));
}

}  // namespace wmx
