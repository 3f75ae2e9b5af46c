#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/Displays.h"
#include "platform/Screens.h"
#include "platform/Url.h"
#include "profiles/DeviceProfile.h"
#include "profiles/ScreenManager.h"

namespace velmora {

// What the settings window shows and does, without the widgets: its tabs, the rows of a display's
// tab, the drop of profile files onto the window, the profile chooser's outcome, the add-profile
// request from the menu and the two values of the Settings tab that come from the platform. The
// Qt views (src/ui) draw these and hand the user's actions back here. Main thread, except where a
// function says otherwise.

// The tag of the Settings tab; a display's tab is tagged with its displayID.
inline constexpr platform::DisplayID kSettingsTabTag = 0;
inline constexpr const char* kSettingsTabLabel = "Settings";

struct SettingsWindowTab {
    platform::DisplayID tag;
    std::string label;                       // the screen's localizedName, verbatim, or "Settings"
    std::optional<platform::Screen> screen;  // none for the Settings tab

    friend bool operator==(const SettingsWindowTab&, const SettingsWindowTab&) = default;
};

// One tab per screen, in the order given, then the Settings tab.
std::vector<SettingsWindowTab> settingsWindowTabs(const std::vector<platform::Screen>& screens);

// The records a display's tab lists: those whose device is the display's UUID, in stored order.
// None for a display without a UUID.
std::vector<DeviceProfile> screenProfileRows(const std::vector<DeviceProfile>& profiles,
                                             const platform::Screen& screen);

// The screen whose tab is selected: the first of screens with that displayID. None while the
// Settings tab is selected or no connected display has the id; the window then takes no drop.
std::optional<platform::Screen> dropTargetScreen(const std::vector<platform::Screen>& screens,
                                                 platform::DisplayID selectedScreen);

// --- Dropping profile files onto the window

// How a dropped item hands over its file: a URL or none, whether the file was opened in place,
// and an error description or none. May be called on any thread.
using DropLoadCompletion =
    std::function<void(const std::optional<platform::Url>& url, bool openedInPlace,
                       const std::optional<std::string>& error)>;

// One dropped item that conforms to the profile type. Calls the completion exactly once, on a
// thread of its choosing, inside the call or later.
class DroppedItem {
public:
    virtual ~DroppedItem() = default;
    virtual void loadInPlaceFileRepresentation(const std::string& typeIdentifier,
                                               DropLoadCompletion completion) = 0;
};

// A dropped local file: delivered in place, inside the call, when it can be read; otherwise the
// completion gets the reason (fileLoadError).
class DroppedFile final : public DroppedItem {
public:
    explicit DroppedFile(platform::Url url) : url_(std::move(url)) {}
    void loadInPlaceFileRepresentation(const std::string& typeIdentifier,
                                       DropLoadCompletion completion) override;

private:
    platform::Url url_;
};

// Why the file at url cannot be handed on (not a file URL, missing, not a regular file, not
// readable), or none when it can. Any thread.
std::optional<std::string> fileLoadError(const platform::Url& url);

// The drop of items on a display's tab: asks each item, in order, for its file of the profile type,
// and answers true at once (also for no item); the loads finish later, each in
// profileDropLoaded with `single` fixed now: true exactly when one item was dropped.
bool performProfileDrop(const std::vector<std::shared_ptr<DroppedItem>>& items,
                        const platform::Screen& screen);

// One item's load has finished (any thread): an error gives the fault line "Color profile import
// error: <description>" and nothing else; no URL gives nothing; a URL is imported alone for the
// screen, applied when single, on the main thread on a later turn (runOnMainActor).
void profileDropLoaded(const std::optional<platform::Url>& url,
                       const std::optional<std::string>& error, const platform::Screen& screen,
                       bool single);

// --- The profile file chooser of a display's tab

// The user chose files: they are imported, in the chooser's order, for the screen, and applied
// when there is exactly one.
void profileChooserSucceeded(const std::vector<platform::Url>& urls,
                             const platform::Screen& screen);
// The chooser failed: the fault line "Color profile import error: <description>"; nothing else.
void profileChooserFailed(const std::string& errorDescription);

// The reaction of a display's tab to the menu's "Add color profile…": on every later write of
// manager.addColorProfile (never for the value it holds when this is made), when the request is
// raised and the selected display is this tab's, logs "Showing chooser for <name>" at debug level,
// clears the request and calls openChooser. A request for another display stays set. Lasts as long
// as the object.
class AddProfileRequestReaction {
public:
    AddProfileRequestReaction(platform::Screen screen, std::function<void()> openChooser,
                              ScreenManager& manager = ScreenManager::shared());
    AddProfileRequestReaction(const AddProfileRequestReaction&) = delete;
    AddProfileRequestReaction& operator=(const AddProfileRequestReaction&) = delete;

    // Serves a request raised now as a write of it would: for the tab of a window that was opened
    // because of the request, which did not exist when it was raised. Serving clears it, so it is
    // served once.
    void serveRaisedRequest();

private:
    ScreenManager& manager_;
    platform::Screen screen_;
    std::function<void()> openChooser_;
    platform::Cancellable subscription_;
};

// --- The Settings tab

// Whether the program launches at login: the login item's status is Enabled, asked afresh.
bool launchAtLoginIsOn();
// Registers (true) or unregisters (false) the login item; a failure is dropped without a word.
void setLaunchAtLogin(bool on);

// "v" followed by appVersion of the main bundle.
std::string versionText();

}  // namespace velmora
