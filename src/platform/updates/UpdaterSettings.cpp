/*
 * Supplies the feed address fixed at compile time through a preprocessor macro.
 */
#include "platform/updates/UpdaterSettings.h"

#ifndef VELMORA_UPDATE_FEED_URL
#define VELMORA_UPDATE_FEED_URL ""
#endif

namespace velmora::platform::updates {

std::string builtInFeedURL() {
    return VELMORA_UPDATE_FEED_URL;
}

}  // namespace velmora::platform::updates
