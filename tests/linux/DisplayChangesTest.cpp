/*
 * Feeds pairs of output lists, before and after a change, to reconfigurations() and compares the
 * display callbacks it returns with the expected list. Small builders make a lit, a switched-off
 * and an unplugged output, and with() alters one field of a copy, so a case differs from its
 * neighbour only in what it is about. The table at the end drives a single parameterized test, in
 * which the order of the calls counts as much as their flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/DisplayChanges.h"
#include "platform/linux/DisplayIdentity.h"

namespace velmora {
namespace {

using namespace platform;
using linuxdesktop::OutputState;
using linuxdesktop::Reconfiguration;
using linuxdesktop::reconfigurations;

// The uuid comes from the id, so an output keeps its monitor between before and after unless a
// case replaces the uuid. The position stays at its default for every id, so only a case that sets
// x shows a move.
OutputState shown(DisplayID id, bool primary = false) {
    OutputState state;
    state.id = id;
    state.connected = state.driven = state.shownSinceConnected = true;
    state.mode = 0x50;
    state.width = 1920;
    state.height = 1080;
    state.primary = primary;
    state.uuid = linuxdesktop::nameBasedUuid("output:" + std::to_string(id));
    return state;
}

// Differs from unplugged() in that connected and shownSinceConnected stay true, and so do the mode
// and size. That history is what makes lighting it again a plain enable rather than an add.
OutputState switchedOff(DisplayID id) {
    auto state = shown(id);
    state.driven = false;
    return state;
}

OutputState unplugged(DisplayID id) {
    OutputState state;
    state.id = id;
    return state;
}

// Takes the state by value: the change works on a copy, and a shared constant such as
// pluggedButDark could be passed without being altered.
template <class Change>
OutputState with(OutputState state, Change change) {
    change(state);
    return state;
}

constexpr std::uint32_t begin = kCGDisplayBeginConfigurationFlag;

// One row of the table: `what` also becomes the test's name, so it must still be unique once its
// punctuation and spaces are replaced.
struct Case {
    const char* what;
    std::vector<OutputState> before, after;
    std::vector<Reconfiguration> calls;
};

class DisplayChanges : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayChanges, GiveTheCallbacksCoreGraphicsWouldSend) {
    // Vectors compare element by element, so a right set of calls in another order fails too.
    EXPECT_EQ(reconfigurations(GetParam().before, GetParam().after), GetParam().calls);
}

// Connected, but neither driven nor shown since it was connected. Lighting it must therefore give
// add and enabled, where switchedOff(2) gives enabled alone.
const OutputState pluggedButDark = with(unplugged(2), [](auto& s) { s.connected = true; });

// In each case with a change, a display gets its begin call before the call that says what
// happened. In "new main" only display 2 is named, though display 1 loses the role; in "several at
// once" display 5 is unchanged and gets no call, and the second round keeps the order 6, 2, 3, 4,
// 1 of the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayChanges,
    ::testing::Values(
        Case{"nothing", {shown(1, true)}, {shown(1, true)}, {}},
        Case{"plug",
             {shown(1), unplugged(2)},
             {shown(1), shown(2)},
             {{2, begin}, {2, kCGDisplayAddFlag | kCGDisplayEnabledFlag}}},
        Case{"new output",
             {shown(1)},
             {shown(1), shown(2)},
             {{2, begin}, {2, kCGDisplayAddFlag | kCGDisplayEnabledFlag}}},
        // A monitor the server connected but nobody has driven yet is plugged in when it lights.
        Case{"first light",
             {shown(1), pluggedButDark},
             {shown(1), shown(2)},
             {{2, begin}, {2, kCGDisplayAddFlag | kCGDisplayEnabledFlag}}},
        Case{"unplug",
             {shown(1), shown(2)},
             {shown(1), unplugged(2)},
             {{2, begin}, {2, kCGDisplayRemoveFlag}}},
        Case{"output gone",
             {shown(1), shown(2)},
             {shown(1)},
             {{2, begin}, {2, kCGDisplayRemoveFlag}}},
        Case{"switched off",
             {shown(1), shown(2)},
             {shown(1), switchedOff(2)},
             {{2, begin}, {2, kCGDisplayDisabledFlag}}},
        Case{"switched on again",
             {shown(1), switchedOff(2)},
             {shown(1), shown(2)},
             {{2, begin}, {2, kCGDisplayEnabledFlag}}},
        Case{"resolution",
             {shown(1)},
             {with(shown(1), [](auto& s) { s.width = 1280; })},
             {{1, begin}, {1, kCGDisplaySetModeFlag}}},
        Case{"mode",
             {shown(1)},
             {with(shown(1), [](auto& s) { s.mode = 0x51; })},
             {{1, begin}, {1, kCGDisplaySetModeFlag}}},
        Case{"moved",
             {shown(1)},
             {with(shown(1), [](auto& s) { s.x = 1920; })},
             {{1, begin}, {1, kCGDisplayMovedFlag}}},
        Case{"new main",
             {shown(1, true), shown(2)},
             {shown(1), shown(2, true)},
             {{2, begin}, {2, kCGDisplaySetMainFlag}}},
        Case{"another monitor on the port",
             {shown(1)},
             {with(shown(1), [](auto& s) { s.uuid = linuxdesktop::nameBasedUuid("other"); })},
             {{1, begin}, {1, kCGDisplayAddFlag | kCGDisplayRemoveFlag}}},
        // Begin-configuration for all first; then added, removed, enabled, disabled, mode.
        Case{"several at once",
             {shown(1), shown(2), switchedOff(3), shown(4), shown(5), unplugged(6)},
             {with(shown(1), [](auto& s) { s.height = 720; }), unplugged(2), shown(3),
              switchedOff(4), shown(5), shown(6)},
             {{6, begin},
              {2, begin},
              {3, begin},
              {4, begin},
              {1, begin},
              {6, kCGDisplayAddFlag | kCGDisplayEnabledFlag},
              {2, kCGDisplayRemoveFlag},
              {3, kCGDisplayEnabledFlag},
              {4, kCGDisplayDisabledFlag},
              {1, kCGDisplaySetModeFlag}}}),
    [](const ::testing::TestParamInfo<Case>& testCase) {
        // GoogleTest accepts only letters, digits and underscores in a parameterized test's name:
        // "new output" becomes "new_output". The cast to unsigned char matters because isalnum is
        // undefined for negative values.
        std::string name = testCase.param.what;
        for (auto& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
}  // namespace velmora
