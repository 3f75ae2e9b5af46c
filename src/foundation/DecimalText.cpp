#include "foundation/DecimalText.h"

#include <charconv>

namespace velmora {

char* writeDecimalText(char* first, char* last, double value) noexcept {
    // Plain digits between 1e-4 and 2^53, where every whole number is exact; the exponent form
    // outside, where plain digits would be long or invented.
    double magnitude = value < 0 ? -value : value;
    bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    auto [end, error] = std::to_chars(
        first, last, value, plain ? std::chars_format::fixed : std::chars_format::scientific);
    if (error != std::errc()) return nullptr;
    // Whole numbers come out as bare digits; anything with a point, an exponent, "inf" or "nan"
    // already reads as a double.
    for (const char* p = first; p != end; ++p) {
        if (*p != '-' && (*p < '0' || *p > '9')) return end;
    }
    if (last - end < 2) return nullptr;
    *end++ = '.';
    *end++ = '0';
    return end;
}

std::string decimalText(double value) {
    char buffer[64];
    char* end = writeDecimalText(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end ? end : buffer);
}

}  // namespace velmora
