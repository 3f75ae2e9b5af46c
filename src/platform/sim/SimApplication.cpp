#include "platform/sim/SimApplication.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora::sim {

namespace {

std::string shortestSeconds(double seconds) {
    // The virtual clock counts from about 1.8e9 s, where a double resolves only a few tenths of
    // a microsecond: round before printing so that 0.1 s reads "0.1".
    double rounded = std::round(seconds * 1e6) / 1e6;
    if (rounded == 0) rounded = 0;  // no "-0"
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded);
    return std::string(buffer, result.ptr);
}

}  // namespace

void SimWindow::close() {
    if (closed_ || !application_) return;
    application_->windowClosed(*this);
}

SimApplication::SimApplication(platform::MainLoop& loop,
                               platform::NotificationCenter& defaultCenter)
    : loop_(loop), defaultCenter_(defaultCenter) {}

SimApplication::~SimApplication() {
    // Windows may outlive us in a test's hands; their close() must not reach back.
    for (auto& window : windows_) window->application_ = nullptr;
}

void SimApplication::record(std::string what) {
    calls_.push_back(ApplicationCall{std::move(what), loop_.now()});
}

void SimApplication::setActivationPolicy(platform::ActivationPolicy policy) {
    policy_ = policy;
    record(policy == platform::ActivationPolicy::Regular ? "regular" : "accessory");
}

void SimApplication::activateIgnoringOtherApps() {
    record("activate");
}

std::vector<std::shared_ptr<platform::Window>> SimApplication::windows() const {
    return {windows_.begin(), windows_.end()};
}

void SimApplication::terminate() {
    record("terminate");
    terminated_ = true;
    loop_.quit();
}

std::shared_ptr<SimWindow> SimApplication::openWindow(std::string className, std::string title) {
    auto window = std::make_shared<SimWindow>(std::move(className), std::move(title));
    window->application_ = this;
    windows_.push_back(window);
    return window;
}

void SimApplication::windowClosed(SimWindow& window) {
    record("close " + window.title());
    // Marked first, so that a close() from a will-close observer does not come round again; as
    // with NSWindow, those observers still find the window in the list.
    window.closed_ = true;
    std::shared_ptr<platform::Window> object = window.shared_from_this();
    defaultCenter_.post(
        platform::Notification{platform::NSWindowWillCloseNotification, object, std::nullopt});
    window.application_ = nullptr;
    std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
}

void SimApplication::makeMain(const std::shared_ptr<SimWindow>& window) {
    if (!window || window->isClosed()) return;
    std::shared_ptr<platform::Window> object = window;
    defaultCenter_.post(
        platform::Notification{platform::NSWindowDidBecomeMainNotification, object, std::nullopt});
}

void SimApplication::finishLaunching() {
    if (delegate_) delegate_->applicationDidFinishLaunching();
}

void SimApplication::openURLs(const std::vector<platform::Url>& urls) {
    if (delegate_) delegate_->openURLs(urls);
}

std::vector<std::string> SimApplication::timeline(double start) const {
    std::vector<std::string> out;
    out.reserve(calls_.size());
    for (const auto& call : calls_)
        out.push_back(call.what + "@" + shortestSeconds(call.time - start));
    return out;
}

}  // namespace velmora::sim
