#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/WindowManager.h"
#include "platform/Cancellable.h"
#include "platform/Screens.h"
#include "platform/Url.h"
#include "profiles/DeviceProfile.h"

namespace velmora {

// One item of the status-bar menu, as data: what it shows and what choosing it does. The Qt menu
// draws these one for one; everything it shows comes from here, so the menu's content is tested
// without widgets.
struct MenuItem {
    enum class Kind {
        separator,
        section,  // a titled group (one display's entry): title and children
        action,   // a button
        toggle,   // a switch, checked while on
        choice,   // a picker entry, checked when it is the selection; a section's choices exclude
                  // each other
        submenu,  // title and children
        text,     // a line shown disabled; choosing it does nothing
    };

    Kind kind = Kind::action;
    std::string title;
    bool checked = false;
    bool enabled = true;
    // The keyboard shortcut in QKeySequence's portable text ("Ctrl+,"); empty for none.
    std::string shortcut;
    // What choosing the item does; empty for separators, sections, submenus and texts.
    std::function<void()> trigger;
    std::vector<MenuItem> children;
};

// The selection value of a display's "Factory color profile" entry.
inline constexpr const char* kFactorySelection = "factory";

// --- One display's entry (the picker)

// The records of profiles whose device is the screen's display UUID, in stored order. Empty when
// the display has no UUID.
std::vector<DeviceProfile> screenProfiles(const platform::Screen& screen,
                                          const std::vector<DeviceProfile>& profiles);

// What the picker shows as selected: the id of the first active record, else "factory".
std::string pickerSelection(const std::vector<DeviceProfile>& screenProfiles);

// The user chose the entry with the selection value: the first record with that id is applied;
// when there is none (the "factory" entry), the display goes back to its factory profile. Stores
// nothing itself: the check mark follows the stored active flags.
void choosePickerSelection(const platform::Screen& screen,
                           const std::vector<DeviceProfile>& screenProfiles,
                           const std::string& selection);

// "Add color profile…" of a display without records: selects the display, asks its tab to open
// the file chooser (addColorProfile), then opens the settings window.
void requestColorProfile(const platform::Screen& screen, const OpenWindowAction& openWindow);

// The section for one display: titled with its localized name, holding one choice per record of
// screenProfiles and then "Factory color profile", or, without records, the single action
// "Add color profile…".
MenuItem screenProfilePicker(const platform::Screen& screen,
                             const std::vector<DeviceProfile>& profiles,
                             const OpenWindowAction& openWindow);

// --- The About submenu

// The maker's web site the About pages are on: scheme and host, without a trailing "/". Fixed
// when the program is built (the CMake setting VELMORA_MAKER_SITE).
const std::string& makerSite();
// The site followed by "/contact?app=Velmora", and by "/velmora/privacy".
platform::Url contactPageURL();
platform::Url privacyPageURL();

// "About...": "Contact the developer", "Privacy policy" (each opens its page in the user's
// browser through the workspace, whose answer is not looked at) and the disabled text
// "Version: v" with the main bundle's version.
MenuItem aboutMenu();

// --- The whole menu

// The status-bar menu's content, evaluated afresh on every call from the installed platform: one
// entry per display in ScreenManager's screens, a separator, "Show menubar icon" (checked while
// the setting is true; choosing it stores the opposite), "Launch at login" (checked exactly while
// the login item's status is Enabled; choosing it unregisters an enabled item and registers it
// otherwise, dropping failures), the update button, a separator, "About...", "Settings..." (Ctrl+,;
// opens the settings window through openWindow) and "Quit" (Ctrl+Q; ends the application).
//
// Main thread only. It keeps no state besides the open-window action: what a trigger uses is read
// when the items are made, as the menu showed it.
class MenuModel {
public:
    explicit MenuModel(OpenWindowAction openWindow);

    std::vector<MenuItem> items() const;
    // The items with a keyboard shortcut, "Settings..." and "Quit", as items() ends with them:
    // their keys work wherever the program offers them (the open menu, the settings window).
    std::vector<MenuItem> shortcutItems() const;

    // Calls changed after every change of what the items show and can be told of: the screens,
    // the "profile" and "showMenubarIcon" settings, and the update state; until the handle goes.
    // The login item tells nobody: a menu reads it again whenever it opens.
    platform::Cancellable observe(std::function<void()> changed) const;

private:
    OpenWindowAction openWindow_;
};

}  // namespace velmora
