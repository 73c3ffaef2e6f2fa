/*
 * Repaints one channel's plot from scratch each time: the y range and plot rectangle are worked
 * out from the model, then a dotted grid, a frame, axis labels and the channel's line are drawn.
 * The x window is the model's xMin plus its span, and the line data arrive already reduced to
 * pixel columns by SubChartModel::lines; points_ is the only state kept between paints.
 */
#include "SubPlot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace wmx {

namespace {
constexpr int kTitleHeight = 16;
constexpr int kBottomLabels = 14;
constexpr int kRightMargin = 12;
constexpr int kXDivisions = 5;
constexpr int kYDivisions = 4;
const QColor kGrid(0, 64, 0);  // the colour value 16384
const QColor kAxis(128, 128, 128);

QFont titleFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    f.setBold(true);
    return f;
}

QFont labelFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(10);
    return f;
}
}  // namespace

SubPlot::SubPlot(const SubChartModel& model, int channel, QWidget* parent)
    : QWidget(parent), model_(model), channel_(channel)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("Plot_%1").arg(channel));
}

double SubPlot::xLow() const
{
    return model_.plot(channel_).xMin;
}

double SubPlot::xHigh() const
{
    const auto& p = model_.plot(channel_);
    return p.xMin + p.xSpan;
}

ValueRange SubPlot::yRange() const
{
    ValueRange r = model_.valueRange(channel_, xLow(), xHigh());
    // With no finite visible point the range falls back to the plot's yMin and ySpan, which clear
    // sets to zero.
    if (r.empty()) {
        const auto& p = model_.plot(channel_);
        r = {float(p.yMin), float(p.yMin + p.ySpan)};
    }
    if (!(r.hi > r.lo)) {  // a flat line sits in the middle
        // ±1, or a few steps of the float's resolution where 1 is below it (from about 1e7)
        const float pad = std::max(1.0f, std::fabs(r.lo) * 0x1p-20f);
        r.lo -= pad;
        r.hi += pad;
    }
    return r;
}

QRect SubPlot::plotRect() const
{
    const ValueRange y = yRange();
    const QFontMetrics fm(labelFont());
    // The left margin fits the wider of the bottom and top y labels at two decimals.
    const int labelWidth = std::max(fm.horizontalAdvance(QString::number(double(y.lo), 'f', 2)),
                                    fm.horizontalAdvance(QString::number(double(y.hi), 'f', 2)));
    const int left = labelWidth + 6;
    return QRect(left, kTitleHeight, std::max(0, width() - left - kRightMargin),
                 std::max(0, height() - kTitleHeight - kBottomLabels - 2));
}

void SubPlot::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    p.fillRect(rect(), Qt::black);

    p.setFont(titleFont());
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, width(), kTitleHeight), Qt::AlignCenter, titleText());

    const QRect r = plotRect();
    if (r.width() < 2 || r.height() < 2)
        return;
    const double x0 = xLow(), x1 = xHigh();
    const ValueRange y = yRange();
    const double ylo = y.lo, yhi = y.hi;
    auto px = [&](double x) { return r.left() + (x - x0) / (x1 - x0) * r.width(); };
    auto py = [&](double v) { return r.bottom() - (v - ylo) / (yhi - ylo) * r.height(); };

    // grid: major lines at the labels, one minor line between them
    QPen grid(kGrid, 0, Qt::DotLine);  // cosmetic: dotted without the path stroker
    p.setPen(grid);
    // Twice the divisions puts a minor line between labelled ones; only interior lines are drawn,
    // the frame covers the edges. Five x divisions give nine lines at tenths.
    for (int i = 1; i < 2 * kXDivisions; ++i) {
        const double gx = r.left() + double(i) * r.width() / (2 * kXDivisions);
        p.drawLine(QPointF(gx, r.top()), QPointF(gx, r.bottom()));
    }
    for (int i = 1; i < 2 * kYDivisions; ++i) {
        const double gy = r.top() + double(i) * r.height() / (2 * kYDivisions);
        p.drawLine(QPointF(r.left(), gy), QPointF(r.right(), gy));
    }
    p.setPen(kAxis);
    // A stroked QRect covers one extra pixel each way, so shrinking it keeps the frame inside r.
    p.drawRect(r.adjusted(0, 0, -1, -1));

    p.setFont(labelFont());
    p.setPen(Qt::white);
    const QFontMetrics fm(p.font());
    // Six x labels at one decimal and five y labels at two, evenly spaced across r.
    for (int i = 0; i <= kXDivisions; ++i) {
        const QString t = QString::number(x0 + (x1 - x0) * i / kXDivisions, 'f', 1);
        const int cx = r.left() + r.width() * i / kXDivisions;
        p.drawText(QRect(cx - 40, r.bottom() + 2, 80, kBottomLabels), Qt::AlignHCenter | Qt::AlignTop, t);
    }
    for (int i = 0; i <= kYDivisions; ++i) {
        const double v = ylo + (yhi - ylo) * i / kYDivisions;
        const int cy = r.bottom() - r.height() * i / kYDivisions;
        p.drawText(QRect(0, cy - fm.height() / 2, r.left() - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'f', 2));
    }

    p.setClipRect(r);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(QRgb(model_.plot(channel_).colour)), 0));
    // Asks for the points reduced to one vertex per pixel column of r.
    for (const auto& line : model_.lines(channel_, x0, x1, r.width())) {
        // A one-point polyline has no segment, so a lone vertex is drawn as a point.
        if (line.size() == 1) {
            p.drawPoint(QPointF(px(line[0].x), py(line[0].hi)));
            continue;
        }
        // one polyline through each column's top and bottom: the same pixels as a path, drawn
        // by the line rasteriser instead of the path stroker
        points_.clear();
        // Each vertex adds its top, then its bottom when they differ, so the polyline covers a
        // column's span before moving on.
        for (const auto& v : line) {
            points_.emplace_back(px(v.x), py(v.hi));
            if (v.lo != v.hi)
                points_.emplace_back(px(v.x), py(v.lo));
        }
        p.drawPolyline(points_.data(), int(points_.size()));
    }
}

}  // namespace wmx
