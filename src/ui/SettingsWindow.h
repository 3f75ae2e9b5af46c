#pragma once

#include <QSize>
#include <QWidget>

namespace velmora::ui {

class ContentView;

// The settings window: "Settings", holding a ContentView. It opens at 300 × 160 or at its
// content's minimum size where that is larger, and can never be made smaller than that minimum,
// which grows with the content. It keeps the window manager's title bar, the only way to move and
// close a window on every Linux desktop. Whoever opens it keeps it to one at a time. Main thread;
// a platform must be installed for the window's whole life.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Settings";
    static constexpr QSize kDefaultSize{300, 160};

    explicit SettingsWindow(QWidget* parent = nullptr);
    ~SettingsWindow() override;

    ContentView* contentView() const { return content_; }

private:
    ContentView* content_ = nullptr;
};

}  // namespace velmora::ui
