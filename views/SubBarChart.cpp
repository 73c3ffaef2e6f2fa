/*
 * Draws the channel bar chart from a SubChartModel it only reads: a grey title band, a value axis
 * whose range always includes zero, one bar per model bar and optional value marks. barRect
 * recomputes valueRange and plotRect on each call, so the painted bars and any outside query of a
 * bar's place agree.
 */
#include "SubBarChart.h"

#include "display/Axis.h"

#include <QPainter>

#include <cmath>

namespace wmx {

namespace {
constexpr int kTitleBand = 20;
constexpr int kLeftLabels = 64;
constexpr int kBottomLabels = 18;
constexpr int kTopRoom = 16;  // for the value marks above the highest bar
constexpr int kRightMargin = 10;
const QColor kTitleBandColour(128, 128, 128);
const QColor kAxis(128, 128, 128);

}  // namespace

// Prints |v| with three decimals, drops trailing zeros and a bare point, groups the integer digits
// by threes, then restores the sign. Example: -1234.5 gives "1234.500", "1234.5", "1,234.5",
// "-1,234.5".
QString barMarkText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString s = QString::number(std::fabs(v), 'f', 3);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    const qsizetype dot = s.indexOf(u'.');
    // Inserting at i leaves the digits left of i in place, so i can step down by three: 1234567
    // gets commas at 4, then 1.
    for (qsizetype i = (dot < 0 ? s.size() : dot) - 3; i > 0; i -= 3)
        s.insert(i, u',');
    // A negative value that rounds to zero, such as -0.0001, prints as "0" without a sign.
    if (v < 0 && s != QLatin1String("0"))
        s.prepend(u'-');
    return s;
}

SubBarChart::SubBarChart(const SubChartModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("Chart_ST"));
    setMinimumHeight(1);
}

QString SubBarChart::titleText()
{
    return QStringLiteral("各通道数据直方图      (双击图表隐藏/显示标签)");
}

ValueRange SubBarChart::valueRange() const
{
    // Starting at 0..0 keeps the origin in range; non-finite values are skipped. Bars 3 and -2
    // give -2..3.
    ValueRange r{0, 0};  // bars stand on the origin
    for (const auto& b : model_.bars())
        if (std::isfinite(b.value))
            r.merge({float(b.value), float(b.value)});
    // With every bar at zero the span becomes 1, so py never divides by zero.
    if (!(r.hi > r.lo))
        r.hi = r.lo + 1;
    return r;
}

QRect SubBarChart::plotRect() const
{
    const int top = kTitleBand + kTopRoom;
    return QRect(kLeftLabels, top, std::max(0, width() - kLeftLabels - kRightMargin),
                 std::max(0, height() - top - kBottomLabels));
}

// Each bar fills the middle 70% of an equal slot: 400 pixels and ten bars give 40-pixel slots, so
// bar 0 covers x 6 to 33. Its ends are py(0) and py(v), so negative bars hang below the origin,
// and a non-finite value is drawn as zero.
QRect SubBarChart::barRect(int i) const
{
    const QRect r = plotRect();
    const auto& bars = model_.bars();
    if (i < 0 || i >= int(bars.size()) || r.height() < 1)
        return {};
    const ValueRange y = valueRange();
    const double slot = double(r.width()) / double(bars.size());
    auto py = [&](double v) { return r.bottom() - (v - y.lo) / (y.hi - y.lo) * r.height(); };
    double v = bars[std::size_t(i)].value;
    if (!std::isfinite(v))
        v = 0;
    const double a = py(0), b = py(v);
    const int left = int(std::lround(r.left() + slot * (i + 0.15)));
    const int right = int(std::lround(r.left() + slot * (i + 0.85)));
    const int top = int(std::lround(std::min(a, b)));
    const int bottom = int(std::lround(std::max(a, b)));
    // A bar at zero still gets a one-row rect because bottom is kept at or below top.
    return QRect(QPoint(left, top), QPoint(right - 1, std::max(top, bottom - 1)));
}

void SubBarChart::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    p.fillRect(rect(), Qt::black);

    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.fillRect(QRect(0, 0, width(), kTitleBand), kTitleBandColour);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, width(), kTitleBand), Qt::AlignCenter, titleText());

    const QRect r = plotRect();
    if (r.width() < 2 || r.height() < 2)
        return;
    const ValueRange y = valueRange();
    auto py = [&](double v) { return r.bottom() - (v - y.lo) / (y.hi - y.lo) * r.height(); };

    QFont small = f;
    small.setPixelSize(10);
    p.setFont(small);
    const QFontMetrics fm(small);
    // Asks for about one tick per 30 pixels of height, at least one.
    const double step = niceStep(double(y.hi) - double(y.lo), std::max(1, r.height() / 30));
    for (double v : tickValues(y.lo, y.hi, step)) {
        const double gy = py(v);
        p.setPen(kAxis);
        p.drawLine(QPointF(r.left() - 4, gy), QPointF(r.left(), gy));
        p.setPen(Qt::white);
        // A tick within a billionth of a step of zero prints as 0.
        const double shown = std::fabs(v) < step * 1e-9 ? 0 : v;
        p.drawText(QRect(0, int(gy) - fm.height() / 2, r.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(shown, 'g', 6));
    }
    p.setPen(kAxis);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topLeft(), r.bottomLeft());

    const auto& bars = model_.bars();
    for (int i = 0; i < int(bars.size()); ++i) {
        const auto& b = bars[std::size_t(i)];
        const QRect br = barRect(i);
        // Non-finite bars get no fill but still their label and, when shown, a NaN or INF mark.
        if (std::isfinite(b.value))
            p.fillRect(br, QColor(QRgb(b.colour)));
        p.setPen(Qt::white);
        p.drawText(QRect(br.center().x() - 30, r.bottom() + 2, 60, kBottomLabels - 2), Qt::AlignHCenter | Qt::AlignTop,
                   b.label);
        if (model_.marksVisible()) {
            const QString t = barMarkText(b.value);
            // Marks sit above non-negative bars and below negative ones.
            const int top = b.value < 0 ? br.bottom() + 2 : br.top() - fm.height() - 2;
            const QRect mr(br.center().x() - fm.horizontalAdvance(t) / 2 - 3, top, fm.horizontalAdvance(t) + 6,
                           fm.height());
            p.fillRect(mr, QColor(255, 255, 225));
            p.setPen(Qt::black);
            p.drawText(mr, Qt::AlignCenter, t);
        }
    }
}

}  // namespace wmx
