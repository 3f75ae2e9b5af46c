#include <gtest/gtest.h>

#include <string>

#include "platform/linux/XConnection.h"

namespace velmora {
namespace {

using linuxdesktop::localDisplaySocket;

TEST(XConnection, KnowsTheSocketOfALocalDisplay) {
    const std::pair<const char*, const char*> cases[] = {
        {":0", "/tmp/.X11-unix/X0"},
        {":12.1", "/tmp/.X11-unix/X12"},
        {"unix:3", "/tmp/.X11-unix/X3"},
        // Over the network there is no socket to watch for.
        {"host:0", ""},
        {"localhost:10.0", ""},
        {":", ""},
        {":x", ""},
        {"", ""},
    };
    for (const auto& [display, socket] : cases) {
        EXPECT_EQ(localDisplaySocket(display), socket) << display;
    }
}

}  // namespace
}  // namespace velmora
