// The text form of a real number as the module's screens and its server texts expect it:
// the shortest digits that read back to the same value.
#pragma once

#include <QString>

namespace mervo {

// Shortest round-trip digits; exponent form below 1e-6 and from 1e21 ("1.5e-7", "1e+21"),
// otherwise plain digits with ".0" after an integral value ("12.0", "100000000000000000000.0",
// "-0.0"). Not-a-number and the infinities give "NaN", "Infinity" and "-Infinity".
QString doubleToText(double value);

}  // namespace mervo
