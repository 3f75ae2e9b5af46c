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
        std::string error;
        EXPECT_TRUE(item.registerService(&error)) << error;
        EXPECT_EQ(item.status(), LoginItemStatus::Enabled);
        EXPECT_TRUE(item.registerService(&error)) << "registering again: " << error;
        EXPECT_EQ(item.status(), LoginItemStatus::Enabled);
        EXPECT_TRUE(item.unregisterService(&error)) << error;
        EXPECT_EQ(item.status(), LoginItemStatus::NotRegistered);
    }
}

TYPED_TEST_P(LoginItemContract, AFailedRegisterSaysWhyAndChangesNothing) {
    auto& item = this->loginItem();
    ASSERT_TRUE(this->makeRegisterFail());
    std::string error;
    EXPECT_FALSE(item.registerService(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(item.status(), platform::LoginItemStatus::NotRegistered);
    EXPECT_FALSE(item.registerService(nullptr)) << "the error is optional";
}

REGISTER_TYPED_TEST_SUITE_P(LoginItemContract, RegisterEnablesUnregisterDisablesEachAsOftenAsAsked,
                            AFailedRegisterSaysWhyAndChangesNothing);

}  // namespace velmora::testing
