/*
 * Checks how a serial number becomes a hashed identifier and how a preview run is recognised from
 * the environment. The serial is trimmed, hashed and written as Base64 with "/" and "+" replaced
 * by "."; the hardware's own serial is read once and its result kept.
 */
#include "foundation/MachineIdentifier.h"

#include <gtest/gtest.h>

#include <string>

#include "support/VelmoraTest.h"

namespace velmora {
namespace {

class MachineIdentifierTest : public testing::VelmoraTest {};

// Expected values from: printf '%s' SERIAL | openssl dgst -sha256 -binary | head -c 20 | base64,
// then "/" and "+" by hand to ".".
TEST_F(MachineIdentifierTest, KnownSerialNumbers) {
    struct Case {
        const char* serial;
        const char* identifier;
    };
    for (auto c : {Case{"C02XK1ABJG5H", "OINjJUSF7HqNeFa9y3gA2.xchgw="},  // had a "/"
                   Case{"VMW-4D1A-88", ".YobAP5JSn35Tco7.WdLtX9.Vs0="},   // "/" and "+"
                   Case{"H", "RL165g9Hj64QYeEadzn0uU0dr5E="}}) {          // neither
        EXPECT_EQ(hashSerialNumber(c.serial), c.identifier) << c.serial;
    }
}

TEST_F(MachineIdentifierTest, WhiteSpaceAndLineBreaksAroundTheSerialDoNotCount) {
    const std::string expected = "OINjJUSF7HqNeFa9y3gA2.xchgw=";
    // The last serial is wrapped in a no-break space and a Unicode line separator, so trimming
    // only ASCII white space would not be enough.
    for (const char* serial :
         {"C02XK1ABJG5H\n", "  C02XK1ABJG5H\r\n", "\tC02XK1ABJG5H ", "\u00a0C02XK1ABJG5H\u2028"}) {
        EXPECT_EQ(hashSerialNumber(serial), expected) << serial;
    }
    EXPECT_NE(hashSerialNumber("C02X K1ABJG5H"), expected);  // inner space stays
}

TEST_F(MachineIdentifierTest, IsReadOnceFromThePlatformsSerialNumber) {
    sim().hardware().serial = "C02XK1ABJG5H\n";
    EXPECT_EQ(hashedSerialNumber(), "OINjJUSF7HqNeFa9y3gA2.xchgw=");
    // A later change of the hardware's serial has no effect, because the first result is reused.
    sim().hardware().serial = "H";
    EXPECT_EQ(hashedSerialNumber(), "OINjJUSF7HqNeFa9y3gA2.xchgw=");
}

TEST_F(MachineIdentifierTest, NoSerialNumberGivesUnknown) {
    // A missing serial gives a fixed word instead of a hash, so machines without one share the
    // same identifier.
    sim().hardware().serial = std::nullopt;
    EXPECT_EQ(hashedSerialNumber(), "unknown");
}

// Each parameter pairs the variable's value, or nullopt to leave it untouched, with the expected
// answer.
class PreviewFlag
    : public testing::VelmoraTest,
      public ::testing::WithParamInterface<std::pair<std::optional<std::string>, bool>> {};

TEST_P(PreviewFlag, IsSetOnlyByExactlyOne) {
    auto [value, expected] = GetParam();
    if (value) sim().processInfo().environment["XCODE_RUNNING_FOR_PREVIEWS"] = *value;
    EXPECT_EQ(isPreview(), expected);
}

// The comparison is exact: "1 " is not trimmed and "true" does not count as set.
INSTANTIATE_TEST_SUITE_P(Values, PreviewFlag,
                         ::testing::Values(std::pair{std::optional<std::string>("1"), true},
                                           std::pair{std::optional<std::string>("true"), false},
                                           std::pair{std::optional<std::string>("0"), false},
                                           std::pair{std::optional<std::string>(""), false},
                                           std::pair{std::optional<std::string>("1 "), false},
                                           std::pair{std::optional<std::string>(), false}));

}  // namespace
}  // namespace velmora
