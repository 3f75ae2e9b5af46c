#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Displays.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Screens.h"
#include "platform/linux/ColordRegistry.h"
#include "platform/linux/DisplayChanges.h"

namespace velmora::linuxdesktop {

// The displays of a Linux session as the screens and CoreGraphics' display calls see them: what
// the X11 and the Wayland world share. The world finds its displays and keeps them in the colord
// registry; the registry hands back the profiles set on them.
//
// Reconfiguration callbacks come on a later turn of the main loop than the change that caused
// them, followed by the screen-parameters notification on the default centre. Main-thread only.
// The loop, the centre and the registry must outlive the world.
class DisplayWorld : public platform::Screens,
                     public platform::DisplayServices,
                     public ColordRegistry::World {
public:
    DisplayWorld(platform::MainLoop& loop, platform::NotificationCenter& defaultCenter,
                 ColordRegistry& registry);
    ~DisplayWorld() override;
    DisplayWorld(const DisplayWorld&) = delete;
    DisplayWorld& operator=(const DisplayWorld&) = delete;

    // Takes in the displays present now, without any reconfiguration callback.
    virtual void start() = 0;

    // --- Screens
    std::vector<platform::Screen> screens() const override;
    std::optional<platform::Screen> mainScreen() const override;

    // --- DisplayServices
    std::optional<platform::Uuid> createUUIDFromDisplayID(
        platform::DisplayID display) const override;
    platform::DisplayID getDisplayIDFromUUID(const platform::Uuid& uuid) const override;
    platform::CGError registerReconfigurationCallback(ReconfigurationCallback callback) override;

protected:
    // The connected displays, in the order the world shows them.
    virtual std::vector<const KnownDisplay*> connected() const = 0;
    // Calls the callbacks for `changes`, then posts the screen-parameters notification.
    void deliver(std::vector<Reconfiguration> changes);

    ColordRegistry& registry_;

private:
    platform::MainLoop& loop_;
    platform::NotificationCenter& defaultCenter_;
    std::vector<ReconfigurationCallback> callbacks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::linuxdesktop
