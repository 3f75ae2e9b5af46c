#include "platform/Displays.h"

namespace velmora::platform {

std::string toString(CGError error) {
    return "CGError(rawValue: " + std::to_string(static_cast<std::int32_t>(error)) + ")";
}

}  // namespace velmora::platform
