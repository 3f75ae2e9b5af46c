#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Url.h"

namespace velmora::platform::updates {

// The three answers to the update dialog. The updater acts on them: Download opens the download
// page in the user's browser (nothing more: it never downloads or runs anything), Skip This
// Version keeps scheduled checks quiet about this release and older ones, Remind Me Later just
// closes the dialog (the next scheduled check offers the release again).
enum class UpdateChoice { download, skipThisVersion, remindMeLater };

inline constexpr const char* downloadButtonTitle = "Download";
inline constexpr const char* skipThisVersionButtonTitle = "Skip This Version";
inline constexpr const char* remindMeLaterButtonTitle = "Remind Me Later";
inline constexpr const char* okButtonTitle = "OK";

// What the update dialog shows.
struct UpdateAlert {
    std::string title;             // "A new version of Velmora is available!"
    std::string message;           // "Velmora 2.1 is now available (you have 1.0). ..."
    std::string displayVersion;    // "2.1"
    std::string installedVersion;  // "1.0"
    std::string releaseNotes;      // plain text; may be empty
    std::optional<Url> releaseNotesLink;

    friend bool operator==(const UpdateAlert&, const UpdateAlert&) = default;
};

// A dialog with a title, a message and an OK button: "You're up to date!" or an error.
struct UpdateNotice {
    std::string title;
    std::string message;

    friend bool operator==(const UpdateNotice&, const UpdateNotice&) = default;
};

// Draws the updater's dialogs; the user interface implements it (in Qt), tests record it. At
// most one dialog is open at a time: the updater asks for the next only after the callback of
// the last one. Each callback must be called exactly once, when the user closes the dialog (a
// window closed without a button counts as Remind Me Later, or as OK). Called on the main
// thread; the callbacks must be called there too, later or from inside the call.
class UpdateDialogPresenter {
public:
    virtual ~UpdateDialogPresenter() = default;

    // A newer release: the alert with the buttons Download, Skip This Version, Remind Me Later.
    virtual void showUpdate(const UpdateAlert& alert, std::function<void(UpdateChoice)> done) = 0;
    // A check the user started found nothing newer.
    virtual void showUpToDate(const UpdateNotice& notice, std::function<void()> done) = 0;
    // A check the user started failed.
    virtual void showError(const UpdateNotice& notice, std::function<void()> done) = 0;
};

}  // namespace velmora::platform::updates
