/*
 * Checks how a whole argument list, program name first, is classed as a launch, a help request or
 * misuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLineURLs.h"

namespace velmora {
namespace {

TEST(CommandLineRequestTest, OnlyURLsAndTheRestartArgumentLaunch) {
    using enum CommandLineRequest;
    struct Case {
        std::vector<std::string> arguments;
        CommandLineRequest request;
    };
    // The rows also fix precedence and form: --help wins even after the unknown --bogus, while
    // -help with one dash is misuse. A file URL launches, but a bare path does not, and an empty
    // argument counts as misuse too.
    const std::vector<Case> cases{
        {{"velmora"}, Launch},
        {{"velmora", "velmora://settings"}, Launch},
        {{"velmora", "restarts=1800000000:1800000060"}, Launch},
        {{"velmora", "restarts=1800000000", "velmora://settings", "file:///tmp/a.icc"}, Launch},
        {{"velmora", "--help"}, Help},
        {{"velmora", "-h"}, Help},
        {{"velmora", "velmora://settings", "--bogus", "--help"}, Help},
        {{"velmora", "--version"}, Misuse},
        {{"velmora", "settings"}, Misuse},
        {{"velmora", "/home/ada/office.icc"}, Misuse},
        {{"velmora", ""}, Misuse},
        {{"velmora", "-help"}, Misuse},
        // The toolkit's own options are not taken: a restart would drop them.
        {{"velmora", "-platform", "offscreen"}, Misuse},
        {{"velmora", "velmora://settings", "-display", ":1"}, Misuse},
    };
    for (const auto& c : cases) {
        // A failed expectation does not end the loop, so the printed arguments tell which rows
        // failed.
        EXPECT_EQ(commandLineRequest(c.arguments), c.request)
            << ::testing::PrintToString(c.arguments);
    }
}

}  // namespace
}  // namespace velmora
