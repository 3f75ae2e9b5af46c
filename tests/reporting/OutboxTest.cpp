#include "platform/reporting/Outbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using platform::reporting::Outbox;
using ::testing::ElementsAre;

std::vector<std::string> names(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file.filename().string());
    return out;
}

TEST(Outbox, KeepsReportsInAgeOrderAndAFullFolderDropsTheOldestCrashReportsIncluded) {
    testing::TemporaryFolder temporary;
    Outbox outbox(temporary.path() / "reports", 3);
    ASSERT_TRUE(outbox.store("{\"n\":2}", 2.0, "b"));
    ASSERT_TRUE(outbox.store("{\"n\":1}", 1.0, "a"));
    // A crash report, as the crash hook leaves it: it counts against the capacity too.
    std::ofstream(outbox.folder() / "00000000001500000000-77.crash") << "velmora crash report 1\n";

    EXPECT_THAT(names(outbox.waitingReports()),
                ElementsAre("00000000001000000000-a.json", "00000000002000000000-b.json"));
    EXPECT_EQ(Outbox::read(outbox.waitingReports()[0]), "{\"n\":1}");

    const auto newest = outbox.store("{\"n\":3}", 3.0, "c");
    ASSERT_TRUE(newest);
    EXPECT_THAT(names(outbox.waitingReports()),
                ElementsAre("00000000002000000000-b.json", "00000000003000000000-c.json"));
    EXPECT_THAT(names(outbox.crashReports()), ElementsAre("00000000001500000000-77.crash"));

    // A report older than everything in a full folder is the one that goes.
    EXPECT_FALSE(outbox.store("{}", 0.4, "old"));
    EXPECT_EQ(outbox.waitingReports().size() + outbox.crashReports().size(), 3u);
}

TEST(Outbox, AFolderThatCannotBeMadeStoresNothing) {
    testing::TemporaryFolder temporary;
    std::ofstream(temporary.path() / "file") << "x";
    Outbox outbox(temporary.path() / "file" / "reports");
    EXPECT_FALSE(outbox.prepare());
    EXPECT_FALSE(outbox.store("{}", 1.0, "a"));
    EXPECT_TRUE(outbox.waitingReports().empty());
}

}  // namespace
}  // namespace velmora
