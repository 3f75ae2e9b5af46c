#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux/DesktopStack.h"
#include "platform/ColorSyncProfile.h"
#include "platform/MemoryLog.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/ColordRegistry.h"
#include "platform/linux/LinuxBackend.h"
#include "platform/linux/XConnection.h"
#include "platform/sim/VirtualMainLoop.h"
#include "support/VelmoraTest.h"

namespace velmora::testing {

// A test of the Linux backend against real servers: a DesktopStack of its own (the test is
// skipped, with the reason, when a server cannot start here), a virtual main loop that also
// watches the backend's sockets, a log, the three notification centres with every notification
// recorded, and the backend, made on demand from the stack's environment.
class LinuxDesktopTest : public ::testing::Test {
protected:
    LinuxDesktopTest();
    ~LinuxDesktopTest() override;
    void SetUp() override;
    void TearDown() override;
    virtual DesktopStack::Options stackOptions() const { return {}; }

    DesktopStack& stack() { return *stack_; }
    sim::VirtualMainLoop& loop() { return loop_; }
    platform::MemoryLog& log() { return log_; }
    const std::filesystem::path& home() const { return home_.path(); }

    // Makes the backend from the stack's environment with `changes` (an empty value removes the
    // key); none when it cannot start.
    linuxdesktop::LinuxBackend* startBackend(std::map<std::string, std::string> changes = {},
                                             std::string* error = nullptr);
    linuxdesktop::LinuxBackend& backend() { return *backend_; }
    linuxdesktop::ColordRegistry& registry() { return backend_->colordRegistry(); }
    void stopBackend() { backend_.reset(); }

    // Runs the loop, moving its clock with real time, until `done` holds or `seconds` passed.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 10.0);
    void pumpFor(double seconds) {
        pumpUntil([] { return false; }, seconds);
    }

    // --- What the backend sent
    struct Posted {
        std::string centre;  // "default", "workspace", "distributed"
        platform::Notification notification;
    };
    platform::NotificationCenter& defaultCenter() { return defaultCenter_; }
    platform::NotificationCenter& distributedCenter() { return distributedCenter_; }
    const std::vector<Posted>& posted() const { return posted_; }
    int postedCount(const std::string& name) const;
    void clearPosted() { posted_.clear(); }
    struct Call {
        platform::DisplayID display;
        std::uint32_t flags;
        friend bool operator==(const Call&, const Call&) = default;
    };
    const std::vector<Call>& reconfigurations() const { return calls_; }
    void clearReconfigurations() { calls_.clear(); }
    // The log lines with this text.
    int logged(const std::string& text) const;

    // --- The X server, seen from outside the backend
    std::unique_ptr<linuxdesktop::XConnection> xConnection();
    std::optional<platform::DisplayID> outputNamed(const std::string& name);
    bool setEdid(const std::string& output, const std::vector<std::uint8_t>& edid);
    // Connects an output of the Xorg dummy server (DUMMY1...) in that mode, right of DUMMY0.
    bool plug(const std::string& output, const char* mode = "1280x1024");
    std::vector<std::uint8_t> outputProperty(platform::DisplayID output, const std::string& name);
    std::vector<std::uint8_t> rootProperty(const std::string& name);
    // The CRTC ramps of the output, as 16-bit values scaled to 0...1.
    std::optional<platform::GammaRamps> crtcGamma(platform::DisplayID output);
    bool setCrtcGamma(platform::DisplayID output, const platform::GammaRamps& ramps);
    // The ramps of `profile`'s vcgt as colord's own tool reads them (`cd-fix-profile FILE
    // extract-vcgt SIZE`); none when the tool is missing or says nothing.
    std::optional<platform::GammaRamps> extractVcgt(const std::filesystem::path& profile,
                                                    std::size_t size = 256);
    // The backend's own read of a display's tables through CGGetDisplayTransferByTable.
    std::optional<platform::GammaRamps> transferTables(platform::DisplayID display);

    // --- colord, seen from outside the backend
    std::vector<std::string> colordDeviceProfiles(const std::string& device);
    // A string property of a profile ("Filename", "ProfileId").
    std::optional<std::string> colordProfileProperty(const std::string& profile, const char* name);
    std::optional<std::string> colordProfileFilename(const std::string& profile) {
        return colordProfileProperty(profile, "Filename");
    }
    std::optional<std::string> colordFindProfile(const std::string& file);
    // As a colour daemon or a compositor makes them (scope normal: they live as long as colord).
    std::optional<std::string> colordCreateDevice(
        const std::string& id, const std::map<std::string, std::string>& properties);
    std::optional<std::string> colordCreateProfile(const std::string& id, const std::string& file);

    // --- Small helpers
    static std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
    // The profiles argument of setCustomProfiles for one file.
    static platform::Dictionary defaultProfile(const std::filesystem::path& file);
    static void expectRampsNear(const platform::GammaRamps& actual,
                                const platform::GammaRamps& expected, float tolerance);
    // The display's id, from the screen's device description.
    static platform::DisplayID displayIdOf(const platform::Screen& screen);

    static constexpr const char* gamma5000K = "/usr/share/color/icc/colord/Gamma5000K.icc";
    static constexpr const char* bluish = "/usr/share/color/icc/colord/Bluish.icc";

private:
    TemporaryFolder home_;
    sim::VirtualMainLoop loop_;
    platform::MemoryLog log_;
    platform::NotificationCenter defaultCenter_, workspaceCenter_, distributedCenter_;
    std::vector<platform::Cancellable> subscriptions_;
    std::vector<Posted> posted_;
    std::vector<Call> calls_;
    std::unique_ptr<DesktopStack> stack_;
    std::unique_ptr<linuxdesktop::LinuxBackend> backend_;
};

}  // namespace velmora::testing
