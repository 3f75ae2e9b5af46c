#include "platform/updates/Version.h"

#include <gtest/gtest.h>

namespace velmora::platform::updates {
namespace {

struct Ordered {
    const char* older;
    const char* newer;
};

class VersionOrderTest : public ::testing::TestWithParam<Ordered> {};

TEST_P(VersionOrderTest, ComparesPieceByPieceAsNumbers) {
    const auto& [older, newer] = GetParam();
    EXPECT_EQ(compareVersions(older, newer), std::strong_ordering::less) << older << " < " << newer;
    EXPECT_EQ(compareVersions(newer, older), std::strong_ordering::greater);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionOrderTest,
    ::testing::Values(Ordered{"1.9", "1.10"}, Ordered{"1.0", "2.1"}, Ordered{"2.1", "2.1.1"},
                      Ordered{"9", "10"}, Ordered{"1.2b1", "1.2"}, Ordered{"1.2b1", "1.2b2"},
                      Ordered{"1.0.0b1", "1.0"},
                      // Longer than any integer type: still compared exactly.
                      Ordered{"1.99999999999999999999", "1.100000000000000000000"}));

TEST(VersionTest, MissingPiecesAndLeadingZerosAreEqual) {
    EXPECT_EQ(compareVersions("2", "2.0.0"), std::strong_ordering::equal);
    EXPECT_EQ(compareVersions("1.02", "1.2"), std::strong_ordering::equal);
    EXPECT_EQ(compareVersions("1.0", "1.0"), std::strong_ordering::equal);
}

TEST(VersionTest, OnlyTextStartingWithADigitNamesARelease) {
    EXPECT_TRUE(isVersionText("2.1"));
    EXPECT_FALSE(isVersionText(""));
    EXPECT_FALSE(isVersionText("v2.1"));
}

}  // namespace
}  // namespace velmora::platform::updates
