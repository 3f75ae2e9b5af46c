/*
 * Holds the logic behind the settings window without its widgets: the list of tabs, the ways to
 * import a profile, the reaction to an "add profile" request and the login and version values.
 * Dropped files are loaded item by item and reach importColorProfiles through profileDropLoaded on
 * the main actor; files from the chooser are checked first and then imported together. Both paths
 * use fileLoadError for local files and log failures with the same prefix. The add request is
 * shared through ScreenManager's addColorProfile and selectedScreen, which the menu writes and
 * AddProfileRequestReaction answers.
 */
#include "app/SettingsWindowModel.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/AppVersion.h"
#include "foundation/AppLogger.h"
#include "platform/Platform.h"
#include "profiles/ColorSyncProfileType.h"
#include "profiles/ProfileStore.h"
#include "profiles/ScreenExtensions.h"

namespace velmora {

namespace {

constexpr const char* kImportErrorMessage = "Color profile import error: ";

// A folder passed off as "a.icc", say, gives: The file “a.icc” couldn’t be opened: Is a directory.
std::string cannotOpen(const platform::Url& url, const std::string& reason) {
    return "The file \u201c" + url.lastPathComponent() +
           "\u201d couldn\u2019t be opened: " + reason;
}

}  // namespace

std::vector<SettingsWindowTab> settingsWindowTabs(const std::vector<platform::Screen>& screens) {
    std::vector<SettingsWindowTab> tabs;
    tabs.reserve(screens.size() + 1);
    for (const auto& screen : screens) {
        tabs.push_back({displayID(screen), screen.localizedName, screen});
    }
    // The settings tab comes last and carries no screen, so two displays give three tabs and no
    // display gives one.
    tabs.push_back({kSettingsTabTag, kSettingsTabLabel, std::nullopt});
    return tabs;
}

std::vector<DeviceProfile> screenProfileRows(const std::vector<DeviceProfile>& profiles,
                                             const platform::Screen& screen) {
    return profilesOfScreen(profiles, screen);
}

std::optional<platform::Screen> dropTargetScreen(const std::vector<platform::Screen>& screens,
                                                 platform::DisplayID selectedScreen) {
    for (const auto& screen : screens) {
        if (displayID(screen) == selectedScreen) return screen;
    }
    return std::nullopt;
}

std::optional<std::string> fileLoadError(const platform::Url& url) {
    if (!url.isFileURL()) return cannotOpen(url, "it is not a local file");
    const std::filesystem::path path(url.path());
    std::error_code ec;
    // Follows symbolic links, so a link is judged by its target.
    auto status = std::filesystem::status(path, ec);
    if (ec) return cannotOpen(url, ec.message());
    // Tested before the open below, because on Linux opening a directory for reading can succeed
    // and the failure would show only at the first read.
    if (std::filesystem::is_directory(status)) {
        return cannotOpen(url, std::make_error_code(std::errc::is_a_directory).message());
    }
    // Keeps pipes and devices away from the open: opening a named pipe for reading would wait
    // until somebody writes to it.
    if (!std::filesystem::is_regular_file(status)) return cannotOpen(url, "it is not a file");
    // Cleared so that a value left by an earlier call is not reported as the reason. If the failed
    // open sets nothing, the text for EACCES is used.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The stream keeps no reason of its own; open(2) has left it in errno.
        const int reason = errno ? errno : EACCES;
        return cannotOpen(url, std::error_code(reason, std::generic_category()).message());
    }
    return std::nullopt;
}

// Calls the completion exactly once and before returning, with either the URL or an error. The
// requested type is not looked at.
void DroppedFile::loadInPlaceFileRepresentation(const std::string&, DropLoadCompletion completion) {
    if (auto error = fileLoadError(url_)) {
        completion(std::nullopt, false, error);
        return;
    }
    completion(url_, true, std::nullopt);
}

bool performProfileDrop(const std::vector<std::shared_ptr<DroppedItem>>& items,
                        const platform::Screen& screen) {
    if (items.empty()) return true;
    // Fixed by the number of dropped items, whatever each load then gives.
    const bool single = items.size() == 1;
    // Each item is loaded and reported by itself. Of two dropped files, one that fails is logged
    // while the other is still imported, with single false for it.
    for (const auto& item : items) {
        item->loadInPlaceFileRepresentation(
            colorSyncProfileType().identifier(),
            [screen, single](const std::optional<platform::Url>& url, bool,
                             const std::optional<std::string>& error) {
                profileDropLoaded(url, error, screen, single);
            });
    }
    return true;
}

void profileDropLoaded(const std::optional<platform::Url>& url,
                       const std::optional<std::string>& error, const platform::Screen& screen,
                       bool single) {
    // An error takes precedence over a URL; with neither of them the item is dropped without a log
    // line.
    if (error) {
        AppLogger::fault(kImportErrorMessage + *error);
        return;
    }
    if (!url) return;
    // The task may run after this call has returned, so it takes copies of the URL and the screen
    // and not the references.
    runOnMainActor([url = *url, screen, single] { importColorProfiles({url}, screen, single); });
}

void profileChooserSucceeded(const std::vector<platform::Url>& urls,
                             const platform::Screen& screen) {
    // A chosen file may have gone, or be one the user may not read: it alone is left out.
    std::vector<platform::Url> readable;
    readable.reserve(urls.size());
    for (const auto& url : urls) {
        if (auto error = fileLoadError(url)) {
            profileChooserFailed(*error);
        } else {
            readable.push_back(url);
        }
    }
    // The readable files go on in one call and in the order chosen, whereas a drop makes one call
    // per item. If no file is readable, nothing is imported.
    if (!readable.empty()) importColorProfiles(readable, screen, true);
}

void profileChooserFailed(const std::string& errorDescription) {
    AppLogger::fault(kImportErrorMessage + errorDescription);
}

AddProfileRequestReaction::AddProfileRequestReaction(platform::Screen screen,
                                                     std::function<void()> openChooser,
                                                     ScreenManager& manager)
    : manager_(manager), screen_(std::move(screen)), openChooser_(std::move(openChooser)) {
    // Subscribes last, when the members that serveRaisedRequest uses are in place. The receiver
    // holds this, so the object must stay at its address while subscribed.
    subscription_ = manager_.addColorProfile.observe([this](bool) { serveRaisedRequest(); });
}

void AddProfileRequestReaction::serveRaisedRequest() {
    if (!manager_.addColorProfile.get()) return;
    // A request for another display belongs to that display's tab and stays set.
    if (manager_.selectedScreen.get() != displayID(screen_)) return;
    AppLogger::debug("Showing chooser for " + screen_.localizedName);
    // Cleared before the chooser opens, so a request raised while it is open is not wiped
    // afterwards. The write itself may call the observer again; that call finds the flag false and
    // returns at the first check.
    manager_.addColorProfile = false;
    openChooser_();
}

bool launchAtLoginIsOn() {
    return platform::Platform::current().loginItem.status() == platform::LoginItemStatus::Enabled;
}

void setLaunchAtLogin(bool on) {
    auto& loginItem = platform::Platform::current().loginItem;
    // The toggle reads the status again when it is next drawn, so a failure shows there.
    if (on) {
        loginItem.registerService().ignore();
    } else {
        loginItem.unregisterService().ignore();
    }
}

std::string versionText() {
    return "v" + appVersion(platform::Platform::current().bundle);
}

}  // namespace velmora
