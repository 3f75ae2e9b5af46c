/*
 * Parses blocks made by EdidBuilder and checks what is read back, what counts as absent and what
 * is refused. The identity tests then turn parsed EDIDs into names and UUIDs, to pin down which
 * fields tell two monitors apart. Most tests start from the builder's defaults and change one
 * field, so a failure points at that field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/EdidBuilder.h"
#include "platform/linux/DisplayIdentity.h"
#include "platform/linux/Edid.h"

namespace velmora {
namespace {

using linuxdesktop::displayIdentityName;
using linuxdesktop::displayName;
using linuxdesktop::Edid;
using linuxdesktop::nameBasedUuid;
using testing::EdidBuilder;

TEST(Edid, ReadsIdentityNameAndColorimetry) {
    EdidBuilder builder;
    // The builder writes no serial descriptor by default, so the text has to be set for this test
    // to cover it.
    builder.serialText = "SN-0042";
    auto edid = Edid::parse(builder.build());
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->vendor, "VLM");
    EXPECT_EQ(edid->product, 0x2701);
    EXPECT_EQ(edid->serialNumber, 1001u);
    EXPECT_EQ(edid->monitorName, "Velmora 27");
    EXPECT_EQ(edid->serialText, "SN-0042");
    ASSERT_TRUE(edid->gamma);
    // EDID stores gamma as a hundredfold value less 100: the builder's 120 reads as (120 + 100) /
    // 100 = 2.2.
    EXPECT_DOUBLE_EQ(*edid->gamma, 2.2);
    // Ten bits a coordinate: within 1/1024 of what was written.
    EXPECT_NEAR(edid->red.x, 0.640, 1e-3);
    EXPECT_NEAR(edid->red.y, 0.330, 1e-3);
    EXPECT_NEAR(edid->green.y, 0.600, 1e-3);
    EXPECT_NEAR(edid->blue.x, 0.150, 1e-3);
    EXPECT_NEAR(edid->white.x, 0.3127, 1e-3);
    EXPECT_NEAR(edid->white.y, 0.3290, 1e-3);
}

// With no name and no serial text the builder fills those slots with dummy descriptors, so this
// also checks that a dummy is not taken for text. Absent values must come back empty, not as "" or
// 0.
TEST(Edid, LeavesOutWhatTheMonitorDoesNotSay) {
    EdidBuilder builder;
    builder.monitorName.reset();
    builder.gammaByte = 0xFF;
    auto edid = Edid::parse(builder.build());
    ASSERT_TRUE(edid);
    EXPECT_FALSE(edid->monitorName);
    EXPECT_FALSE(edid->serialText);
    EXPECT_FALSE(edid->gamma);
}

TEST(Edid, RefusesWhatIsNoEdid) {
    auto bytes = EdidBuilder{}.build();
    auto brokenHeader = bytes;
    brokenHeader[0] = 0x01;
    auto wrongChecksum = bytes;
    // Flipping all the bits of the checksum byte makes it differ whatever its value was.
    wrongChecksum[127] ^= 0xFF;
    EXPECT_FALSE(Edid::parse(brokenHeader));
    // One byte short of a full block: the header is right, but the length alone must refuse it.
    EXPECT_FALSE(Edid::parse(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 127)));
    EXPECT_FALSE(Edid::parse({}));
    // Monitors with a wrong checksum exist; their EDID is still theirs.
    EXPECT_TRUE(Edid::parse(wrongChecksum));
}

// Vendor, product, serial number and serial text each make another monitor; the output it is
// plugged into and its displayed name do not.
TEST(DisplayIdentity, FollowsTheMonitorNotThePort) {
    // Takes a plain function pointer, which the lambdas below convert to because they capture
    // nothing.
    auto uuidOf = [](const char* output, void (*change)(EdidBuilder&)) {
        EdidBuilder builder;
        change(builder);
        return nameBasedUuid(displayIdentityName(Edid::parse(builder.build()), output));
    };
    auto same = [](EdidBuilder&) {
    };
    const auto monitor = uuidOf("DP-1", same);
    EXPECT_EQ(monitor, uuidOf("HDMI-2", same));
    EXPECT_EQ(monitor, uuidOf("DP-1", [](EdidBuilder& b) { b.monitorName = "Something else"; }));
    EXPECT_NE(monitor, uuidOf("DP-1", [](EdidBuilder& b) { b.serialNumber = 1002; }));
    EXPECT_NE(monitor, uuidOf("DP-1", [](EdidBuilder& b) { b.serialText = "B"; }));
    EXPECT_NE(monitor, uuidOf("DP-1", [](EdidBuilder& b) { b.product = 0x2702; }));
    EXPECT_NE(monitor, uuidOf("DP-1", [](EdidBuilder& b) { b.vendor = "ABC"; }));
    // Without an EDID the output is all there is.
    EXPECT_EQ(nameBasedUuid(displayIdentityName(std::nullopt, "DP-1")),
              nameBasedUuid(displayIdentityName(std::nullopt, "DP-1")));
    // Two monitors that give no EDID can only be told apart by their outputs, so the names must
    // differ with the port.
    EXPECT_NE(nameBasedUuid(displayIdentityName(std::nullopt, "DP-1")),
              nameBasedUuid(displayIdentityName(std::nullopt, "DP-2")));
}

TEST(DisplayIdentity, IsAVersionFiveUuidThatNeverChanges) {
    auto uuid = nameBasedUuid("output:DUMMY0");
    // The high half of byte 6 is the UUID's version and the top two bits of byte 8 its variant. In
    // the value below these bytes are 0x51, giving 5, and 0xBF, giving 0x80.
    EXPECT_EQ(uuid.bytes()[6] >> 4, 5);
    EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);
    // Stored records name displays by this value: it must be the same in every release. (It is
    // also what Python's uuid.uuid5 gives for the name in our namespace.)
    EXPECT_EQ(uuid.toString(), "B19842BF-F7D4-51DD-BF0C-FCC6CCCC61DD");
}

// The output's name stands in both when the EDID has no name descriptor and when there is no EDID
// at all.
TEST(DisplayIdentity, NamesTheDisplayByItsMonitor) {
    EXPECT_EQ(displayName(Edid::parse(EdidBuilder{}.build()), "DP-1"), "Velmora 27");
    EdidBuilder unnamed;
    unnamed.monitorName.reset();
    EXPECT_EQ(displayName(Edid::parse(unnamed.build()), "DP-1"), "DP-1");
    EXPECT_EQ(displayName(std::nullopt, "DP-1"), "DP-1");
}

}  // namespace
}  // namespace velmora
