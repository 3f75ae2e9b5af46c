// The real velmora program on a private Xvfb display under openbox, with trayer as the tray host
// where it is installed: the settings window that velmora://settings opens, its Settings tab, and
// the tray menu. The screenshots are kept in <build>/artefacts.

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QSet>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FileUserDefaults.h"
#include "platform/Uuid.h"
#include "platform/sim/IccProfileBuilder.h"
#include "profiles/DeviceProfile.h"
#include "profiles/DeviceProfileList.h"
#include "support/BoundedWait.h"
#include "support/ChildProcess.h"
#include "support/VelmoraTest.h"
#include "support/XServer.h"
#include "ui/DesktopEnvironment.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::waitFor;

// The main display of the program's simulated world (src/main.cpp): its tab opens first.
constexpr const char* kMainDisplayUuid = "5A1E7C00-4B21-4D8E-9F30-0000000003E9";

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) colours.insert(line[x]);
    }
    return static_cast<int>(colours.size());
}

class ProgramOnXvfbTest : public testing::VelmoraTest {
protected:
    void SetUp() override {
        program_ = testing::buildFolder() / "src" / "velmora";
        if (auto given = std::getenv("VELMORA_PROGRAM")) program_ = given;
        if (::access(program_.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "the velmora program is not built: " << program_;
        }
        xdotool_ = testing::findProgram("xdotool");
        import_ = testing::findProgram("import");
        if (!testing::findProgram("Xvfb") || !xdotool_ || !import_) {
            GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import (scripts/bootstrap)";
        }
        xvfb_.emplace(testing::XServer::Options{testing::XServer::Kind::Xvfb,
                                                testing::XServer::Number::Free, "1024x768x24",
                                                tempDir() / "xvfb"});
        if (!xvfb_->running()) {
            GTEST_SKIP() << xvfb_->problem() << ": "
                         << std::ifstream(tempDir() / "xvfb" / "xvfb.out").rdbuf();
        }
        environment_ = testing::desktopEnvironment(xvfb_->display(), tempDir());
        // Focus and activation as on a desktop: without a window manager their faults hide.
        std::string problem;
        openbox_ = testing::startWindowManager(environment_, tempDir() / "openbox.log", &problem);
        if (!openbox_) GTEST_SKIP() << problem << " (needs openbox and xprop: scripts/bootstrap)";
        artefacts_ = testing::buildFolder() / "artefacts";
        fs::create_directories(artefacts_);
    }

    // Two profiles stored for the main display, the second one active, as the program keeps them.
    void prepareTwoProfiles() {
        auto store = tempDir() / "data" / "Velmora";
        fs::create_directories(store);
        auto device = *platform::Uuid::parse(kMainDisplayUuid);
        std::vector<DeviceProfile> records;
        for (const auto& [name, gamma] :
             {std::pair{"Studio Calibration", 2.2}, std::pair{"Evening Warm", 1.9}}) {
            auto file = sim::IccProfileBuilder().description(name).gamma(gamma).writeTo(
                store / (std::string(name) + ".icc"));
            auto record =
                deviceProfileFromFile(platform::Url::fileURL(file), device, records.size() == 1);
            ASSERT_TRUE(record);
            records.push_back(*record);
        }
        auto list = platform::SettingSerializer<std::vector<DeviceProfile>>::serialize(records);
        ASSERT_TRUE(list);
        fs::create_directories(tempDir() / "config" / "velmora");
        std::ofstream(tempDir() / "config" / "velmora" / "defaults.json")
            << platform::FileUserDefaults::encode(platform::Dictionary{{"profile", *list}});
    }

    ChildProcess::Result xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), xdotool_->string());
        return ChildProcess::run(arguments, environment_);
    }

    static QRect rect(const testing::WindowBox& box) {
        return QRect(box.x, box.y, box.width, box.height);
    }

    std::optional<QRect> geometry(const std::string& window) {
        auto box = testing::windowGeometry(environment_, window);
        return box ? std::optional(rect(*box)) : std::nullopt;
    }

    // A window as it is on screen now, or the whole screen.
    QImage screenshot(const std::string& window = "root") {
        auto file = tempDir() / "shot.png";
        fs::remove(file);
        // Plain 24-bit RGB: a grey window would otherwise be written as a grey PNG.
        ChildProcess::run(
            {import_->string(), "-window", window, "-strip", "png24:" + file.string()},
            environment_);
        return QImage(QString::fromStdString(file.string()));
    }

    // A screenshot once two taken in a row agree: the program has drawn what it had to draw.
    QImage settledScreenshot(const std::string& window = "root") {
        QImage last = screenshot(window);
        auto settled = waitFor(5, [&] {
            QImage next = screenshot(window);
            bool same = next == last;
            last = next;
            return same;
        });
        if (!settled) ADD_FAILURE() << "the screen kept changing";
        return last;
    }

    void keep(const QImage& image, const std::string& name) {
        EXPECT_TRUE(image.save(QString::fromStdString((artefacts_ / name).string()))) << name;
    }

    std::string programLog() {
        std::ostringstream text;
        text << std::ifstream(tempDir() / "velmora.log").rdbuf();
        return text.str();
    }

    fs::path program_, artefacts_;
    std::optional<fs::path> xdotool_, import_;
    std::optional<testing::XServer> xvfb_;
    std::unique_ptr<ChildProcess> openbox_;  // stopped before Xvfb: declared after it
    testing::Environment environment_;
};

TEST_F(ProgramOnXvfbTest, ShowsTheSettingsWindowAndTheTrayMenu) {
    prepareTwoProfiles();
    auto trayer = testing::startTrayHost(environment_, tempDir() / "trayer.log", nullptr);
    const bool tray = trayer != nullptr;
    if (!tray) std::cout << "[ NOTE     ] no trayer: the tray menu is not shown\n";

    auto velmora = ChildProcess::start({program_.string(), "velmora://settings"}, environment_,
                                       tempDir() / "velmora.log");
    ASSERT_TRUE(velmora);

    // --- The settings window, on the main display's tab: two profiles, the second active.
    auto settings = waitFor(15, [&] {
        auto ids = testing::visibleWindows(environment_, "Settings");
        return ids.empty() ? std::optional<std::string>() : ids.front();
    });
    ASSERT_TRUE(settings) << "no settings window; the program's log:\n" << programLog();
    auto window = geometry(*settings);
    ASSERT_TRUE(window);
    EXPECT_GE(window->width(), 300);
    EXPECT_GE(window->height(), 160);
    QImage displayTab = settledScreenshot(*settings);
    ASSERT_FALSE(displayTab.isNull());
    EXPECT_EQ(displayTab.size(), window->size());
    EXPECT_GT(distinctColours(displayTab), 1) << "a blank window";
    keep(displayTab, "settings-display-tab.png");

    // --- The Settings tab, the last one: one tab back from the first.
    xdotool({"windowfocus", "--sync", *settings});
    xdotool({"key", "--clearmodifiers", "ctrl+shift+Tab"});
    auto changed = waitFor(5, [&] { return screenshot(*settings) != displayTab; });
    ASSERT_TRUE(changed) << "the Settings tab did not show";
    QImage settingsTab = settledScreenshot(*settings);
    EXPECT_EQ(settingsTab.size(), window->size());
    EXPECT_GT(distinctColours(settingsTab), 1);
    keep(settingsTab, "settings-settings-tab.png");

    if (!tray) return;

    // --- The tray menu, opened with a click on the icon in trayer's panel.
    auto panel = geometry(testing::visibleWindows(environment_, "panel").front());
    ASSERT_TRUE(panel);
    auto icon = waitFor(10, [&] {
        // Embedded in the panel, the icon's window is found by its class only.
        return testing::findWindow(environment_, "Velmora", "--class",
                                   [&](const std::string&, const testing::WindowBox& box) {
                                       return box.width >= 16 &&
                                              panel->contains(rect(box).center());
                                   });
    });
    ASSERT_TRUE(icon) << "the tray icon did not appear in the panel";
    const QPoint click = rect(icon->box).center();
    xdotool({"mousemove", std::to_string(click.x()), std::to_string(click.y())});
    xdotool({"click", "1"});
    // Four displays, the toggles and the rest: a menu of its full height (a slow run sees it
    // grow, and other small windows of ours come and go meanwhile).
    auto found = waitFor(10, [&] {
        return testing::findWindow(environment_, "Velmora", "--class",
                                   [&](const std::string& id, const testing::WindowBox& box) {
                                       return id != *settings && box.height > 200;
                                   });
    });
    ASSERT_TRUE(found) << "no menu of four displays after a click on the tray icon";
    const QRect menu = rect(found->box);
    QImage screen = settledScreenshot();
    ASSERT_FALSE(screen.isNull());
    EXPECT_GT(distinctColours(screen.copy(menu)), 1) << "a blank menu";
    // The menu with the panel and its icon above it.
    keep(screen.copy(menu.united(*panel).adjusted(-8, 0, 0, 8).intersected(screen.rect())),
         "tray-menu.png");
    EXPECT_TRUE(velmora->running()) << programLog();
}

}  // namespace
}  // namespace velmora
