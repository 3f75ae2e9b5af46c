#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Url.h"

namespace velmora::sim {

class SimApplication;

// A simulated window. close() posts NSWindowWillCloseNotification and takes it off the list; a
// window that is closed already, or whose application is gone, ignores it.
class SimWindow final : public platform::Window, public std::enable_shared_from_this<SimWindow> {
public:
    SimWindow(std::string className, std::string title)
        : className_(std::move(className)), title_(std::move(title)) {}
    std::string className() const override { return className_; }
    std::string title() const override { return title_; }
    void close() override;
    bool isClosed() const { return closed_; }

private:
    friend class SimApplication;
    std::string className_;
    std::string title_;
    bool closed_ = false;
    SimApplication* application_ = nullptr;
};

// One recorded call on the application, with the virtual time it came at.
struct ApplicationCall {
    std::string what;  // "regular", "accessory", "activate", "terminate", "close <title>"
    double time;       // seconds since 1970, from the main loop's clock
    friend bool operator==(const ApplicationCall&, const ApplicationCall&) = default;
};

// The application object of the simulated platform: records every call in order, on the main
// loop's clock, so tests can compare timelines. The activation policy starts as regular, as
// NSApplication's does, without a recorded call. terminate() records, then ends the main loop
// (MainLoop::quit); it asks the delegate nothing. Main-thread only.
class SimApplication final : public platform::Application {
public:
    SimApplication(platform::MainLoop& loop, platform::NotificationCenter& defaultCenter);
    ~SimApplication() override;
    SimApplication(const SimApplication&) = delete;
    SimApplication& operator=(const SimApplication&) = delete;

    void setActivationPolicy(platform::ActivationPolicy policy) override;
    platform::ActivationPolicy activationPolicy() const override { return policy_; }
    void activateIgnoringOtherApps() override;
    // The open windows, in the order they were opened.
    std::vector<std::shared_ptr<platform::Window>> windows() const override;
    void terminate() override;
    void setDelegate(platform::ApplicationDelegate* delegate) override { delegate_ = delegate; }

    // --- The outside world
    std::shared_ptr<SimWindow> openWindow(std::string className, std::string title);
    // Posts NSWindowDidBecomeMainNotification for the window (nothing for a closed one).
    void makeMain(const std::shared_ptr<SimWindow>& window);
    platform::ApplicationDelegate* delegate() const { return delegate_; }
    void finishLaunching();  // the delegate's applicationDidFinishLaunching
    void openURLs(const std::vector<platform::Url>& urls);  // the delegate's openURLs

    // --- Inspection
    const std::vector<ApplicationCall>& calls() const { return calls_; }
    // The calls as "what@seconds-after-start", in the shortest decimal text of the seconds
    // (rounded to the microsecond): "regular@0", "activate@1.5".
    std::vector<std::string> timeline(double start) const;
    void clearCalls() { calls_.clear(); }
    bool terminated() const { return terminated_; }

private:
    friend class SimWindow;
    void record(std::string what);
    void windowClosed(SimWindow& window);

    platform::MainLoop& loop_;
    platform::NotificationCenter& defaultCenter_;
    platform::ActivationPolicy policy_ = platform::ActivationPolicy::Regular;
    platform::ApplicationDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<SimWindow>> windows_;
    std::vector<ApplicationCall> calls_;
    bool terminated_ = false;
};

}  // namespace velmora::sim
