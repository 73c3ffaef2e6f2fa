#pragma once
// Texts of the cursor readout and of the band measurements.
#include <QString>

namespace wmx {

// Fixed notation with two decimals; beyond ten digits before the point, scientific.
QString formatCursorValue(double v);
// Rounded to hundredths, halves to even.
double roundHundredths(double v);
// "0.00" pattern: two decimals, a leading digit, "-" for negatives.
QString formatHundredths(double v);
// "X1：30.00    X2：70.00  --> ΔX：40.00" (axis letter X or Y).
QString bandReadout(QChar axis, double start, double end);

}  // namespace wmx
