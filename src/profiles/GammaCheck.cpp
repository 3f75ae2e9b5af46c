/*
 * Reads a display's transfer tables, judges whether they are black, and resets the ColorSync
 * settings if so. restoreIfBlackGamma drives the other two functions and treats a failed read like
 * black tables.
 */
#include "profiles/GammaCheck.h"

#include <algorithm>
#include <string>

#include "foundation/AppLogger.h"
#include "platform/Platform.h"

namespace velmora {

std::optional<GammaTables> readGammaTables(platform::DisplayID display) {
    GammaTables tables;
    auto error = platform::Platform::current().displays.getDisplayTransferByTable(
        display, kGammaTableCapacity, tables.red.data(), tables.green.data(), tables.blue.data(),
        &tables.sampleCount);
    if (error != platform::CGError::Success) {
        AppLogger::fault("Error reading Gamma for " + std::to_string(display) + ": " +
                         platform::toString(error));
        return std::nullopt;
    }
    return tables;
}

bool gammaTablesAllZero(const GammaTables& tables) {
    // No samples means nothing was delivered, whatever the arrays hold.
    if (tables.sampleCount == 0) return true;
    const auto zero = [](float entry) {
        return entry == 0.0f;
    };
    // The full capacity is scanned rather than sampleCount entries; this works because
    // readGammaTables starts from zeroed arrays, so unfilled entries cannot hide a black table.
    return std::all_of(tables.red.begin(), tables.red.end(), zero) &&
           std::all_of(tables.green.begin(), tables.green.end(), zero) &&
           std::all_of(tables.blue.begin(), tables.blue.end(), zero);
}

bool restoreIfBlackGamma(platform::DisplayID display) {
    auto tables = readGammaTables(display);
    if (tables && !gammaTablesAllZero(*tables)) return false;
    AppLogger::error("Zero (BLACK) gamma tables didn't work for display " +
                     std::to_string(display) + "!\nTrying to reset ColorSync settings...");
    // The tables are not read again afterwards: true means a restore was requested, not that it
    // helped.
    platform::Platform::current().displays.restoreColorSyncSettings();
    return true;
}

}  // namespace velmora
