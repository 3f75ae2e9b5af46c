#pragma once

#include <string>

namespace velmora {

// The shortest decimal text that reads back to the same double, with ".0" after whole numbers:
// 0.5 gives "0.5", 10 gives "10.0", 1800000000 gives "1800000000.0". Magnitudes below 1e-4 or from
// 2^53 up are written with an exponent: "1e-05", "1e+20". Infinities and NaN give "inf", "-inf",
// "nan".
std::string decimalText(double value);

// The same text written into [first, last) without allocating, for signal handlers: returns the
// end of the text, or nullptr when it does not fit. Async-signal-safe.
char* writeDecimalText(char* first, char* last, double value) noexcept;

}  // namespace velmora
