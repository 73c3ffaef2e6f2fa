#include "ReadoutFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace wmx {

std::string formatReadout(float value)
{
    if (std::isnan(value))
        return "nAn";
    if (std::isinf(value))
        return value > 0 ? "InF" : "-InF";
    const double v = value;
    char buf[32];
    for (int decimals = 3; decimals >= 0; --decimals) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        int digits = 0;
        for (const char* c = buf; *c; ++c)
            digits += (*c >= '0' && *c <= '9');
        if (digits <= 6) {
            if (std::string(buf) == "-0.000")
                return "0.000";
            return buf;
        }
    }
    // Six segments: mantissa with as many digits as fit, then E and the exponent.
    int exp = int(std::floor(std::log10(std::fabs(v))));
    for (;;) {
        const int expDigits = exp >= 10 || exp <= -10 ? 2 : 1;
        const int mantDecimals = 6 - 1 - 1 - expDigits;  // one leading digit, "E", exponent
        const double mantissa = v / std::pow(10.0, exp);
        std::snprintf(buf, sizeof buf, "%.*f", mantDecimals > 0 ? mantDecimals : 0, mantissa);
        // 9.9996 rounds to "10.000": one digit too many, which pushed a minus sign off the display
        if (std::fabs(std::strtod(buf, nullptr)) < 10)
            break;
        ++exp;
    }
    return std::string(buf) + "E" + std::to_string(exp);
}

}  // namespace wmx
