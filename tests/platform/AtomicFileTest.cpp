/*
 * Checks that writeFileAtomically replaces a file's contents as a whole, makes missing parent
 * folders, and leaves no temporary file behind whether it succeeds or fails. Each test works in a
 * temporary folder of its own and lists the folder afterwards, since a leftover would show up
 * there as an extra name.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/FileContents.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using testing::folderNames;
using testing::readText;

namespace fs = std::filesystem;
using platform::writeFileAtomically;

TEST(AtomicFile, ANewFileGetsTheGivenModeAndAnExistingOneKeepsItsOwn) {
    struct Case {
        const char* what;
        bool exists;
        mode_t newFileMode;
        fs::perms expected;
    };
    const Case cases[] = {
        {"a new private file", false, 0600, fs::perms::owner_read | fs::perms::owner_write},
        {"a new shared file", false, 0644,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
             fs::perms::others_read},
        {"an existing read-only file", true, 0644, fs::perms::owner_read | fs::perms::group_read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TemporaryFolder folder;
        const fs::path file = folder.path() / "made" / "on" / "demand.txt";
        // The existing file starts with the very permissions expected at the end, 0440, while the
        // call passes 0644, so a mode applied by mistake would show.
        if (c.exists) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "old";
            fs::permissions(file, c.expected);
        }
        // The length is given because a string made from the literal alone would end at the NUL: 3
        // + 1 + 5 bytes make 9.
        auto written = writeFileAtomically(file, std::string("new\0bytes", 9), c.newFileMode);
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(readText(file), std::string("new\0bytes", 9));
        EXPECT_EQ(fs::status(file).permissions(), c.expected);
        EXPECT_EQ(folderNames(file.parent_path()), std::vector<std::string>{"demand.txt"});
        EXPECT_FALSE(platform::isUnfinishedWrite(file));
    }
}

TEST(AtomicFile, AFailedReplaceLeavesWhatWasThereAndNoTemporaryFile) {
    testing::TemporaryFolder folder;
    const fs::path taken = folder.path() / "taken";
    fs::create_directories(taken / "inside");
    // A file can't be renamed over a folder. The failure comes at the last step, when the
    // temporary file already exists and has to be removed again.
    auto overFolder = writeFileAtomically(taken, "text");
    ASSERT_FALSE(overFolder);
    EXPECT_TRUE(overFolder.error().message.starts_with("rename: ")) << overFolder.error().message;
    EXPECT_EQ(overFolder.error().code, EISDIR);
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"taken"});

    std::ofstream(folder.path() / "file") << "not a folder";
    // This one fails earlier: the parent path is a regular file, so no folder can be made there.
    auto belowFile = writeFileAtomically(folder.path() / "file" / "below", "text");
    ASSERT_FALSE(belowFile);
    EXPECT_TRUE(belowFile.error().message.starts_with("could not create the folder " +
                                                      (folder.path() / "file").string()))
        << belowFile.error().message;
}

}  // namespace
}  // namespace velmora
