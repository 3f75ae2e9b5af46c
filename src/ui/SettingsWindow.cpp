#include "ui/SettingsWindow.h"

#include <QVBoxLayout>

#include "ui/ContentView.h"

namespace velmora::ui {

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(tr(kTitle));
    content_ = new ContentView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    // The layout keeps the window's minimum at its content's, also when tabs or rows are added.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    resize(kDefaultSize.expandedTo(minimumSizeHint()));
}

SettingsWindow::~SettingsWindow() = default;

}  // namespace velmora::ui
