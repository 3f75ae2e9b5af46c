#pragma once

// What every list of running applications promises, as one typed suite. The suite derives from
// the implementation's own fixture, which gives:
//
//   platform::RunningApplications& running();
//   std::string bundleIdentifier();  // the program whose instances the test starts
//   int ownProcessIdentifier();      // this process, as the implementation knows it
//   // Another running instance of the program; its process id, none when it could not start.
//   std::optional<int> startOtherInstance();
//
// and instantiates the suite with INSTANTIATE_TYPED_TEST_SUITE_P(Name,
// RunningApplicationsContract, Fixture).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunningApplications.h"

namespace velmora::testing {

template <typename World>
class RunningApplicationsContract : public World {
protected:
    std::vector<int> pids(const std::string& bundleIdentifier) {
        std::vector<int> list;
        for (const auto& instance :
             this->running().runningApplicationsWithBundleIdentifier(bundleIdentifier)) {
            list.push_back(instance->processIdentifier());
        }
        return list;
    }
    static bool contains(const std::vector<int>& list, int pid) {
        return std::find(list.begin(), list.end(), pid) != list.end();
    }
};

TYPED_TEST_SUITE_P(RunningApplicationsContract);

TYPED_TEST_P(RunningApplicationsContract, AProgramThatIsNotRunningHasNoInstances) {
    EXPECT_TRUE(this->pids(this->bundleIdentifier()).empty());
    ASSERT_TRUE(this->startOtherInstance());
    EXPECT_TRUE(this->pids("com.example.NotRunning").empty());
}

TYPED_TEST_P(RunningApplicationsContract, TakingOverEndsTheOtherInstanceAndOnlyIt) {
    auto other = this->startOtherInstance();
    ASSERT_TRUE(other);
    auto before = this->running().runningApplicationsWithBundleIdentifier(this->bundleIdentifier());
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before.front()->processIdentifier(), *other);

    auto takeover =
        this->running().takeOverAsInstance(this->bundleIdentifier(), this->ownProcessIdentifier());
    EXPECT_EQ(takeover.ended, std::vector<int>{*other});
    EXPECT_EQ(takeover.problem, "");
    EXPECT_FALSE(this->contains(this->pids(this->bundleIdentifier()), *other));

    auto again =
        this->running().takeOverAsInstance(this->bundleIdentifier(), this->ownProcessIdentifier());
    EXPECT_TRUE(again.ended.empty()) << "nothing is left to end";
    EXPECT_EQ(again.problem, "");
}

REGISTER_TYPED_TEST_SUITE_P(RunningApplicationsContract, AProgramThatIsNotRunningHasNoInstances,
                            TakingOverEndsTheOtherInstanceAndOnlyIt);

}  // namespace velmora::testing
