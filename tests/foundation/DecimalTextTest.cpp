/*
 * Checks the conversion of doubles to text, both as a string and written into a caller's buffer,
 * including when the buffer is too small.
 */
#include "foundation/DecimalText.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

TEST(DecimalText, ShortestTextThatReadsBackWithPointZeroForWholeNumbers) {
    struct Case {
        double value;
        const char* text;
    };
    for (auto c :
         {Case{0.5, "0.5"}, Case{10, "10.0"}, Case{0, "0.0"}, Case{-2, "-2.0"}, Case{0.1, "0.1"},
          Case{1800000000, "1800000000.0"}, Case{1800000000.25, "1800000000.25"},
          Case{1767225600.123456, "1767225600.123456"}, Case{0.0001, "0.0001"},
          Case{0.00001, "1e-05"}, Case{9007199254740991, "9007199254740991.0"}, Case{1e16, "1e+16"},
          Case{std::numeric_limits<double>::infinity(), "inf"}}) {
        EXPECT_EQ(decimalText(c.value), c.text) << c.text;
    }
}

TEST(DecimalText, WritingIntoABufferThatIsTooSmallFails) {
    char buffer[4];
    // "12.5" fills all four characters, so the returned end equals the buffer's end and no
    // terminator is written. A null result means the text did not fit.
    EXPECT_EQ(writeDecimalText(buffer, buffer + 4, 12.5), buffer + 4);
    EXPECT_EQ(writeDecimalText(buffer, buffer + 4, 125), nullptr);  // no room for ".0"
    EXPECT_EQ(writeDecimalText(buffer, buffer + 4, 12345.5), nullptr);
}

}  // namespace
}  // namespace velmora
