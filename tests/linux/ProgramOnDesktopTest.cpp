// The real velmora program as a user meets it: under openbox, with trayer as the tray host, on the
// simulated display world (on Xvfb) and on the real X11 backend (Xorg with the dummy driver, colord
// and logind on a private system bus). Driven from outside with xdotool and the keyboard, and seen
// from outside: window names, the active window, screenshots of the tray menu, /proc.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "linux/LinuxDesktopTest.h"
#include "linux/ProgramRun.h"
#include "platform/linux/system/JournalLog.h"
#include "platform/sim/IccProfileBuilder.h"
#include "support/BoundedWait.h"
#include "support/ChildProcess.h"
#include "support/XServer.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

enum class World { Simulated, X11 };

std::string worldName(const ::testing::TestParamInfo<World>& info) {
    return info.param == World::Simulated ? "SimulatedWorld" : "X11Backend";
}

// A window's pixels, 8-bit RGB, row after row.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    int at(int x, int y) const {
        auto i = 3 * (static_cast<std::size_t>(y) * width + x);
        return rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2];
    }
};

bool near(int a, int b) {
    auto channel = [](int c, int shift) {
        return (c >> shift) & 0xff;
    };
    for (int shift : {0, 8, 16}) {
        if (std::abs(channel(a, shift) - channel(b, shift)) > 40) return false;
    }
    return true;
}

// The rows where `picture` differs from `before` (the menu with no item highlighted) in most
// columns: the one highlighted item, as [first, last].
std::optional<std::pair<int, int>> highlightedRows(const Picture& before, const Picture& picture) {
    std::optional<std::pair<int, int>> rows;
    for (int y = 0; y < picture.height; ++y) {
        int changed = 0;
        for (int x = 0; x < picture.width; ++x) changed += before.at(x, y) != picture.at(x, y);
        if (changed * 2 < picture.width) continue;
        if (!rows) rows = std::pair{y, y};
        if (y == rows->second + 1 || y == rows->first) rows->second = y;
    }
    return rows;
}

// How many columns of those rows hold at least three pixels of ink (unlike the row's background):
// a glyph, not an underline.
int inkColumns(const Picture& picture, std::pair<int, int> rows) {
    const int background = picture.at(picture.width / 2, rows.first);
    int columns = 0;
    for (int x = 0; x < picture.width; ++x) {
        int ink = 0;
        for (int y = rows.first; y <= rows.second; ++y) ink += !near(picture.at(x, y), background);
        columns += ink >= 3;
    }
    return columns;
}

class ProgramOnDesktop : public LinuxDesktopTest, public ::testing::WithParamInterface<World> {
protected:
    DesktopStack::Options stackOptions() const override {
        DesktopStack::Options options;
        options.windowManager = true;
        options.trayHost = true;
        if (GetParam() == World::Simulated) {
            options.x = DesktopStack::XServer::Xvfb;
            options.colord = false;
            options.logind = false;
        }
        return options;
    }

    void SetUp() override {
        LinuxDesktopTest::SetUp();
        if (IsSkipped()) return;
        if (fs::exists(platform::JournalLog::defaultSocketPath)) {
            GTEST_SKIP() << "a journal runs here: the program logs to it, not to standard error";
        }
        built_ = buildFolder() / "src" / "velmora";
        if (::access(built_.c_str(), X_OK) != 0) GTEST_SKIP() << "velmora is not built";
        if (!findProgram("import")) GTEST_SKIP() << "needs ImageMagick's import";
        user_ = std::make_unique<ProgramHome>(home() / "user");
        program_ = *user_->program(built_);
    }

    void TearDown() override {
        for (auto& run : runs_) run->stop();
        if (HasFailure() || std::getenv("VELMORA_SHOW_LOG")) {
            for (auto& run : runs_) std::cerr << "velmora's log:\n" << run->transcript();
        }
        runs_.clear();
        LinuxDesktopTest::TearDown();
    }

    Environment environment() {
        auto environment = user_->environment(stack());
        if (GetParam() == World::Simulated) environment["VELMORA_BACKEND"] = "simulated";
        return environment;
    }

    // The display whose section comes first in the tray menu.
    platform::Uuid firstDisplay() const {
        return GetParam() == World::Simulated
                   ? *platform::Uuid::parse("5A1E7C00-4B21-4D8E-9F30-0000000003E9")
                   : expectedDisplayUuid("DUMMY0");
    }

    // A profile of that name stored for the first display, not applied.
    void storeProfile(const std::string& name) {
        auto file = sim::IccProfileBuilder().description(name).writeTo(
            home() / (std::to_string(++profiles_) + ".icc"));
        ASSERT_TRUE(user_->import(file, firstDisplay(), false));
    }

    // Starts a copy of the program (which ends the one running) on the world asked for.
    ProgramRun& start(std::vector<std::string> arguments = {}) {
        runs_.push_back(std::make_unique<ProgramRun>(program_, environment(), arguments));
        auto& run = *runs_.back();
        auto running = run.waitForLine("Running on ", 10.0);
        EXPECT_TRUE(running) << "no first line from the program";
        if (running) {
            EXPECT_EQ(running->text.find("simulated") != std::string::npos,
                      GetParam() == World::Simulated)
                << running->text;
        }
        return run;
    }

    std::string tool(const std::vector<std::string>& argv) {
        std::string output;
        stack().run(argv, &output);
        return output;
    }

    std::optional<std::string> waitForWindow(const std::string& name, pid_t pid,
                                             double seconds = 10) {
        return waitFor(seconds, [&]() -> std::optional<std::string> {
            auto ids = visibleWindows(stack().toolEnvironment(), name, "--name", pid);
            if (ids.empty()) return std::nullopt;
            return ids.front();
        });
    }

    std::string activeWindow() {
        auto id = tool({"xdotool", "getactivewindow"});
        while (!id.empty() && id.back() == '\n') id.pop_back();
        return id;
    }

    void key(const std::string& keys) { tool({"xdotool", "key", "--clearmodifiers", keys}); }

    // Clicks the program's icon in trayer's panel (the program alone has windows of its class);
    // the menu's window once it shows.
    std::optional<std::string> openTrayMenu(pid_t pid) {
        const auto tools = stack().toolEnvironment();
        auto panels = visibleWindows(tools, "panel");
        if (panels.empty()) return std::nullopt;
        auto icon = waitFor(10, [&]() -> std::optional<FoundWindow> {
            // The panel grows as the icon docks.
            auto panel = windowGeometry(tools, panels.front());
            if (!panel) return std::nullopt;
            // Embedded in the panel, the icon's window is found by its class only.
            return findWindow(
                tools, "Velmora", "--class", [&](const std::string&, const WindowBox& box) {
                    return box.width >= 16 &&
                           panel->contains(box.x + box.width / 2, box.y + box.height / 2);
                });
        });
        if (!icon) {
            ADD_FAILURE() << "the tray icon did not appear in the panel";
            return std::nullopt;
        }
        const auto& docked = icon->box;
        tool({"xdotool", "mousemove", std::to_string(docked.x + docked.width / 2),
              std::to_string(docked.y + docked.height / 2), "click", "1"});
        auto menu = waitFor(10, [&] {
            const auto settings = visibleWindows(tools, "Settings", "--name", pid);
            return findWindow(
                tools, "Velmora", "--class", [&](const std::string& id, const WindowBox& box) {
                    return box.height > 100 && settings != std::vector<std::string>{id};
                });
        });
        if (!menu) {
            ADD_FAILURE() << "no menu after a click on the tray icon";
            return std::nullopt;
        }
        // The pointer off the menu, so that only the keyboard highlights its items.
        tool({"xdotool", "mousemove", "5", "700"});
        return menu->id;
    }

    Picture picture(const std::string& window) {
        Picture out;
        auto box = windowGeometry(stack().toolEnvironment(), window);
        auto file = home() / "shot.rgb";
        fs::remove(file);
        if (!box) return out;
        tool({"import", "-window", window, "-depth", "8", "rgb:" + file.string()});
        std::ifstream in(file, std::ios::binary);
        out.rgb.assign(std::istreambuf_iterator<char>(in), {});
        if (out.rgb.size() != static_cast<std::size_t>(box->width) * box->height * 3) {
            ADD_FAILURE() << "a screenshot of " << out.rgb.size() << " bytes";
            return Picture{};
        }
        out.width = box->width;
        out.height = box->height;
        return out;
    }

    // The menu once it stopped changing (two screenshots in a row agree).
    Picture settled(const std::string& window) {
        Picture last = picture(window);
        waitFor(5, [&] {
            Picture next = picture(window);
            bool same = next.rgb == last.rgb;
            last = std::move(next);
            return same;
        });
        return last;
    }

    // The program's CPU time so far (user and system), in seconds, from /proc.
    static double cpuSeconds(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        // After the name: state is field 3, utime 14 and stime 15.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    // With the settings window just opened: the 3 s that follow cost the program a few ticks, and
    // the window is still the active one.
    void expectIdleWithTheWindowActive(ProgramRun& run, const std::string& how) {
        auto window = waitForWindow("Settings", run.pid());
        ASSERT_TRUE(window) << "no settings window " << how;
        const double before = cpuSeconds(run.pid());
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double used = cpuSeconds(run.pid()) - before;
        EXPECT_LT(used, 0.3) << "CPU seconds in the 3 s after opening " << how;
        EXPECT_EQ(activeWindow(), *window) << "the settings window is not active " << how;
        std::cout << "[ CPU      ] " << used << " s in the 3 s after opening " << how << "\n";
    }

    fs::path built_, program_;
    std::unique_ptr<ProgramHome> user_;
    std::vector<std::unique_ptr<ProgramRun>> runs_;
    int profiles_ = 0;
};

TEST_P(ProgramOnDesktop, TheSettingsWindowOpenedFromTheTrayMenuOrAURLStaysActiveAndIdle) {
    auto& first = start();
    auto menu = openTrayMenu(first.pid());
    ASSERT_TRUE(menu);
    // From the end of the menu: "Quit", then "Settings...".
    key("Up");
    key("Up");
    key("Return");
    expectIdleWithTheWindowActive(first, "from the tray menu");

    auto& second = start({"velmora://settings"});
    expectIdleWithTheWindowActive(second, "from velmora://settings");
}

TEST_P(ProgramOnDesktop, WithoutTheTrayIconEveryStartShowsTheSettingsWindow) {
    user_->setDefault("showMenubarIcon", false);
    ASSERT_TRUE(user_->writeDefaults());
    for (const char* which : {"first", "second"}) {
        auto& run = start();
        EXPECT_TRUE(waitForWindow("Settings", run.pid()))
            << "no settings window on the " << which << " start";
    }
}

TEST_P(ProgramOnDesktop, AddColorProfileWithTheWindowClosedShowsTheChooserAtOnce) {
    // No profile stored: every display offers the import. The second display's tab is not the
    // one a new window shows first.
    if (GetParam() == World::X11) {
        ASSERT_TRUE(plug("DUMMY1"));
    }
    ASSERT_TRUE(user_->writeDefaults());
    auto& run = start();
    ASSERT_TRUE(openTrayMenu(run.pid()));
    key("Down");
    key("Down");
    key("Return");
    EXPECT_TRUE(waitForWindow("Settings", run.pid())) << "no settings window";
    EXPECT_TRUE(waitForWindow("Add color profile", run.pid(), 5)) << "no file chooser";
}

TEST_P(ProgramOnDesktop, AnAmpersandInAProfileNameReadsSoInTheMenu) {
    // The same name with and without " &": the first must draw a glyph more, not an underline.
    storeProfile("Warm & Dim");
    storeProfile("Warm Dim");
    ASSERT_TRUE(user_->writeDefaults());
    auto& run = start();
    auto menu = openTrayMenu(run.pid());
    ASSERT_TRUE(menu);
    const Picture plain = settled(*menu);
    std::vector<int> ink;
    for (int item = 0; item < 2; ++item) {
        key("Down");
        const Picture shown = settled(*menu);
        auto rows = highlightedRows(plain, shown);
        ASSERT_TRUE(rows) << "no highlighted item after " << item + 1 << " Down";
        ink.push_back(inkColumns(shown, *rows));
    }
    key("Escape");
    EXPECT_GE(ink[0] - ink[1], 4) << "\"Warm & Dim\" draws " << ink[0]
                                  << " columns of ink, \"Warm Dim\" " << ink[1];
}

TEST_P(ProgramOnDesktop, HelpAndUnknownArgumentsLeaveTheRunningCopyAlone) {
    auto& running = start();
    // Past the launch, which ends every other copy of the program, --help's included.
    ASSERT_TRUE(running.waitForLine("Starting repeater", 10.0));
    const auto help = ChildProcess::run({program_.string(), "--help"}, environment());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: velmora [URL...]", 0), 0u) << help.output;
    EXPECT_EQ(help.output.find('\n'), help.output.size() - 1) << "one line: " << help.output;

    const auto misuse =
        ChildProcess::run({program_.string(), "--version"}, environment(), 10, true);
    EXPECT_EQ(misuse.status, 2);
    EXPECT_EQ(misuse.output, help.output) << "the same line, on standard error";

    EXPECT_TRUE(running.running()) << "the running copy was ended";
}

INSTANTIATE_TEST_SUITE_P(Worlds, ProgramOnDesktop, ::testing::Values(World::Simulated, World::X11),
                         worldName);

}  // namespace
}  // namespace velmora::testing
