#include <fstream>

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

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, LoginItemContract, SimItem);
INSTANTIATE_TYPED_TEST_SUITE_P(Autostart, LoginItemContract, AutostartItem);

}  // namespace velmora::testing
