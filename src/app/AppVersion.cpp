/*
 * Reads the version from the bundle's info dictionary; a missing entry and a non-text one both
 * give the default.
 */
#include "app/AppVersion.h"

namespace velmora {

std::string appVersion(const platform::Bundle& bundle) {
    auto entry = bundle.infoDictionary.find("CFBundleShortVersionString");
    if (entry != bundle.infoDictionary.end()) {
        if (const auto* text = entry->second.asString()) return *text;
    }
    return "1.0";
}

}  // namespace velmora
