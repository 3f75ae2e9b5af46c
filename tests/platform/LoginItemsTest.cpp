#include <sys/stat.h>

#include <fstream>

#include "platform/FailingFileManager.h"
#include "platform/linux/system/AutostartLoginItem.h"
#include "platform/sim/SimServices.h"
#include "support/LoginItemContract.h"
#include "support/VelmoraTest.h"

namespace velmora::testing {
namespace {

class SimItem : public ::testing::Test {
protected:
    platform::LoginItemService& loginItem() { return item_; }
    bool makeRegisterFail() {
        item_.failRegister = true;
        return true;
    }

private:
    sim::SimLoginItem item_;
};

// The autostart entry in a configuration folder of its own.
class AutostartItem : public ::testing::Test {
protected:
    platform::LoginItemService& loginItem() { return item_; }
    // A file where the autostart folder belongs: no entry can be written.
    bool makeRegisterFail() { return std::ofstream(folder_.path() / "autostart").good(); }

private:
    TemporaryFolder folder_;
    platform::AutostartLoginItem item_{folder_.path(), "/usr/bin/velmora"};
};

// Our entry that cannot be read, or a FIFO in its place, is no login item of ours; the FIFO is
// never waited on.
TEST(AutostartLoginItem, AnEntryThatCannotBeReadIsNotRegistered) {
    TemporaryFolder folder;
    FailingFileManager files;
    platform::AutostartLoginItem item{folder.path(), "/usr/bin/velmora", files};
    ASSERT_TRUE(item.registerService());
    ASSERT_EQ(item.status(), platform::LoginItemStatus::Enabled);

    files.fail(FailingFileManager::Call::Read);
    EXPECT_EQ(item.status(), platform::LoginItemStatus::NotRegistered);
    files.succeed(FailingFileManager::Call::Read);

    std::filesystem::remove(item.entryPath());
    ASSERT_EQ(::mkfifo(item.entryPath().c_str(), 0600), 0);
    EXPECT_EQ(item.status(), platform::LoginItemStatus::NotRegistered);
}

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, LoginItemContract, SimItem);
INSTANTIATE_TYPED_TEST_SUITE_P(Autostart, LoginItemContract, AutostartItem);

}  // namespace velmora::testing
