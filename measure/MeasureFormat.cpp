/*
 * Builds the number texts for the status readout and the band titles. Every fixed two-decimal form
 * turns "-0.00" into "0.00".
 */
#include "MeasureFormat.h"

#include <cmath>

namespace wmx {

QString formatCursorValue(double v)
{
    if (!std::isfinite(v) || std::fabs(v) >= 1e10) {
        // 1.5e12 gives "1.5e+12" and then "1.5E12".
        QString s = QString::number(v, 'g', 10).toUpper();
        s.replace(QLatin1String("E+"), QLatin1String("E"));
        return s;
    }
    QString s = QString::number(v, 'f', 2);
    if (s == QLatin1String("-0.00"))
        s = QStringLiteral("0.00");
    return s;
}

double roundHundredths(double v)
{
    // 0.125 becomes 12.5, which rounds to 12, giving 0.12; 0.375 gives 0.38.
    return std::nearbyint(v * 100.0) / 100.0;  // the default rounding mode takes halves to even
}

QString formatHundredths(double v)
{
    QString s = QString::number(v, 'f', 2);
    if (s == QLatin1String("-0.00"))
        s = QStringLiteral("0.00");
    return s;
}

QString bandReadout(QChar axis, double start, double end)
{
    // Rounding before subtracting keeps Δ equal to the difference of the shown values: 30.004 and
    // 70.006 read 30.00 and 70.01, with Δ 40.01.
    const double a = roundHundredths(start), b = roundHundredths(end);
    return axis + QStringLiteral("1：") + formatHundredths(a) + QStringLiteral("    ") + axis + QStringLiteral("2：") +
           formatHundredths(b) + QStringLiteral("  --> Δ") + axis + QStringLiteral("：") + formatHundredths(b - a);
}

}  // namespace wmx
