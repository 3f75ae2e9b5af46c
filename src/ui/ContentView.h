#pragma once

#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

#include "app/SettingsWindowModel.h"
#include "platform/Cancellable.h"
#include "platform/Displays.h"
#include "platform/Url.h"

class QGraphicsOpacityEffect;
class QLabel;
class QMimeData;
class QPropertyAnimation;
class QTabWidget;

namespace velmora::ui {

class ScreenView;
class SettingsView;

// The content of the settings window: a tab per connected display (its ScreenView), then the
// Settings tab (SettingsView). The current tab and ScreenManager::shared().selectedScreen are one
// value: choosing a tab writes it, and a write of it (or of `screens`) rebuilds the tabs on a later
// turn of the main loop, which shows the selected display's tab.
//
// While a display's tab is selected the whole view takes drops of ICC profile files: a drag that
// carries at least one fades the tabs to 0.1 and shows "Drop color profiles to import" over them;
// a drag without any is refused. Dropping imports each profile file for that display, and applies
// it when it was the only one (performProfileDrop).
//
// The menu's add-profile request, raised before the view was made (the window opened for it), is
// served by the tabs made with the view on the next turn; a request still raised when the view
// goes is dropped with it.
//
// Main thread; a platform must be installed for the view's whole life.
class ContentView final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kDroppingOpacity = 0.1;
    static constexpr int kFadeMilliseconds = 350;

    explicit ContentView(QWidget* parent = nullptr);
    ~ContentView() override;

    QTabWidget* tabs() const { return tabs_; }
    // The tag of each tab, in tab order: the display's id, 0 for the Settings tab.
    std::vector<platform::DisplayID> tabTags() const;
    // The tab of the display, none when it has none.
    ScreenView* screenView(platform::DisplayID display) const;
    SettingsView* settingsView() const { return settingsView_; }

    bool isDropping() const { return dropping_; }
    QLabel* dropHint() const { return dropHint_; }
    // The current opacity of the tabs and of the hint, as the fade has them now.
    qreal tabsOpacity() const;
    qreal dropHintOpacity() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void rebuildTabs(const std::vector<SettingsWindowTab>& tabs);
    void showSelectedTab();
    void tabChosen(int index);
    void setDropping(bool dropping);
    // The dragged profile files, when a display's tab takes drops now; otherwise none.
    std::vector<platform::Url> acceptedFiles(const QMimeData* mime) const;

    QTabWidget* tabs_ = nullptr;
    SettingsView* settingsView_ = nullptr;
    std::vector<std::pair<platform::DisplayID, ScreenView*>> screenViews_;
    std::vector<SettingsWindowTab> shownTabs_;
    QLabel* dropHint_ = nullptr;
    QGraphicsOpacityEffect* tabsFade_ = nullptr;
    QGraphicsOpacityEffect* hintFade_ = nullptr;
    QPropertyAnimation* tabsAnimation_ = nullptr;
    QPropertyAnimation* hintAnimation_ = nullptr;
    bool dropping_ = false;
    bool rebuildPending_ = false;
    bool updatingTabs_ = false;
    platform::Cancellable screensChanges_;
    platform::Cancellable selectionChanges_;
};

}  // namespace velmora::ui
