#pragma once

// What every login item promises, as one typed suite. The suite derives from the item's own
// fixture, which gives:
//
//   // The item under test, not registered at the start of each test.
//   platform::LoginItemService& loginItem();
//   // Makes every later register fail, as a refusing system would.
//   bool makeRegisterFail();
//
// and instantiates the suite with INSTANTIATE_TYPED_TEST_SUITE_P(Name, LoginItemContract,
// Fixture).

#include <gtest/gtest.h>

#include <string>

#include "platform/LoginItem.h"

namespace velmora::testing {

template <typename Item>
class LoginItemContract : public Item {};

TYPED_TEST_SUITE_P(LoginItemContract);

TYPED_TEST_P(LoginItemContract, RegisterEnablesUnregisterDisablesEachAsOftenAsAsked) {
    using platform::LoginItemStatus;
    auto& item = this->loginItem();
    EXPECT_EQ(item.status(), LoginItemStatus::NotRegistered);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto registered = item.registerService();
        EXPECT_TRUE(registered) << registered.error().message;
        EXPECT_EQ(item.status(), LoginItemStatus::Enabled);
        auto again = item.registerService();
        EXPECT_TRUE(again) << "registering again: " << again.error().message;
        EXPECT_EQ(item.status(), LoginItemStatus::Enabled);
        auto unregistered = item.unregisterService();
        EXPECT_TRUE(unregistered) << unregistered.error().message;
        EXPECT_EQ(item.status(), LoginItemStatus::NotRegistered);
    }
}

TYPED_TEST_P(LoginItemContract, AFailedRegisterSaysWhyAndChangesNothing) {
    auto& item = this->loginItem();
    ASSERT_TRUE(this->makeRegisterFail());
    auto registered = item.registerService();
    ASSERT_FALSE(registered);
    EXPECT_FALSE(registered.error().message.empty());
    EXPECT_EQ(item.status(), platform::LoginItemStatus::NotRegistered);
}

REGISTER_TYPED_TEST_SUITE_P(LoginItemContract, RegisterEnablesUnregisterDisablesEachAsOftenAsAsked,
                            AFailedRegisterSaysWhyAndChangesNothing);

}  // namespace velmora::testing
