/*
 * Shows one display's page: its name and UUID, a ProfileRow for each of its stored profiles, and
 * buttons to add a profile or go back to the factory one. The rows are never edited in place:
 * their buttons call the profile operations, and a changed profile setting leads through
 * scheduleRowRebuild() to a fresh set of rows. The file chooser opens from the button or from an
 * add-profile request, and chooser_ keeps it to one at a time. Its result arrives later in
 * chooserFinished(), which passes accepted files on for this view's screen.
 */
#include "ui/ScreenView.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "app/SettingsWindowModel.h"
#include "platform/Platform.h"
#include "profiles/ProfileOperations.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/SettingKeys.h"
#include "ui/SettingsAppearance.h"

namespace velmora::ui {

namespace {

constexpr qreal kRowCornerRadius = 5;
constexpr int kRowLeadingPadding = 8;
constexpr int kNameTrailingPadding = 8;

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Names come from displays and profile files: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Local files are rebuilt from their path, other URLs are parsed from their encoded form, and one
// that does not parse is dropped. The result can therefore be shorter than the choice, or empty.
std::vector<platform::Url> urlsOf(const QList<QUrl>& chosen) {
    std::vector<platform::Url> urls;
    for (const auto& url : chosen) {
        if (url.isLocalFile()) {
            urls.push_back(platform::Url::fileURL(url.toLocalFile().toStdString()));
        } else if (auto parsed = platform::Url::parse(url.toEncoded().toStdString())) {
            urls.push_back(*parsed);
        }
    }
    return urls;
}

}  // namespace

// --- ProfileRow

ProfileRow::ProfileRow(DeviceProfile profile, QWidget* parent)
    : QWidget(parent), profile_(std::move(profile)) {
    name_ = plainLabel(QString::fromStdString(profile_.name), this);
    name_->setFont(footnoteFont(font()));
    apply_ = new QPushButton(tr("Apply"), this);
    delete_ = new QPushButton(tr("Delete"), this);
    for (auto* button : {apply_, delete_}) {
        button->setFont(captionFont(font()));
        button->setAutoDefault(false);
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kRowLeadingPadding, 2, 0, 2);
    layout->setSpacing(1);
    // The row spans the tab; its items stand together in the middle.
    layout->addStretch(1);
    layout->addWidget(name_);
    layout->addSpacing(kNameTrailingPadding);
    layout->addWidget(apply_);
    layout->addWidget(delete_);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(apply_, &QPushButton::clicked, this, [this] { applyProfile(profile_); });
    connect(delete_, &QPushButton::clicked, this, [this] { deleteProfile(profile_); });
    applyForeground();
}

QColor ProfileRow::foreground() const {
    return profile_.active ? primaryTextColor(palette()) : secondaryTextColor(palette());
}

QColor ProfileRow::fill() const {
    return withOpacity(primaryTextColor(palette()), profile_.active ? 0.15 : 0.0);
}

QColor ProfileRow::border() const {
    return withOpacity(secondaryTextColor(palette()), 0.3);
}

void ProfileRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in, so that the 1-pixel border lies on whole pixels.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRowCornerRadius,
                         kRowCornerRadius);
    // The fill goes first so that the border is drawn over its edge. In a row 100 pixels wide the
    // outline runs from x = 0.5 to 99.5, and the pen covers 0 to 1 and 99 to 100.
    painter.fillPath(shape, fill());
    painter.setPen(QPen(border(), 1));
    painter.drawPath(shape);
}

// The children hold colors set by hand, which do not follow a new palette, so they are computed
// again. Only the children's palettes are written, so this does not trigger itself.
void ProfileRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyForeground();
}

// The label draws with WindowText and the buttons with ButtonText, so setting both roles lets one
// loop serve all three.
void ProfileRow::applyForeground() {
    const QColor color = foreground();
    for (QWidget* child : {static_cast<QWidget*>(name_), static_cast<QWidget*>(apply_),
                           static_cast<QWidget*>(delete_)}) {
        QPalette colored = child->palette();
        colored.setColor(QPalette::WindowText, color);
        colored.setColor(QPalette::ButtonText, color);
        child->setPalette(colored);
    }
}

// --- ScreenView

ScreenView::ScreenView(platform::Screen screen, QWidget* parent)
    : QWidget(parent), screen_(std::move(screen)) {
    auto* layout = new QVBoxLayout(this);

    title_ = plainLabel(QString::fromStdString(screen_.localizedName), this);
    QFont bold = titleFont(font());
    bold.setBold(true);
    title_->setFont(bold);
    layout->addWidget(title_, 0, Qt::AlignHCenter);

    // A display without a UUID gets no label here, and the rows follow the title directly.
    if (auto uuid = displayUUID(screen_)) {
        uuid_ = plainLabel(QString::fromStdString(*uuid), this);
        uuid_->setFont(monospacedFont(captionFont(font())));
        uuid_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette secondary = uuid_->palette();
        secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
        uuid_->setPalette(secondary);
        layout->addWidget(uuid_, 0, Qt::AlignHCenter);
    }

    rowsLayout_ = new QVBoxLayout();
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(rowsLayout_);

    auto* buttons = new QHBoxLayout();
    addProfile_ = new QPushButton(tr("Add color profile"), this);
    factoryProfile_ = new QPushButton(tr("Apply factory profile"), this);
    for (auto* button : {addProfile_, factoryProfile_}) button->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(addProfile_);
    buttons->addWidget(factoryProfile_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // The button toggles: a click while the chooser is open closes it as if canceled.
    connect(addProfile_, &QPushButton::clicked, this,
            [this] { setShowProfileChooser(!showsProfileChooser()); });
    connect(factoryProfile_, &QPushButton::clicked, this,
            [this] { resetToFactoryProfile(screen_); });

    // The first rows are made directly, which needs rowsLayout_ in place; later ones come from the
    // observer below.
    rebuildRows();
    profileChanges_ = profileKey().changes(
        false, [this](const platform::SettingChange<std::vector<DeviceProfile>>& change) {
            // A write of the list already held (every re-apply) leaves the rows as they are.
            if (change.changed()) scheduleRowRebuild();
        });
    addProfileRequests_ = std::make_unique<AddProfileRequestReaction>(
        screen_, [this] { setShowProfileChooser(true); });
}

// An open chooser is removed while the view is still whole. Left to QWidget's cleanup of children,
// it would go after this class's members; disconnecting first keeps chooserFinished() from being
// called during destruction.
ScreenView::~ScreenView() {
    if (chooser_) {
        chooser_->disconnect(this);
        delete chooser_;
    }
}

// ContentView calls this on the turn after it is built, for a request raised before the tabs
// existed.
void ScreenView::serveRaisedRequest() {
    addProfileRequests_->serveRaisedRequest();
}

// Reads the rows from the layout itself, so they come in display order and no second list has to
// be kept in step.
QList<ProfileRow*> ScreenView::rows() const {
    QList<ProfileRow*> rows;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto* row = qobject_cast<ProfileRow*>(rowsLayout_->itemAt(i)->widget())) {
            rows.push_back(row);
        }
    }
    return rows;
}

// A row's button may be what wrote the setting, so its row must outlive the click: the rows are
// rebuilt on a later turn, once for any number of writes before it.
void ScreenView::scheduleRowRebuild() {
    // Several writes before the posted turn share one rebuild, which reads the setting as it is by
    // then.
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QPointer<ScreenView> self(this);
    platform::Platform::current().mainLoop.post([self] {
        if (!self) return;
        self->rebuildPending_ = false;
        self->rebuildRows();
    });
}

void ScreenView::rebuildRows() {
    // takeAt() hands over the layout item, and an item does not own its widget, so both are
    // deleted, the widget first while the item can still name it. The rows die at once, so this
    // must not run from within a row's own click.
    while (auto* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (auto& profile : screenProfileRows(*profileKey().snapshot(), screen_)) {
        rowsLayout_->addWidget(new ProfileRow(std::move(profile), this));
    }
}

void ScreenView::setShowProfileChooser(bool show) {
    // Asking for the state already held does nothing, so a second request while the chooser is
    // open does not stack another dialog.
    if (show == showsProfileChooser()) return;
    if (!show) {
        // reject() emits finished, so closing from code takes the same path through
        // chooserFinished() as the user's cancel.
        chooser_->reject();
        return;
    }
    auto* chooser = new QFileDialog(this, tr("Add color profile"));
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setFileMode(QFileDialog::ExistingFiles);
    chooser->setNameFilter(tr("ICC profiles (*.icc *.icm)"));
    connect(chooser, &QDialog::finished, this, &ScreenView::chooserFinished);
    // Recorded before open(), which returns without waiting for the choice.
    chooser_ = chooser;
    chooser->open();
}

void ScreenView::chooserFinished(int result) {
    // chooser_ is cleared first, so the view already counts as having no chooser while the files
    // are handled and a new one may be opened.
    QPointer<QFileDialog> chooser = chooser_;
    chooser_ = nullptr;
    if (!chooser) return;
    // This runs inside the dialog's own signal, so it is deleted on a later turn; until then
    // selectedUrls() below can still be read.
    chooser->deleteLater();
    if (result != QDialog::Accepted) return;

    profileChooserSucceeded(urlsOf(chooser->selectedUrls()), screen_);
}

}  // namespace velmora::ui
