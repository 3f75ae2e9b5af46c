#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/VelmoraTest.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::writeFileAtomically;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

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
        if (c.exists) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "old";
            fs::permissions(file, c.expected);
        }
        std::string error;
        ASSERT_TRUE(writeFileAtomically(file, std::string("new\0bytes", 9), &error, c.newFileMode))
            << error;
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
    std::string error;
    EXPECT_FALSE(writeFileAtomically(taken, "text", &error));
    EXPECT_TRUE(error.starts_with("rename: ")) << error;
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"taken"});

    std::ofstream(folder.path() / "file") << "not a folder";
    EXPECT_FALSE(writeFileAtomically(folder.path() / "file" / "below", "text", &error));
    EXPECT_TRUE(
        error.starts_with("could not create the folder " + (folder.path() / "file").string()))
        << error;
}

}  // namespace
}  // namespace velmora
