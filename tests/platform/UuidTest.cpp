/*
 * Checks that a UUID's sixteen bytes and its text convert into each other without loss, and that
 * only letter case may vary in text that is parsed. One byte pattern and its written form are the
 * reference for the printing, parsing and ordering checks. Parsing gives an optional, so refused
 * text is an empty result.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Uuid.h"

namespace velmora {
namespace {

using platform::Uuid;

// Bytes such as 0x00, 0x01 and 0x0A show a dropped leading zero: 0x0A has to print as "0A", not
// "A".
const Uuid::Bytes sampleBytes{0x1E, 0x5A, 0x7C, 0x00, 0x4B, 0x21, 0x4D, 0x8E,
                              0x9F, 0x30, 0x0A, 0xBC, 0xDE, 0xF0, 0x01, 0xFF};

TEST(Uuid, CanonicalTextIsUpperCaseEightFourFourFourTwelve) {
    EXPECT_EQ(Uuid(sampleBytes).toString(), "1E5A7C00-4B21-4D8E-9F30-0ABCDEF001FF");
    EXPECT_EQ(Uuid().toString(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, ParsesEitherCaseAndMixedCaseToTheSameBytes) {
    for (const char* text :
         {"1E5A7C00-4B21-4D8E-9F30-0ABCDEF001FF", "1e5a7c00-4b21-4d8e-9f30-0abcdef001ff",
          "1e5A7c00-4B21-4d8E-9f30-0AbCdEf001fF"}) {
        auto uuid = Uuid::parse(text);
        ASSERT_TRUE(uuid) << text;
        EXPECT_EQ(uuid->bytes(), sampleBytes) << text;
        EXPECT_EQ(uuid->toString(), "1E5A7C00-4B21-4D8E-9F30-0ABCDEF001FF") << text;
    }
}

TEST(Uuid, RefusesAnythingButThirtySixCharactersInGroupsOfHexDigits) {
    for (const char* text : {
             "",
             "1E5A7C00-4B21-4D8E-9F30-0ABCDEF001F",    // 35 characters
             "1E5A7C00-4B21-4D8E-9F30-0ABCDEF001FF0",  // 37 characters
             "1E5A7C004B214D8E9F300ABCDEF001FF",       // no hyphens
             "1E5A7C0-04B21-4D8E-9F30-0ABCDEF001FF",   // hyphen moved
             "1E5A7C00-4B21-4D8E-9F30_0ABCDEF001FF",   // other separator
             "1E5A7C00-4B21-4D8E-9F30-0ABCDEF001FG",   // not a hex digit
             "1E5A7C00-4B21-4D8E-9F30-0ABCDEF001F ",   // trailing space
             " 1E5A7C00-4B21-4D8E-9F30-0ABCDEF001F",   // leading space
             "{1E5A7C00-4B21-4D8E-9F30-0ABCDEF001F}",  // braces
             "1E5A7C00-4B21-4D8E-9F30--ABCDEF001FF",   // hyphen in a digit place
             "+E5A7C00-4B21-4D8E-9F30-0ABCDEF001FF",   // sign
         }) {
        EXPECT_FALSE(Uuid::parse(text)) << '"' << text << '"';
    }
    // A NUL byte inside is not a digit either.
    std::string withNul = "1E5A7C00-4B21-4D8E-9F30-0ABCDEF001FF";
    // The string keeps its length of 36, so a length check alone would let it through.
    withNul[3] = '\0';
    EXPECT_FALSE(Uuid::parse(withNul));
}

TEST(Uuid, TextRoundTripsAndOrdersByBytes) {
    Uuid uuid(sampleBytes);
    EXPECT_EQ(Uuid::parse(uuid.toString()), uuid);
    Uuid::Bytes larger = sampleBytes;
    larger[15] = 0x00;
    // The last byte falls from FF to 00 while the first rises from 1E to 1F, so the copy is larger
    // only if comparison starts at byte 0.
    larger[0] = 0x1F;
    EXPECT_LT(uuid, Uuid(larger));
    EXPECT_NE(uuid, Uuid(larger));
}

}  // namespace
}  // namespace velmora
