#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/Cancellable.h"
#include "profiles/ProfilesTestSupport.h"

namespace velmora::testing {

// The profile tests' fixture, with the virtual times at which the "profile" list was written: every
// apply writes it once, so these are the times of the applies (and of the launch's prune).
class AppTest : public ProfilesTest {
protected:
    AppTest() {
        writes_ = defaults().observe("profile", [this](const auto&, const auto&) {
            writeTimes_.push_back(std::llround(loop().elapsed() * 1000));
        });
    }

    // In milliseconds since the test began, so that times compare exactly.
    const std::vector<std::int64_t>& profileWriteTimes() const { return writeTimes_; }
    void forgetProfileWrites() { writeTimes_.clear(); }
    // The test's own write is not one of the program's.
    void store(const std::vector<DeviceProfile>& profiles) {
        ProfilesTest::store(profiles);
        forgetProfileWrites();
    }

    // from, from + step, ... up to and including to, in milliseconds.
    static std::vector<std::int64_t> every(std::int64_t step, std::int64_t from, std::int64_t to) {
        std::vector<std::int64_t> times;
        for (auto t = from; t <= to; t += step) times.push_back(t);
        return times;
    }
    static std::vector<std::int64_t> joined(std::vector<std::int64_t> a,
                                            const std::vector<std::int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

private:
    std::vector<std::int64_t> writeTimes_;
    platform::Cancellable writes_;
};

}  // namespace velmora::testing
