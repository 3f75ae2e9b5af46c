/*
 * Builds the window's tabs from ScreenManager and keeps them in step with it. Changes of the
 * screens or of the selection meet in scheduleRebuild(), which posts one rebuild(); that remakes
 * the tabs only when the wanted list differs, then shows the selected one. A user's choice runs
 * the other way, through tabChosen() into selectedScreen, and updatingTabs_ keeps the code's own
 * tab changes out of that path. The drag handlers share dropping_: an accepted enter sets it, a
 * leave or a drop clears it, and both fades take their direction from it.
 */
#include "ui/ContentView.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

#include "platform/Platform.h"
#include "profiles/ColorSyncProfileType.h"
#include "profiles/ScreenManager.h"
#include "ui/LiteralText.h"
#include "ui/ScreenView.h"
#include "ui/SettingsAppearance.h"
#include "ui/SettingsView.h"

namespace velmora::ui {

namespace {

QPropertyAnimation* fadeOf(QGraphicsOpacityEffect* effect, QObject* parent) {
    auto* animation = new QPropertyAnimation(effect, "opacity", parent);
    animation->setDuration(ContentView::kFadeMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    return animation;
}

// Starts from the opacity the effect has now, so a fade turned round halfway does not jump:
// leaving at 0.5 runs from 0.5 back to 1.0, still over the full 350 ms.
void fadeTo(QPropertyAnimation* animation, qreal opacity) {
    animation->stop();
    auto* effect = static_cast<QGraphicsOpacityEffect*>(animation->targetObject());
    animation->setStartValue(effect->opacity());
    animation->setEndValue(opacity);
    animation->start();
}

}  // namespace

ContentView::ContentView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);

    tabs_ = new QTabWidget(this);
    // Long display names are shown whole; when the tabs do not fit, the bar scrolls instead of
    // shortening them.
    tabs_->setUsesScrollButtons(true);
    tabs_->tabBar()->setElideMode(Qt::ElideNone);
    tabs_->tabBar()->setExpanding(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);

    // The fade is only switched on while it is needed: an opacity effect draws the tabs through
    // an off-screen picture.
    tabsFade_ = new QGraphicsOpacityEffect(tabs_);
    tabsFade_->setOpacity(1.0);
    tabsFade_->setEnabled(false);
    tabs_->setGraphicsEffect(tabsFade_);
    tabsAnimation_ = fadeOf(tabsFade_, this);
    // The same signal ends the fade down to 0.1. The effect has to stay on then, or the tabs would
    // jump back to full opacity while the drag is still over them.
    connect(tabsAnimation_, &QPropertyAnimation::finished, this, [this] {
        if (!dropping_) tabsFade_->setEnabled(false);
    });

    // The hint stands over the tabs, outside their fade, and lets every event through to them.
    dropHint_ = new QLabel(tr("Drop color profiles to import"), this);
    dropHint_->setTextFormat(Qt::PlainText);
    dropHint_->setAlignment(Qt::AlignCenter);
    dropHint_->setWordWrap(true);
    dropHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dropHint_->setContentsMargins(layout->contentsMargins());
    QFont heaviest = titleFont(font());
    heaviest.setWeight(QFont::Black);
    dropHint_->setFont(heaviest);
    QPalette white = dropHint_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    dropHint_->setPalette(white);
    hintFade_ = new QGraphicsOpacityEffect(dropHint_);
    hintFade_->setOpacity(0.0);
    dropHint_->setGraphicsEffect(hintFade_);
    dropHint_->hide();
    hintAnimation_ = fadeOf(hintFade_, this);
    // The hint is hidden only after it has faded out; the end of its fade in, with dropping_ still
    // true, leaves it shown.
    connect(hintAnimation_, &QPropertyAnimation::finished, this, [this] {
        if (!dropping_) dropHint_->hide();
    });

    settingsView_ = new SettingsView(tabs_);
    connect(tabs_, &QTabWidget::currentChanged, this, &ContentView::tabChosen);

    auto& manager = ScreenManager::shared();
    rebuild();
    // Both observers only post, so a change of the screens followed at once by one of the
    // selection gives a single rebuild that reads the final values of both.
    screensChanges_ = manager.screens.observe([this](const auto&) { scheduleRebuild(); });
    selectionChanges_ =
        manager.selectedScreen.observe([this](platform::DisplayID) { scheduleRebuild(); });

    // The menu's "Add color profile…" raises its request and then opens the window: the tabs made
    // now serve it, once the window is on screen.
    QPointer<ContentView> self(this);
    // screenViews_ is read when the task runs, not now, and the QPointer covers a window closed
    // before that turn.
    platform::Platform::current().mainLoop.post([self] {
        if (!self) return;
        for (const auto& [id, view] : self->screenViews_) view->serveRaisedRequest();
    });
}

ContentView::~ContentView() {
    // A request no tab took goes with the window: the next window is opened for a request of its
    // own, or for none.
    auto& manager = ScreenManager::shared();
    if (manager.addColorProfile.get()) manager.addColorProfile = false;
}

std::vector<platform::DisplayID> ContentView::tabTags() const {
    std::vector<platform::DisplayID> tags;
    for (int i = 0; i < tabs_->count(); ++i) {
        tags.push_back(tabs_->tabBar()->tabData(i).value<platform::DisplayID>());
    }
    return tags;
}

ScreenView* ContentView::screenView(platform::DisplayID display) const {
    for (const auto& [id, view] : screenViews_) {
        if (id == display) return view;
    }
    return nullptr;
}

// A disabled effect does not touch the drawing, so whatever opacity it still holds, the tabs are
// then fully opaque.
qreal ContentView::tabsOpacity() const {
    return tabsFade_->isEnabled() ? tabsFade_->opacity() : 1.0;
}

qreal ContentView::dropHintOpacity() const {
    return dropHint_->isHidden() ? 0.0 : hintFade_->opacity();
}

// The flag is cleared before rebuild() runs, so a change made during the rebuild posts another one
// instead of being lost.
void ContentView::scheduleRebuild() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QPointer<ContentView> self(this);
    platform::Platform::current().mainLoop.post([self] {
        if (!self) return;
        self->rebuildPending_ = false;
        self->rebuild();
    });
}

// A change of the selection alone leaves the wanted list equal to shownTabs_, so the pages stay
// untouched and only the current tab moves.
void ContentView::rebuild() {
    auto wanted = settingsWindowTabs(ScreenManager::shared().screens.get());
    if (wanted != shownTabs_) rebuildTabs(wanted);
    shownTabs_ = std::move(wanted);
    showSelectedTab();
}

void ContentView::rebuildTabs(const std::vector<SettingsWindowTab>& tabs) {
    // Clearing and adding tabs emits currentChanged, and the first addTab() does so before its tab
    // data is set. Without the guard tabChosen() would read an empty tag and write 0 over the
    // selected display.
    QScopedValueRollback<bool> updating(updatingTabs_, true);
    // A display that keeps its screen keeps its tab, and with it an open chooser.
    auto previous = std::move(screenViews_);
    // A moved-from vector has no promised content, so it is emptied before it is filled again.
    screenViews_.clear();
    tabs_->clear();
    for (const auto& tab : tabs) {
        // QTabWidget::clear() takes pages out without deleting them, so the one settings view is
        // put back on each rebuild.
        QWidget* page = settingsView_;
        if (tab.screen) {
            ScreenView* view = nullptr;
            for (auto& [id, old] : previous) {
                // Both the id and the screen must match, as a view keeps the screen it was made
                // with. With displays 1 and 2 becoming 2 and 3, an unchanged 2 keeps its view, 3
                // gets a new one and 1 is deleted at the end.
                if (old && id == tab.tag && old->screen() == *tab.screen) {
                    view = std::exchange(old, nullptr);
                    break;
                }
            }
            if (!view) view = new ScreenView(*tab.screen, tabs_);
            screenViews_.emplace_back(tab.tag, view);
            page = view;
        }
        const int index = tabs_->addTab(page, literalText(tab.label));
        tabs_->tabBar()->setTabData(index, QVariant::fromValue(tab.tag));
    }
    // Views taken over above left null behind, and deleting null does nothing, so this removes
    // just the views without a tab.
    for (auto& [id, old] : previous) delete old;
}

void ContentView::showSelectedTab() {
    const platform::DisplayID selected = ScreenManager::shared().selectedScreen;
    const auto tags = tabTags();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] != selected) continue;
        if (tabs_->currentIndex() != static_cast<int>(i)) {
            // The selection is already right here; the guard keeps the tab change from writing it
            // back.
            QScopedValueRollback<bool> updating(updatingTabs_, true);
            tabs_->setCurrentIndex(static_cast<int>(i));
        }
        return;
    }
    // No tab has the selected id (no display has it): the tab shown stays.
}

// The index is -1 when the last tab goes. The write below comes back through the selection
// observer, whose rebuild finds the tabs and the current index already right.
void ContentView::tabChosen(int index) {
    if (updatingTabs_ || index < 0) return;
    ScreenManager::shared().selectedScreen =
        tabs_->tabBar()->tabData(index).value<platform::DisplayID>();
}

// A repeated call with the same value returns early and does not restart the fades. On the way in
// the effect is enabled before its fade starts; on the way out the finished handlers switch it off
// and hide the hint.
void ContentView::setDropping(bool dropping) {
    if (dropping == dropping_) return;
    dropping_ = dropping;
    if (dropping) {
        tabsFade_->setEnabled(true);
        dropHint_->setGeometry(rect());
        dropHint_->show();
        dropHint_->raise();
    }
    fadeTo(tabsAnimation_, dropping ? kDroppingOpacity : 1.0);
    fadeTo(hintAnimation_, dropping ? 1.0 : 0.0);
}

// Items that do not qualify are left out without failing the rest: two conforming files dragged
// with a web link give two entries. Null data, or no screen to drop on, gives an empty list, which
// dragEnterEvent() takes as a refusal.
std::vector<platform::Url> ContentView::acceptedFiles(const QMimeData* mime) const {
    std::vector<platform::Url> files;
    if (!mime || !mime->hasUrls()) return files;
    const auto& manager = ScreenManager::shared();
    if (!dropTargetScreen(manager.screens.get(), manager.selectedScreen.get())) return files;
    for (const auto& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        auto file = platform::Url::fileURL(url.toLocalFile().toStdString());
        if (colorSyncProfileType().conforms(file)) files.push_back(std::move(file));
    }
    return files;
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptedFiles(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setDropping(true);
}

void ContentView::dragMoveEvent(QDragMoveEvent* event) {
    // dropping_ holds the verdict of the enter event, so the files are not examined again on each
    // move.
    if (!dropping_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ContentView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropping(false);
    event->accept();
}

void ContentView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the fade back has to start here, whatever becomes
    // of the files.
    setDropping(false);
    const auto files = acceptedFiles(event->mimeData());
    const auto& manager = ScreenManager::shared();
    // The target is looked up again because the screens or the selection may have changed since
    // the drag entered.
    auto screen = dropTargetScreen(manager.screens.get(), manager.selectedScreen.get());
    if (files.empty() || !screen) {
        event->ignore();
        return;
    }
    std::vector<std::shared_ptr<DroppedItem>> items;
    for (const auto& file : files) items.push_back(std::make_shared<DroppedFile>(file));
    if (performProfileDrop(items, *screen)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The hint is in no layout, so its size has to follow the view by hand.
    dropHint_->setGeometry(rect());
}

}  // namespace velmora::ui
