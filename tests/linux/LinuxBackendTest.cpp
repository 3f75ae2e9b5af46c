#include <gtest/gtest.h>

#include "linux/LinuxDesktopTest.h"

namespace velmora::testing {
namespace {

using linuxdesktop::LinuxBackend;

class Probe : public LinuxDesktopTest {
protected:
    DesktopStack::Options stackOptions() const override {
        return {DesktopStack::XServer::Xvfb, true, false};
    }
    std::map<std::string, std::string> environmentWith(
        const std::map<std::string, std::string>& changes) {
        auto environment = stack().environment();
        for (const auto& [key, value] : changes) {
            if (value.empty()) {
                environment.erase(key);
            } else {
                environment[key] = value;
            }
        }
        return environment;
    }
};

TEST_F(Probe, FindsAnXServerWithRandr) {
    auto probe = LinuxBackend::probe(stack().environment());
    EXPECT_EQ(probe.session, LinuxBackend::Session::X11);
    EXPECT_EQ(probe.description.rfind("X11 display " + stack().display() + " (RandR 1.", 0), 0u)
        << probe.description;

    ASSERT_TRUE(startBackend());
    EXPECT_EQ(backend().description(),
              "X11 display " + stack().display() + ", colord on " + stack().busAddress());
    EXPECT_EQ(backend().screens().screens().size(), 1u) << "Xvfb has one output";
}

TEST_F(Probe, SaysWhyThereIsNoDisplayService) {
    struct Case {
        std::map<std::string, std::string> changes;
        std::string description;
    };
    const Case cases[] = {
        {{{"DISPLAY", ""}}, "no X display ($DISPLAY is not set)"},
        {{{"DISPLAY", ":4711"}}, "no X display with RandR at :4711 (cannot connect)"},
        // colord runs here, but no compositor gave it a display device.
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}},
         "Wayland session without colord display devices (none)"},
    };
    for (const auto& c : cases) {
        auto probe = LinuxBackend::probe(environmentWith(c.changes));
        EXPECT_FALSE(probe.session) << c.description;
        EXPECT_EQ(probe.description, c.description);
        std::string error;
        EXPECT_FALSE(startBackend(c.changes, &error)) << c.description;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace velmora::testing
