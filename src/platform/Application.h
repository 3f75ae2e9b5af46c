#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Url.h"

namespace velmora::platform {

enum class ActivationPolicy { Regular, Accessory };

// An application window. Main-thread only.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string className() const = 0;  // "NSStatusBarWindow" for the status-bar window
    virtual std::string title() const = 0;
    virtual void close() = 0;
};

// What the application tells its delegate. Called on the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    virtual void openURLs(const std::vector<Url>&) {}
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
};

inline constexpr const char* NSWindowWillCloseNotification = "NSWindowWillCloseNotification";
inline constexpr const char* NSWindowDidBecomeMainNotification =
    "NSWindowDidBecomeMainNotification";
inline constexpr const char* NSApplicationDidChangeScreenParametersNotification =
    "NSApplicationDidChangeScreenParametersNotification";

// The application object (NSApplication). Main-thread only. Window notifications go to the
// default centre with the std::shared_ptr<Window> as the object.
class Application {
public:
    virtual ~Application() = default;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void activateIgnoringOtherApps() = 0;
    virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
    // Ends the main loop in the ordinary way.
    virtual void terminate() = 0;
    virtual void setDelegate(ApplicationDelegate* delegate) = 0;
};

}  // namespace velmora::platform
