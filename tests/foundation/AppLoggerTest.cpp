/*
 * Checks what the logger writes at each level: the text, the category and the subsystem. Entries
 * are read back from the simulated log, and a type that counts its own rendering shows whether a
 * disabled level still formats its context.
 */
#include "foundation/AppLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using platform::LogEntry;
using platform::LogLevel;

// Counts how often it is rendered, to show when a log call formats its context.
struct RenderCounter {
    // A pointer, because the stream operator receives the counter as const and must still be able
    // to count.
    int* renders;
};
std::ostream& operator<<(std::ostream& out, const RenderCounter& counter) {
    ++*counter.renders;
    return out << "rendered";
}

class AppLoggerTest : public testing::VelmoraTest {};

TEST_F(AppLoggerTest, EachLevelWritesTheMessageAndOneSpaceToTheDefaultCategory) {
    AppLogger::fault("Disk gone");
    AppLogger::error("Cannot read");
    AppLogger::info("Applied");
    AppLogger::debug("Tick");

    const std::string subsystem = "com.brackwater.Logger";  // the test binary has no bundle id
    // The space separates message and context and is written even when there is no context, so
    // every expected text here ends in one.
    EXPECT_EQ(logEntries(), (std::vector<LogEntry>{
                                {subsystem, "default", LogLevel::Fault, "Disk gone "},
                                {subsystem, "default", LogLevel::Error, "Cannot read "},
                                {subsystem, "default", LogLevel::Info, "Applied "},
                                {subsystem, "default", LogLevel::Debug, "Tick "},
                            }));
}

TEST_F(AppLoggerTest, AContextIsRenderedAfterOneSpace) {
    AppLogger::info("Count", 3);
    AppLogger::info("Name", std::string("Studio Display"));
    AppLogger::info("Flag", true);
    AppLogger::info("Interval", 0.5);
    // An empty optional renders as nothing, which leaves only the separating space, while a filled
    // one renders as its value.
    AppLogger::info("Nothing", std::optional<int>());
    AppLogger::info("Something", std::optional<int>(7));

    EXPECT_EQ(logTexts(), (std::vector<std::string>{"Count 3", "Name Studio Display", "Flag true",
                                                    "Interval 0.5", "Nothing ", "Something 7"}));
}

TEST_F(AppLoggerTest, TheSubsystemIsTheBundleIdentifierReadOncePerProcess) {
    // Must be set before the first log call, since that call fixes the subsystem for the second
    // one too.
    sim().bundle().bundleIdentifier = "com.brackwater.Velmora";
    AppLogger::info("first");
    sim().bundle().bundleIdentifier = "com.example.Other";
    AppLogger::info("second");

    auto entries = logEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subsystem, "com.brackwater.Velmora");
    EXPECT_EQ(entries[1].subsystem, "com.brackwater.Velmora");
}

TEST_F(AppLoggerTest, ADisabledLevelFormatsNothing) {
    sim().log().setDebugEnabled(false);
    int renders = 0;

    // The context is passed but must not be rendered, so a costly one costs no formatting while
    // debug is off. traceCalls() writes at debug level and falls silent as well.
    AppLogger::debug("Hidden", RenderCounter{&renders});
    AppLogger::debug("Hidden too");
    AppLogger::traceCalls();
    EXPECT_EQ(renders, 0);
    EXPECT_TRUE(logEntries().empty());

    AppLogger::info("Shown", RenderCounter{&renders});
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(logTexts(), std::vector<std::string>{"Shown rendered"});
}

TEST_F(AppLoggerTest, TraceCallsWritesOneDebugEntryWithOneLineAFrame) {
    AppLogger::traceCalls();

    auto entries = logEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].subsystem, "com.brackwater.Logger");
    EXPECT_EQ(entries[0].category, "trace");
    EXPECT_EQ(entries[0].level, LogLevel::Debug);
    // Frames: at least traceCalls itself, this test and gtest's runner; none is empty.
    const std::string& text = entries[0].text;
    // Line breaks stand between frames and not after the last, so three frames give two breaks.
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    // A frame names the binary it belongs to, so this check depends on the test executable being
    // called foundation_tests.
    EXPECT_NE(text.find("foundation_tests"), std::string::npos) << text;
}

}  // namespace
}  // namespace velmora
