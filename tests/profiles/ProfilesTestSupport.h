#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ColorSyncProfile.h"
#include "platform/sim/IccProfileBuilder.h"
#include "profiles/DeviceProfile.h"
#include "profiles/SettingKeys.h"
#include "support/VelmoraTest.h"

namespace velmora::testing {

// A log line as the tests compare them: "<level>: <text>". AppLogger writes the message, one
// space and the context, so a line without a context ends in one space.
inline std::string logLine(platform::LogLevel level, std::string_view message) {
    static constexpr const char* names[] = {"fault", "error", "info", "debug"};
    return std::string(names[static_cast<int>(level)]) + ": " + std::string(message) + " ";
}
inline std::string fault(std::string_view m) {
    return logLine(platform::LogLevel::Fault, m);
}
inline std::string error(std::string_view m) {
    return logLine(platform::LogLevel::Error, m);
}
inline std::string info(std::string_view m) {
    return logLine(platform::LogLevel::Info, m);
}
inline std::string debug(std::string_view m) {
    return logLine(platform::LogLevel::Debug, m);
}

// The black-gamma line of a display, with its line break.
inline std::string blackGamma(platform::DisplayID display) {
    return error("Zero (BLACK) gamma tables didn't work for display " + std::to_string(display) +
                 "!\nTrying to reset ColorSync settings...");
}

// The fixture of the profile tests: real ICC files written into the test's folder, and the log as
// comparable lines.
class ProfilesTest : public VelmoraTest {
protected:
    using Builder = sim::IccProfileBuilder;

    // Every captured line, or those above debug level.
    std::vector<std::string> lines(bool withDebug = true) const {
        std::vector<std::string> out;
        for (const auto& entry : logEntries()) {
            if (!withDebug && entry.level == platform::LogLevel::Debug) continue;
            out.push_back(logLine(entry.level, entry.text.substr(0, entry.text.size() - 1)));
        }
        return out;
    }
    std::vector<std::string> linesAboveDebug() const { return lines(false); }

    platform::Url writeProfile(const std::string& fileName, const Builder& builder) const {
        return platform::Url::fileURL(builder.writeTo(tempDir() / fileName));
    }
    platform::Url rgbProfile(const std::string& fileName, const std::string& description,
                             double gamma = 2.2) const {
        return writeProfile(fileName, Builder().description(description).gamma(gamma));
    }
    platform::Url writeText(const std::string& fileName, const std::string& text) const {
        auto path = tempDir() / fileName;
        std::ofstream(path) << text;
        return platform::Url::fileURL(path);
    }

    // The MD5 text of a profile file, computed without the code under test.
    static std::string md5Of(const platform::Url& url) {
        auto profile = platform::ColorSyncProfile::createWithURL(url);
        EXPECT_TRUE(profile) << url.path();
        if (!profile) return {};
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        for (auto byte : profile->md5()) {
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
        return text;
    }
    // What ColorSync says when it cannot open the file.
    static std::string openError(const platform::Url& url) {
        auto opened = platform::ColorSyncProfile::openURL(url);
        EXPECT_FALSE(opened);
        return opened ? std::string() : opened.error().message;
    }

    // A record made by hand, for a profile file and a display.
    DeviceProfile record(const platform::Url& url, platform::DisplayID display,
                         bool active = false) const {
        auto profile = deviceProfileFromFile(url, uuidFor(display), active);
        EXPECT_TRUE(profile) << url.path();
        return profile ? *profile : DeviceProfile{};
    }

    void store(const std::vector<DeviceProfile>& profiles) { profileKey().set(profiles); }
    std::vector<DeviceProfile> stored() const { return profileKey().get(); }

    // The stored list in short: "<name>@<display>" with "*" after active records, where the
    // display is the last byte of the device UUID (uuidFor puts the display id there).
    std::vector<std::string> storedSummary() const {
        std::vector<std::string> out;
        for (const auto& p : stored()) {
            out.push_back(p.name + "@" + std::to_string(p.device.bytes()[15]) +
                          (p.active ? "*" : ""));
        }
        return out;
    }

    platform::Screen screen(platform::DisplayID display) const {
        for (auto& s : platform::Platform::current().screens.screens()) {
            auto number = s.deviceDescription.at(platform::NSScreenNumber).asInteger();
            if (number && *number == display) return s;
        }
        ADD_FAILURE() << "no screen for display " << display;
        return {};
    }

    // How many times the "profile" setting was written since the call.
    std::shared_ptr<int> countProfileWrites() {
        auto count = std::make_shared<int>(0);
        writeObservers_.push_back(
            defaults().observe("profile", [count](auto&, auto&) { ++*count; }));
        return count;
    }

private:
    std::vector<platform::Cancellable> writeObservers_;
};

}  // namespace velmora::testing
