#pragma once
#include <string>

namespace wmx {

// Text for a six-digit seven-segment readout with three decimals. Values that do not fit lose
// decimals first, then switch to a short exponent form; NaN and infinities get words the
// segments can show.
std::string formatReadout(float value);

}  // namespace wmx
