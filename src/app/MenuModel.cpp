/*
 * Builds the status-bar menu as a tree of plain data: items() reads the screens, the settings, the
 * login status and the update state at the moment of the call and returns them as MenuItem values.
 * A display's section comes from its stored profile records, and choosing an entry hands the list
 * shown back to choosePickerSelection, which applies a record or resets the display. Triggers act
 * on the settings and services and leave the items as they are, so a check mark moves only when
 * items() is called again. observe() tells the caller when that is worthwhile.
 */
#include "app/MenuModel.h"

#include <memory>
#include <utility>

#include "app/AppVersion.h"
#include "app/CheckForUpdatesViewModel.h"
#include "app/GentleUpdateView.h"
#include "platform/Platform.h"
#include "profiles/ProfileOperations.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/ScreenManager.h"
#include "profiles/SettingKeys.h"

#ifndef VELMORA_MAKER_SITE
#define VELMORA_MAKER_SITE "https://velmora.example"
#endif

namespace velmora {

namespace {

MenuItem separator() {
    MenuItem item;
    item.kind = MenuItem::Kind::separator;
    return item;
}

MenuItem item(MenuItem::Kind kind, std::string title, std::function<void()> trigger = {}) {
    MenuItem made;
    made.kind = kind;
    made.title = std::move(title);
    made.trigger = std::move(trigger);
    return made;
}

void openPage(const platform::Url& url) {
    platform::Platform::current().workspace.openURL(url);
}

platform::Url pageURL(const std::string& pathAndQuery) {
    // The site is checked when the program is configured, so the address always parses.
    auto url = platform::Url::parse(makerSite() + pathAndQuery);
    return url ? *url : platform::Url();
}

// Decides by the status at the moment of the click, not by the check mark drawn earlier. A status
// other than Enabled leads to a registration.
void toggleLaunchAtLogin() {
    auto& loginItem = platform::Platform::current().loginItem;
    // Failures are dropped: the toggle shows the real status the next time the menu is read.
    if (loginItem.status() == platform::LoginItemStatus::Enabled) {
        loginItem.unregisterService().ignore();
    } else {
        loginItem.registerService().ignore();
    }
}

}  // namespace

std::vector<DeviceProfile> screenProfiles(const platform::Screen& screen,
                                          const std::vector<DeviceProfile>& profiles) {
    return profilesOfScreen(profiles, screen);
}

// The first active record wins, so the picker has one selection even if several records of the
// display are flagged active.
std::string pickerSelection(const std::vector<DeviceProfile>& screenProfiles) {
    for (const auto& profile : screenProfiles) {
        if (profile.active) return profile.id;
    }
    return kFactorySelection;
}

void choosePickerSelection(const platform::Screen& screen,
                           const std::vector<DeviceProfile>& screenProfiles,
                           const std::string& selection) {
    // With records "a1" and "b2", the selection "b2" applies the second record and returns.
    // "factory" equals neither id, so the loop runs out and the reset below is reached; the return
    // is what keeps an applied profile from being reset at once. The id of a record that is not in
    // the list takes the same way to the reset.
    for (const auto& profile : screenProfiles) {
        if (profile.id == selection) {
            applyProfile(profile);
            return;
        }
    }
    resetToFactoryProfile(screen);
}

void requestColorProfile(const platform::Screen& screen, const OpenWindowAction& openWindow) {
    auto& manager = ScreenManager::shared();
    // The selection has to be written before the flag. The display's tab answers a raised flag by
    // comparing selectedScreen with its own display, so with the old selection still in place it
    // could pass over the request and leave it set.
    manager.selectedScreen = displayID(screen);
    manager.addColorProfile = true;
    openSettingsWindow(openWindow);
}

MenuItem screenProfilePicker(const platform::Screen& screen,
                             const std::vector<DeviceProfile>& profiles,
                             const OpenWindowAction& openWindow) {
    MenuItem section = item(MenuItem::Kind::section, screen.localizedName);
    auto own = screenProfiles(screen, profiles);
    if (own.empty()) {
        section.children.push_back(
            item(MenuItem::Kind::action, "Add color profile\u2026",
                 [screen, openWindow] { requestColorProfile(screen, openWindow); }));
        return section;
    }

    // Every entry chooses on the list of this evaluation, as the menu showed it.
    auto shown = std::make_shared<const std::vector<DeviceProfile>>(std::move(own));
    // Read from shown, because own has been moved from by now.
    const auto selection = pickerSelection(*shown);
    // This lambda is called only inside this function and may capture by reference. The trigger it
    // makes outlives the function, so it holds copies of the screen and the value and a share of
    // the list.
    auto choice = [&](std::string title, std::string value) {
        MenuItem entry = item(MenuItem::Kind::choice, std::move(title), [screen, shown, value] {
            choosePickerSelection(screen, *shown, value);
        });
        // With records "a1" (inactive) and "b2" (active) the selection is "b2": that entry is
        // checked, and "a1" and the factory entry are not. With no active record the selection is
        // "factory", which checks the last entry.
        entry.checked = value == selection;
        return entry;
    };
    for (const auto& profile : *shown) section.children.push_back(choice(profile.name, profile.id));
    section.children.push_back(choice("Factory color profile", kFactorySelection));
    return section;
}

const std::string& makerSite() {
    // Made on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::string site = VELMORA_MAKER_SITE;
    return site;
}

platform::Url contactPageURL() {
    return pageURL("/contact?app=Velmora");
}

platform::Url privacyPageURL() {
    return pageURL("/velmora/privacy");
}

MenuItem aboutMenu() {
    MenuItem menu = item(MenuItem::Kind::submenu, "About...");
    menu.children.push_back(
        item(MenuItem::Kind::action, "Contact the developer", [] { openPage(contactPageURL()); }));
    menu.children.push_back(
        item(MenuItem::Kind::action, "Privacy policy", [] { openPage(privacyPageURL()); }));
    MenuItem version =
        item(MenuItem::Kind::text, "Version: v" + appVersion(platform::Platform::current().bundle));
    // item() leaves enabled at true, so the line has to be disabled here; it has no trigger
    // either.
    version.enabled = false;
    menu.children.push_back(std::move(version));
    return menu;
}

MenuModel::MenuModel(OpenWindowAction openWindow) : openWindow_(std::move(openWindow)) {}

std::vector<MenuItem> MenuModel::items() const {
    auto& current = platform::Platform::current();
    std::vector<MenuItem> items;

    // One snapshot serves all the displays, so their sections are built from the same list of
    // records.
    const auto profiles = profileKey().snapshot();
    for (const auto& screen : ScreenManager::shared().screens.get()) {
        items.push_back(screenProfilePicker(screen, *profiles, openWindow_));
    }
    items.push_back(separator());

    // The trigger reads the setting again when chosen and stores the opposite of that value, so it
    // does not depend on the check mark set below.
    MenuItem icon = item(MenuItem::Kind::toggle, "Show menubar icon",
                         [] { showMenubarIconKey().set(!showMenubarIconKey().get()); });
    icon.checked = showMenubarIconKey().get();
    items.push_back(std::move(icon));

    MenuItem login = item(MenuItem::Kind::toggle, "Launch at login", toggleLaunchAtLogin);
    login.checked = current.loginItem.status() == platform::LoginItemStatus::Enabled;
    items.push_back(std::move(login));

    GentleUpdateView update;
    // The trigger takes its own copy of the view. That copy refers to the shared view model and
    // not to this local, so it can still be used after items() has returned.
    MenuItem updateItem =
        item(MenuItem::Kind::action, update.title(), [update] { update.activate(); });
    updateItem.enabled = update.isEnabled();
    items.push_back(std::move(updateItem));
    items.push_back(separator());

    items.push_back(aboutMenu());
    // The returned vector lives until the loop ends, so its items can be moved out instead of
    // copied.
    for (auto& withShortcut : shortcutItems()) items.push_back(std::move(withShortcut));
    return items;
}

std::vector<MenuItem> MenuModel::shortcutItems() const {
    // Copies the open-window action into the trigger, so the item works without the MenuModel that
    // made it.
    MenuItem settings = item(MenuItem::Kind::action, "Settings...",
                             [openWindow = openWindow_] { openSettingsWindow(openWindow); });
    settings.shortcut = "Ctrl+,";
    MenuItem quit = item(MenuItem::Kind::action, "Quit",
                         [] { platform::Platform::current().application.terminate(); });
    quit.shortcut = "Ctrl+Q";
    std::vector<MenuItem> items;
    items.push_back(std::move(settings));
    items.push_back(std::move(quit));
    return items;
}

platform::Cancellable MenuModel::observe(std::function<void()> changed) const {
    auto shared = std::make_shared<std::function<void()>>(std::move(changed));
    auto handles = std::make_shared<std::vector<platform::Cancellable>>();
    handles->push_back(
        ScreenManager::shared().screens.observe([shared](const auto&) { (*shared)(); }));
    // The re-applier writes the list back unchanged twice a second for a while: nothing to show.
    handles->push_back(profileKey().changes(false, [shared](const auto& change) {
        if (change.changed()) (*shared)();
    }));
    handles->push_back(showMenubarIconKey().changes(false, [shared](const auto&) { (*shared)(); }));
    // The temporary view may go at once: its observe() captures the callback and the two
    // subscriptions, not the view itself.
    handles->push_back(GentleUpdateView().observe([shared] { (*shared)(); }));
    // Clearing the vector destroys the handles, and each subscription ends with its handle.
    return platform::Cancellable([handles] { handles->clear(); });
}

}  // namespace velmora
