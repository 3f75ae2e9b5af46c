/*
 * Checks how LinuxBackend chooses a display service from environment variables, and that
 * LinuxPlatform joins that backend to the host's services. The fixture starts a private Xvfb and
 * colord; the tests then take variables away or change them and compare the exact descriptions. A
 * refusal is tried through both probe() and startBackend(), since neither may accept what the
 * other turns down.
 */
#include <gtest/gtest.h>

#include "linux/LinuxDesktopTest.h"
#include "platform/HostServices.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimServices.h"

namespace velmora::testing {
namespace {

using linuxdesktop::LinuxBackend;

// Xvfb is enough here, as one output will do and nothing is plugged in; logind is left out because
// no test here uses it.
class Probe : public LinuxDesktopTest {
protected:
    DesktopStack::Options stackOptions() const override {
        return {DesktopStack::XServer::Xvfb, true, false};
    }
    // An empty value removes the variable instead of setting it to "", the same convention as
    // startBackend(), so one set of changes serves both.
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
    // rfind with position 0 matches only at the start. The text stops after "RandR 1." because the
    // minor version depends on the X server installed.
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
    // Nothing serves display :4711, so that case reaches the failed connection, while the first
    // one stops at the missing variable.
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

// The program's real path: the desktop's display world on the host's services and centres.
TEST_F(Probe, ALinuxPlatformIsTheDesktopsDisplaysOnTheHostsServices) {
    platform::MemoryUserDefaults defaults;
    sim::SimWorkspace workspace;
    sim::SimLoginItem loginItem;
    sim::SimRunningApplications running;
    sim::SimHardware hardware;
    platform::ProcessInfo process{{"velmora"}, stack().environment(), 1};
    // The host takes the test's loop and log, simulated services for the rest, and paths under the
    // temporary home. The simulated objects are declared before it, so they are destroyed after
    // it.
    platform::HostServices host({loop(), log(), defaults, workspace, loginItem, running, hardware,
                                 platform::Bundle::outsideBundle(), process,
                                 platform::Paths::under(home())});
    sim::SimApplication application(loop(), host.defaultCenter());

    auto created = linuxdesktop::LinuxPlatform::create(host, application);
    ASSERT_TRUE(created) << created.error().message;
    auto desktop = std::move(*created);
    auto& p = desktop->platform();
    // Addresses are compared, not contents: the displays and ColorSync must be the backend's own
    // objects, and the distributed centre and the application the very ones of the host.
    EXPECT_EQ(&p.displays, &desktop->backend().displays());
    EXPECT_EQ(&p.colorSync, &desktop->backend().colorSync());
    EXPECT_EQ(&p.distributedCenter, &host.distributedCenter());
    EXPECT_EQ(&p.application, static_cast<platform::Application*>(&application));
    EXPECT_FALSE(p.screens.screens().empty());
    EXPECT_EQ(desktop->description().rfind("X11 display " + stack().display(), 0), 0u);
    // The first desktop goes before the second create(), so its connections are closed by the time
    // the environment changes.
    desktop.reset();

    // Taking DISPLAY out of the host's process information, not the test's own environment, shows
    // that create() reads it from there.
    host.given().processInfo.environment.erase("DISPLAY");
    auto refused = linuxdesktop::LinuxPlatform::create(host, application);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "no X display ($DISPLAY is not set)");
}

}  // namespace
}  // namespace velmora::testing
