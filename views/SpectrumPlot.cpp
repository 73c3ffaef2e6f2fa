/*
 * Draws spectrum curves on a linear or log frequency axis up to half the sample rate, with a
 * magnitude axis fitted to what is shown. setCurves, setView and resizes only mark the picture
 * dirty; paintEvent first calls rebuild, which reduces each curve to its largest bin per pixel
 * column and sets magLo_ and magHi_, then draws the grid, labels and polylines. frequencyAt and
 * xOf map between pixels and frequency; magnitudeAt reads the nearest bin. Mouse events track the
 * cursor column and report it through cursorMoved.
 */
#include "views/SpectrumPlot.h"

#include "display/Axis.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace wmx {

namespace {
// Pixel margins around the plot rect that hold the tick labels and axis titles.
constexpr int kLeft = 64, kRight = 12, kTop = 10, kBottom = 34;
const QColor kGrid(0, 64, 0);
const QColor kAxisText(200, 200, 200);

QString tickText(double v)
{
    return QString::number(v, 'g', 6);
}
}  // namespace

SpectrumPlot::SpectrumPlot(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Spectrum_Plot"));
    setMouseTracking(true);
    // paintEvent fills the whole widget black, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
}

void SpectrumPlot::setCurves(std::vector<Curve> curves)
{
    curves_ = std::move(curves);
    dirty_ = true;
    update();
}

void SpectrumPlot::setView(const View& v)
{
    if (v == view_)
        return;
    view_ = v;
    dirty_ = true;
    update();
}

QRect SpectrumPlot::plotRect() const
{
    // A QRect built from two corners includes both of them, so its width is width() - kLeft -
    // kRight.
    return QRect(QPoint(kLeft, kTop), QPoint(width() - kRight - 1, height() - kBottom - 1));
}

double SpectrumPlot::frequencyLimit() const
{
    return (view_.rate > 0 ? view_.rate : 1.0) / 2;
}

double SpectrumPlot::lowestFrequency() const
{
    std::size_t n = 0;
    for (const Curve& c : curves_)
        n = std::max(n, c.n);
    // A log axis starts at bin 1 of the longest curve, because DC has no place on it. With no
    // curves it uses kMinSpectrumPoints. At rate 1000 and n 4096 this is about 0.244 Hz.
    return binFrequency(1, n ? n : kMinSpectrumPoints, view_.rate);
}

double SpectrumPlot::frequencyAt(double x) const
{
    const QRect r = plotRect();
    // Positions outside the plot map to its ends. max(1, ...) avoids dividing by zero on a
    // collapsed rect.
    const double t = std::clamp((x - r.left()) / std::max(1, r.width()), 0.0, 1.0);
    const double top = frequencyLimit();
    if (!view_.logFrequency)
        return t * top;
    const double lo = lowestFrequency();
    // t = 0 gives lo and t = 1 gives the top frequency.
    return lo * std::pow(top / lo, t);
}

double SpectrumPlot::xOf(double f) const
{
    const QRect r = plotRect();
    const double top = frequencyLimit();
    double t;
    if (!view_.logFrequency) {
        t = f / top;
    } else {
        const double lo = lowestFrequency();
        // Zero and negative frequencies go left of the plot, where the clip hides them.
        t = f > 0 ? std::log(f / lo) / std::log(top / lo) : -1;
    }
    return r.left() + t * r.width();
}

double SpectrumPlot::yOf(double m) const
{
    const QRect r = plotRect();
    if (!std::isfinite(m))
        m = m > 0 ? magHi_ : magLo_;
    const double t = (m - magLo_) / (magHi_ - magLo_);
    return r.bottom() - std::clamp(t, -0.01, 1.01) * r.height();
}

double SpectrumPlot::magnitudeAt(const Curve& c, double f) const
{
    if (!c.amplitude || c.amplitude->empty() || c.n == 0)
        return NAN;
    const double bin = f / binFrequency(1, c.n, view_.rate);
    // Nearest bin, clamped to the last one. At rate 1000 and n 1024, f = 100 Hz is bin 102.4, so
    // bin 102 is read.
    const std::size_t k = std::size_t(std::clamp(std::llround(bin), 0LL, (long long)(c.amplitude->size() - 1)));
    return scaledMagnitude((*c.amplitude)[k], view_.scale, view_.fullScale);
}

void SpectrumPlot::rebuild()
{
    dirty_ = false;
    const QRect r = plotRect();
    const int w = std::max(1, r.width());
    // the largest bin of each pixel column, linear amplitude
    std::vector<std::vector<double>> columns;
    double hi = 0, lo = INFINITY;
    for (const Curve& c : curves_) {
        // -1 marks a column with no bin; any amplitude, being non-negative, beats it.
        std::vector<double> col(std::size_t(w), -1.0);
        if (c.amplitude && c.n) {
            const std::vector<float>& a = *c.amplitude;
            const double df = binFrequency(1, c.n, view_.rate);
            for (int px = 0; px < w; ++px) {
                const double f0 = frequencyAt(r.left() + px), f1 = frequencyAt(r.left() + px + 1);
                // Column px takes the bins whose frequency lies in [f0, f1). When a pixel is
                // narrower than a bin, k0 equals k1 and the column stays empty.
                std::size_t k0 = std::size_t(std::max(0.0, std::ceil(f0 / df)));
                std::size_t k1 = std::size_t(std::max(0.0, std::ceil(f1 / df)));
                if (px == w - 1)
                    k1 = a.size();
                if (view_.logFrequency)
                    k0 = std::max<std::size_t>(k0, 1);
                k1 = std::min(k1, a.size());
                double m = -1;
                for (std::size_t k = k0; k < k1; ++k)
                    m = std::max(m, double(a[k]));
                col[std::size_t(px)] = m;
                // Only positive maxima set the range, since zero has no dB value.
                if (m > 0) {
                    hi = std::max(hi, m);
                    lo = std::min(lo, m);
                }
            }
        }
        columns.push_back(std::move(col));
    }
    // magnitude axis from what is shown
    if (view_.scale == MagnitudeScale::Linear) {
        magLo_ = 0;
        // 0 to 110% of the largest shown value, or 0 to 1 when nothing is positive.
        magHi_ = hi > 0 ? hi * 1.1 : 1;
    } else {
        const double top = hi > 0 ? scaledMagnitude(hi, view_.scale, view_.fullScale) : 0;
        const double bottom = lo < INFINITY ? scaledMagnitude(lo, view_.scale, view_.fullScale) : top - 100;
        // The top is rounded up to a multiple of 10 after 5 dB of headroom, and the bottom is
        // rounded down with at most 160 dB of span. Shown values of -3 and -140 dB give 10 and
        // -140; a lowest value of -200 dB gives -150.
        magHi_ = std::ceil((top + 5) / 10) * 10;
        magLo_ = std::max(std::floor(bottom / 10) * 10, magHi_ - 160);
        // Catches equal or NaN bounds, which then get a 100 dB span.
        if (!(magLo_ < magHi_))
            magLo_ = magHi_ - 100;
    }
    lines_.clear();
    for (const auto& col : columns) {
        QPolygonF line;
        // Empty columns are skipped, and the points sit at pixel centres.
        for (int px = 0; px < w; ++px)
            if (col[std::size_t(px)] >= 0)
                line << QPointF(r.left() + px + 0.5,
                                yOf(scaledMagnitude(col[std::size_t(px)], view_.scale, view_.fullScale)));
        lines_.push_back(std::move(line));
    }
}

void SpectrumPlot::paintEvent(QPaintEvent*)
{
    if (dirty_)
        rebuild();
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRect r = plotRect();
    QFont small = font();
    small.setPixelSize(11);
    p.setFont(small);
    const QFontMetrics fm(small);

    // magnitude grid and labels
    QPen grid(kGrid, 1, Qt::DotLine);
    // The count passed to niceStep grows with the plot: its height over 40 here and its width over
    // 90 below, never under 2.
    for (double v : tickValues(magLo_, magHi_, niceStep(magHi_ - magLo_, std::max(2, r.height() / 40)))) {
        const double y = yOf(v);
        p.setPen(grid);
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        p.setPen(kAxisText);
        p.drawText(QRectF(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, tickText(v));
    }
    // frequency grid and labels
    std::vector<double> ticks;
    const double top = frequencyLimit();
    if (view_.logFrequency) {
        const double lo = lowestFrequency();
        // Ticks are 1, 2 and 5 times each power of ten from lo's decade up to top, with small
        // tolerances so end ticks survive rounding. For lo 0.244 and top 500 the ticks run 0.5, 1,
        // 2, ... 500.
        for (double d = std::pow(10.0, std::floor(std::log10(lo))); d <= top * 1.0001; d *= 10)
            for (double m : {1.0, 2.0, 5.0})
                if (m * d >= lo * 0.9999 && m * d <= top * 1.0001)
                    ticks.push_back(m * d);
    } else {
        ticks = tickValues(0, top, niceStep(top, std::max(2, r.width() / 90)));
    }
    for (double f : ticks) {
        const double x = xOf(f);
        p.setPen(grid);
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.setPen(kAxisText);
        p.drawText(QRectF(x - 40, r.bottom() + 2, 80, 14), Qt::AlignCenter, tickText(f));
    }
    p.setPen(kAxisText);
    const QString unit = magnitudeUnit(view_.scale);
    p.drawText(QRect(r.left(), height() - 16, r.width(), 16), Qt::AlignCenter,
               view_.rate > 0 ? QStringLiteral("频率 (Hz)") : QStringLiteral("频率 (周期/帧)"));
    if (!unit.isEmpty())
        p.drawText(QRect(2, 0, kLeft, kTop + 2), Qt::AlignLeft | Qt::AlignTop, unit);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(r);

    p.setClipRect(r);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Each polyline takes the colour of the curve at the same index.
    for (std::size_t i = 0; i < lines_.size() && i < curves_.size(); ++i) {
        p.setPen(QPen(curves_[i].colour, 1));
        p.drawPolyline(lines_[i]);
    }
    if (cursorX_ >= 0) {
        p.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
        p.drawLine(QPointF(cursorX_, r.top()), QPointF(cursorX_, r.bottom()));
    }
}

void SpectrumPlot::resizeEvent(QResizeEvent*)
{
    // No repaint is asked for here; the next paint after the resize rebuilds the curves for the
    // new width.
    dirty_ = true;
}

void SpectrumPlot::mouseMoveEvent(QMouseEvent* e)
{
    const QRect r = plotRect();
    const double x = e->position().x();
    // -1 means there is no cursor. update and cursorMoved follow only a change.
    const double next = x >= r.left() && x <= r.right() ? x : -1;
    if (next != cursorX_) {
        cursorX_ = next;
        update();
        emit cursorMoved();
    }
}

void SpectrumPlot::leaveEvent(QEvent*)
{
    if (cursorX_ >= 0) {
        cursorX_ = -1;
        update();
        emit cursorMoved();
    }
}

}  // namespace wmx
