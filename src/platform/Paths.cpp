/*
 * Derives the three folders from one root without creating them.
 */
#include "platform/Paths.h"

namespace velmora::platform {

Paths Paths::under(const std::filesystem::path& root) {
    return Paths{root / "config", root / "data", root / "cache"};
}

}  // namespace velmora::platform
