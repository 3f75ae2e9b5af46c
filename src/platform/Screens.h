#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace velmora::platform {

// An NSScreen: its device description (which holds the display id under "NSScreenNumber") and
// its localized name. A value; read afresh from Screens on every use.
struct Screen {
    Dictionary deviceDescription;
    std::string localizedName;

    friend bool operator==(const Screen&, const Screen&) = default;
};

inline constexpr const char* NSScreenNumber = "NSScreenNumber";

// The connected screens, in the platform's order. Main-thread only.
class Screens {
public:
    virtual ~Screens() = default;
    virtual std::vector<Screen> screens() const = 0;
    virtual std::optional<Screen> mainScreen() const = 0;
};

}  // namespace velmora::platform
