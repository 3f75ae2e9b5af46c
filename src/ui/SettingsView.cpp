/*
 * Builds the settings form and keeps its controls in step with the values behind them. A user's
 * action writes straight to its target: the stored setting, the interval picker, the update view
 * or the login item. A reported change takes the other way and only schedules refresh, which reads
 * the values again on a later turn of the main loop. The login toggle stays outside that loop and
 * reads its own status while it paints.
 */
#include "ui/SettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/SettingsWindowModel.h"
#include "app/UpdateSettingKeys.h"
#include "platform/Platform.h"
#include "profiles/SettingKeys.h"
#include "ui/LiteralText.h"
#include "ui/SettingsAppearance.h"

namespace velmora::ui {

namespace {

constexpr qreal kFormCornerRadius = 10;

// The login item keeps the truth: the toggle shows its status whenever it is drawn, and a click
// asks for the other state and then shows what the item reports.
class LoginItemToggle final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

    // Runs inside paintEvent, where setChecked asks for another repaint. That repaint finds both
    // states equal and returns early, so painting settles.
    void showStatus() {
        const bool on = launchAtLoginIsOn();
        if (isChecked() == on) return;
        QSignalBlocker quiet(this);
        setChecked(on);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        showStatus();
        QCheckBox::paintEvent(event);
    }
    // Replaces the usual flip of the check mark. The request is the opposite of the item's present
    // status, not of the mark drawn. If the item is off and stays off after the request, the box
    // stays unchecked.
    void nextCheckState() override {
        setLaunchAtLogin(!launchAtLoginIsOn());
        showStatus();
    }
};

}  // namespace

SettingsView::SettingsView(QWidget* parent) : QWidget(parent) {
    menubarIcon_ = new QCheckBox(tr("Show menubar icon"), this);
    auto* loginToggle = new LoginItemToggle(tr("Launch at login"), this);
    launchAtLogin_ = loginToggle;

    intervalTitle_ = new QLabel(tr(UpdateIntervalPicker::title), this);
    interval_ = new QComboBox(this);
    for (const auto& entry : UpdateIntervalPicker::entries) {
        interval_->addItem(tr(entry.text), QVariant::fromValue<qint64>(entry.seconds));
    }
    intervalTitle_->setBuddy(interval_);

    update_ = new QPushButton(this);
    update_->setAutoDefault(false);
    version_ = new QLabel(this);
    version_->setTextFormat(Qt::PlainText);
    version_->setFont(monospacedFont(font()));
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(12, 10, 12, 10);
    form->addWidget(menubarIcon_);
    form->addWidget(launchAtLogin_);
    auto* intervalRow = new QHBoxLayout();
    intervalRow->addWidget(intervalTitle_);
    intervalRow->addStretch(1);
    intervalRow->addWidget(interval_);
    form->addLayout(intervalRow);
    auto* bottomRow = new QHBoxLayout();
    bottomRow->addWidget(update_, 0, Qt::AlignVCenter);
    bottomRow->addStretch(1);
    bottomRow->addWidget(version_, 0, Qt::AlignVCenter);
    form->addLayout(bottomRow);
    form->addStretch(1);

    // clicked and activated come from the user's actions only, so the values that refresh sets are
    // not written back as new choices.
    connect(menubarIcon_, &QCheckBox::clicked, this,
            [](bool checked) { showMenubarIconKey().set(checked); });
    connect(interval_, &QComboBox::activated, this,
            [this](int index) { picker_.select(interval_->itemData(index).value<qint64>()); });
    connect(update_, &QPushButton::clicked, this, [this] { updateView_.activate(); });

    refresh();
    loginToggle->showStatus();
    menubarIconChanges_ =
        showMenubarIconKey().changes(false, [this](const auto&) { scheduleRefresh(); });
    intervalChanges_ =
        updateCheckIntervalKey().changes(false, [this](const auto&) { scheduleRefresh(); });
    updateChanges_ = updateView_.observe([this] { scheduleRefresh(); });
}

SettingsView::~SettingsView() = default;

// Several changes before the posted call runs lead to one refresh. The flag is cleared before
// refresh, so a change raised during it posts another. The guarded pointer covers a view destroyed
// while the call is still queued.
void SettingsView::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QPointer<SettingsView> self(this);
    platform::Platform::current().mainLoop.post([self] {
        if (!self) return;
        self->refreshPending_ = false;
        self->refresh();
    });
}

void SettingsView::refresh() {
    {
        QSignalBlocker quiet(menubarIcon_);
        menubarIcon_->setChecked(showMenubarIconKey().get());
    }
    {
        QSignalBlocker quiet(interval_);
        auto entry = picker_.selectedEntry();
        // The entry serves as the combo box index because the items were added in the order of the
        // picker's entries. With no matching entry, -1 leaves the box without a selection.
        interval_->setCurrentIndex(entry ? static_cast<int>(*entry) : -1);
    }
    update_->setText(literalText(updateView_.title()));
    update_->setEnabled(updateView_.isEnabled());
    version_->setText(QString::fromStdString(versionText()));
}

void SettingsView::paintEvent(QPaintEvent*) {
    // The grouped form: its rows on a rounded panel of the base colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), kFormCornerRadius, kFormCornerRadius);
    painter.fillPath(panel, palette().color(QPalette::Base));
}

}  // namespace velmora::ui
