#pragma once

namespace velmora::platform::updates {

// Whether the application is in the user's immediate focus: active, with one of its windows or
// menus in front. The user interface provides the real one (for Qt: the application state is
// Qt::ApplicationActive). Asked on the main thread.
class ApplicationFocus {
public:
    virtual ~ApplicationFocus() = default;
    virtual bool isInImmediateFocus() const = 0;
};

// A focus that says what it is told: for tests, and for running without a user interface.
class SettableApplicationFocus final : public ApplicationFocus {
public:
    explicit SettableApplicationFocus(bool focused = true) : focused_(focused) {}
    bool isInImmediateFocus() const override { return focused_; }
    void setFocused(bool focused) { focused_ = focused; }

private:
    bool focused_;
};

}  // namespace velmora::platform::updates
