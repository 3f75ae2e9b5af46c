/*
 * Checks the error texts, the exec wrapper and the restart decision without starting a second
 * program. The errno tests run first against the system's strerror_r and then against a fake one,
 * whose static state has to be reset before each scenario. The decision is a table of command
 * lines, each judged at the same fixed time, so the 10 s limit can be tested to the half second. A
 * row expects either the exact new argument or the way the chain ends.
 */
#include "foundation/Util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/RestartPlan.h"

namespace velmora {
namespace {

// The expected texts and numbers are those of glibc on Linux with English messages; another C
// library may word them differently.
TEST(ErrnoDescription, GivesTheSystemsTextAndTheNumber) {
    EXPECT_EQ(errnoDescription(ENOENT), "No such file or directory (2)");
    EXPECT_EQ(errnoDescription(EACCES), "Permission denied (13)");
    EXPECT_EQ(errnoDescription(EILSEQ), "Invalid or incomplete multibyte or wide character (84)");
    EXPECT_EQ(errnoDescription(0), "Success (0)");
    // glibc's strerror_r answers EINVAL for a number it has no text for.
    EXPECT_EQ(errnoDescription(99999), "unknown error 99999");
    EXPECT_EQ(errnoDescription(-1), "unknown error -1");
}

// A strerror_r that wants `needed` bytes for its text and records the sizes it was offered.
struct FakeStrerror {
    static inline std::vector<std::size_t> sizes;
    // Gathers the answer over all calls since reset: one buffer with a leftover byte turns it
    // false for good.
    static inline bool buffersZeroed = true;
    static inline std::size_t needed = 0;
    static inline int failure = 0;  // returned instead of the text when not 0

    static int call(int errnoValue, char* buffer, std::size_t size) {
        // Recorded before any result is chosen, so failed attempts show up in the list too.
        sizes.push_back(size);
        for (std::size_t i = 0; i < size; ++i) buffersZeroed = buffersZeroed && buffer[i] == 0;
        // A set failure wins over the size check, so it is returned on the first call whatever the
        // buffer holds.
        if (failure) return failure;
        if (size < needed) return ERANGE;
        std::strcpy(buffer, ("text of " + std::to_string(errnoValue)).c_str());
        return 0;
    }
    static void reset(std::size_t neededBytes, int failureResult = 0) {
        sizes.clear();
        buffersZeroed = true;
        needed = neededBytes;
        failure = failureResult;
    }
};

TEST(ErrnoDescription, DoublesAFreshZeroedBufferWhileTheTextDoesNotFit) {
    FakeStrerror::reset(300);
    EXPECT_EQ(errnoDescription(7, FakeStrerror::call), "text of 7 (7)");
    // 64, 128 and 256 are below the 300 bytes wanted, so each gets ERANGE; 512 is the first that
    // fits.
    EXPECT_EQ(FakeStrerror::sizes, (std::vector<std::size_t>{64, 128, 256, 512}));
    EXPECT_TRUE(FakeStrerror::buffersZeroed);

    // More than any size tried: after 16384 the function gives up and reports ERANGE instead of
    // doubling again.
    FakeStrerror::reset(100000);
    EXPECT_EQ(errnoDescription(7, FakeStrerror::call), "fatal: strerror_r: ERANGE");
    EXPECT_EQ(FakeStrerror::sizes,
              (std::vector<std::size_t>{64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384}));
}

TEST(ErrnoDescription, OtherResultsOfStrerror) {
    // EINVAL means that the number has no text, while any other failure, here EIO (5), is reported
    // with its own number. Neither leads to a larger buffer, as the single size of 64 shows for
    // EIO.
    FakeStrerror::reset(0, EINVAL);
    EXPECT_EQ(errnoDescription(1234, FakeStrerror::call), "unknown error 1234");
    FakeStrerror::reset(0, EIO);
    EXPECT_EQ(errnoDescription(1234, FakeStrerror::call), "fatal: strerror_r: 5");
    EXPECT_EQ(FakeStrerror::sizes, std::vector<std::size_t>{64});
}

TEST(ExecProgram, ThrowsPOSIXErrorWithThePathAndErrno) {
    try {
        // The path must not exist: a successful execv would replace the test program itself, and
        // no later test would run.
        execProgram("/nonexistent/velmora", {"restarts=1"});
        FAIL() << "execProgram returned";
    } catch (const POSIXError& error) {
        EXPECT_EQ(error.code(), POSIXError::Code::execv);
        EXPECT_EQ(error.path(), "/nonexistent/velmora");
        EXPECT_EQ(error.errnoValue(), ENOENT);
        EXPECT_EQ(error.localizedDescription(),
                  "execv failed: No such file or directory (2): /nonexistent/velmora");
        EXPECT_STREQ(error.what(), error.localizedDescription().c_str());
    }
}

TEST(CStringArray, CopiesEachStringAndEndsWithNull) {
    std::vector<std::string> strings{"/usr/bin/velmora", "restarts=1.5", ""};
    CStringArray array(strings);
    strings[0][0] = 'X';  // the array holds copies

    ASSERT_EQ(array.size(), 3u);
    EXPECT_STREQ(array.data()[0], "/usr/bin/velmora");
    EXPECT_STREQ(array.data()[1], "restarts=1.5");
    EXPECT_STREQ(array.data()[2], "");
    // execv finds the end of the arguments by this null pointer. The empty string before it is an
    // argument of its own and must not be taken for the end.
    EXPECT_EQ(array.data()[3], nullptr);

    CStringArray moved(std::move(array));
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_EQ(array.size(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty
    // Even the moved-from array still offers a list that can be read, with the null pointer as its
    // first entry.
    EXPECT_EQ(array.data()[0], nullptr);
}

// The restart decision, at a fixed now. The restart chain's own test runs it for real.
struct RestartCase {
    // Becomes part of the test's name, so it may hold only letters and digits and must be unique
    // in the table.
    const char* what;
    // The whole command line including the program's name; an empty list is refused.
    std::vector<std::string> arguments;
    std::optional<std::string> restartArgument;                // none: the chain ends (status 1)
    RestartPlan::Outcome end = RestartPlan::Outcome::Refused;  // how, when it ends
};

class RestartPlanDecides : public ::testing::TestWithParam<RestartCase> {};

// The half second has an exact double, so the expected text ends in ".5" without rounding digits.
constexpr double now = 1'800'000'000.5;

TEST_P(RestartPlanDecides, TheNewCommandLineOrTheEndOfTheChain) {
    const auto& c = GetParam();
    RestartPlan plan("/opt/velmora/velmora", c.arguments);
    auto outcome = plan.decide(now);
    if (!c.restartArgument) {
        EXPECT_EQ(outcome, c.end);
        return;
    }
    ASSERT_EQ(outcome, RestartPlan::Outcome::Restart);
    EXPECT_EQ(plan.restartArgument(), *c.restartArgument);
    // The path given to the plan replaces the "velmora" of the old command line, and the restart
    // argument is the only one after it.
    EXPECT_STREQ(plan.argv()[0], "/opt/velmora/velmora");
    EXPECT_STREQ(plan.argv()[1], c.restartArgument->c_str());
    EXPECT_EQ(plan.argv()[2], nullptr);
}

// In FourRecent the times lie 5.25, 4.5, 1 and 0.5 s back, so all four count and the guard ends
// the chain. Old times, empty pieces and a tail after a second "=" do not count, but stay in the
// text: "1::2:" becomes "1::2::1800000000.5".
INSTANTIATE_TEST_SUITE_P(
    Cases, RestartPlanDecides,
    ::testing::Values(
        RestartCase{"StartedNormally", {"velmora"}, "restarts=1800000000.5"},
        RestartCase{"ThreeRecent",
                    {"velmora", "restarts=1799999995.25:1799999996:1799999999.5"},
                    "restarts=1799999995.25:1799999996:1799999999.5:1800000000.5"},
        RestartCase{"FourRecent",
                    {"velmora", "restarts=1799999995.25:1799999996:1799999999.5:1800000000"},
                    std::nullopt,
                    RestartPlan::Outcome::LoopGuard},
        // now - t < 10 counts: a time exactly 10 s back is old.
        RestartCase{"ThreeRecentOneExactlyTenSecondsBack",
                    {"velmora", "restarts=1799999990.5:1799999996:1799999997:1799999998"},
                    "restarts=1799999990.5:1799999996:1799999997:1799999998:1800000000.5"},
        RestartCase{"TenOld",
                    {"velmora", "restarts=1:2:3:4:5:6:7:8:9:1799999990"},
                    "restarts=1:2:3:4:5:6:7:8:9:1799999990:1800000000.5"},
        RestartCase{
            "EmptyPiecesAreDropped", {"velmora", "restarts=1::2:"}, "restarts=1::2::1800000000.5"},
        // The times are the piece between the first "=" and the next one.
        RestartCase{"SecondEqualsEndsTheTimes",
                    {"velmora", "restarts=1799999999:1799999999=x"},
                    "restarts=1799999999:1799999999=x:1800000000.5"},
        // URLs were handled at launch: the restart leaves them out.
        RestartCase{"StartedWithAURL", {"velmora", "velmora://settings"}, "restarts=1800000000.5"},
        RestartCase{"URLsAroundTheRestartArgument",
                    {"velmora", "velmora://settings", "restarts=1799999999", "file:///tmp/a.icc"},
                    "restarts=1799999999:1800000000.5"},
        RestartCase{"FourRecentAndAURL",
                    {"velmora", "restarts=1799999997:1799999998:1799999999:1800000000",
                     "velmora://settings"},
                    std::nullopt,
                    RestartPlan::Outcome::LoopGuard},
        RestartCase{"AnArgumentOfItsOwn", {"velmora", "--verbose"}, std::nullopt},
        RestartCase{"ARelativeReference", {"velmora", "settings"}, std::nullopt},
        RestartCase{"AURLAndAToolkitOption",
                    {"velmora", "-platform", "xcb", "velmora://settings"},
                    std::nullopt},
        RestartCase{"TwoRestartArguments", {"velmora", "restarts=1", "restarts=2"}, std::nullopt},
        RestartCase{"RestartsAndMore", {"velmora", "restarts=1", "--verbose"}, std::nullopt},
        RestartCase{"NoArgumentsAtAll", {}, std::nullopt},
        RestartCase{"EmptyTimes", {"velmora", "restarts="}, std::nullopt},
        RestartCase{"OnlyColons", {"velmora", "restarts=::"}, std::nullopt},
        RestartCase{"NotANumber", {"velmora", "restarts=1:soon"}, std::nullopt},
        RestartCase{"TrailingGarbage", {"velmora", "restarts=12abc"}, std::nullopt}),
    [](const auto& row) { return row.param.what; });

TEST(RestartPlan, WritesAWholeNowWithPointZero) {
    RestartPlan plan("/opt/velmora/velmora", {"velmora"});
    ASSERT_EQ(plan.decide(1'800'000'000.0), RestartPlan::Outcome::Restart);
    // The new time always has a fraction, while earlier whole times, as in the table above, keep
    // the text they came with.
    EXPECT_EQ(plan.restartArgument(), "restarts=1800000000.0");
    // Deciding again overwrites the time in place.
    ASSERT_EQ(plan.decide(5.125), RestartPlan::Outcome::Restart);
    // The new text is much shorter than the one before, so this also shows that no digit of the
    // old time is left behind it and that the first decision's time is not kept as an earlier
    // restart.
    EXPECT_EQ(plan.restartArgument(), "restarts=5.125");
}

}  // namespace
}  // namespace velmora
