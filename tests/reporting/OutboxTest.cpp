#include "platform/reporting/Outbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/FailingFileManager.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::reporting::Outbox;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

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
    EXPECT_EQ(outbox.read(outbox.waitingReports()[0]), "{\"n\":1}");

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

TEST(Outbox, AFailedWriteStoresNothingAndUnfinishedWritesAreCleanedAtTheStart) {
    testing::TemporaryFolder temporary;
    testing::FailingFileManager files;
    Outbox outbox(temporary.path() / "reports", Outbox::defaultCapacity, files);
    ASSERT_TRUE(outbox.store("{}", 1.0, "kept"));
    files.fail(testing::FailingFileManager::Call::WriteAtomically);
    EXPECT_FALSE(outbox.store("{}", 2.0, "lost"));
    EXPECT_THAT(names(outbox.waitingReports()), ElementsAre("00000000001000000000-kept.json"));

    // What a crash in the middle of a write leaves, now and as earlier versions named it; and a
    // crash report this process's crash handler is writing at this moment, which stays.
    for (const char* name :
         {"00000000003000000000-a.json.tmp-x1Y2z3", ".00000000004000000000-b.json.tmp",
          ".00000000009000000000-42.crash.tmp"})
        std::ofstream(outbox.folder() / name) << "{";
    outbox.removeUnfinished(5.0);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(outbox.folder()))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, UnorderedElementsAre("00000000001000000000-kept.json",
                                           ".00000000009000000000-42.crash.tmp"));
}

TEST(Outbox, OnlyTheRegularFilesOfTheFolderAreReportsAndNoneLargerThanAReportCanBe) {
    testing::TemporaryFolder temporary;
    Outbox outbox(temporary.path() / "reports");
    ASSERT_TRUE(outbox.prepare());
    const auto outside = temporary.path() / "passwd";
    std::ofstream(outside) << "root:x:0:0:root:/root:/bin/bash\n";
    const auto good = outbox.store("{}", 1.0, "good");
    ASSERT_TRUE(good);
    const auto at = [&](const char* name) {
        return outbox.folder() / name;
    };
    fs::create_symlink(outside, at("00000000002000000000-link.json"));
    fs::create_symlink(outside, at("00000000002000000000-77.crash"));
    ASSERT_EQ(::mkfifo(at("00000000003000000000-fifo.json").c_str(), 0600), 0);
    fs::create_directory(at("00000000004000000000-folder.json"));
    // Sparse: its size is all that matters.
    std::ofstream(at("00000000005000000000-large.json")).close();
    fs::resize_file(at("00000000005000000000-large.json"), Outbox::maximumReportSize + 1);

    EXPECT_THAT(names(outbox.waitingReports()),
                ElementsAre(good->filename().string(), "00000000005000000000-large.json"));
    EXPECT_TRUE(outbox.crashReports().empty());
    for (const char* name : {"00000000002000000000-link.json", "00000000002000000000-77.crash",
                             "00000000003000000000-fifo.json", "00000000004000000000-folder.json",
                             "00000000005000000000-large.json"}) {
        EXPECT_EQ(outbox.read(at(name)), std::nullopt) << name;
    }
    EXPECT_EQ(outbox.read(*good), "{}");
}

}  // namespace
}  // namespace velmora
