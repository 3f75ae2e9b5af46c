/*
 * Turns ICC files into records tied to a display, and picks one screen's records out of a list.
 * Both record builders end in deviceProfileFromFile, which opens the file through openProfile and
 * derives the id and the name from what it opened. A failed open is logged there and travels up as
 * an empty result, so callers need no log line of their own. File names are cleaned only when a
 * profile brings no description.
 */
#include "profiles/DeviceProfile.h"

#include "foundation/AppLogger.h"
#include "platform/Platform.h"
#include "profiles/ScreenExtensions.h"
#include "profiles/Utf8Text.h"

namespace velmora {

namespace {

constexpr std::size_t kDigestDigits = 32;

bool isLowerHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Whether text at position holds 32 lower-case hex digits followed by "-".
bool storePrefixAt(std::string_view text, std::size_t position) {
    // position must not exceed text.size(), or this unsigned subtraction wraps; the loop in
    // cleanedFileName ensures that. Asking for 33 remaining characters keeps both the digit loop
    // and the final look at the dash inside the text.
    if (text.size() - position < kDigestDigits + 1) return false;
    for (std::size_t i = 0; i < kDigestDigits; ++i) {
        if (!isLowerHexDigit(text[position + i])) return false;
    }
    return text[position + kDigestDigits] == '-';
}

std::shared_ptr<const platform::ColorSyncProfile> openProfile(const platform::Url& url) {
    auto profile = platform::ColorSyncProfile::openURL(url);
    if (!profile) {
        const auto& error = profile.error().message;
        AppLogger::fault("Failed to create profile from " + url.path() + ": " +
                         (error.empty() ? std::string("Unknown error") : error));
    }
    // A failure becomes a null pointer here, so callers have one thing to test.
    return std::move(profile).valueOr(nullptr);
}

}  // namespace

DeviceProfile DeviceProfile::withActive(bool isActive) const {
    DeviceProfile copy = *this;
    copy.active = isActive;
    return copy;
}

std::shared_ptr<const platform::ColorSyncProfile> DeviceProfile::colorSyncProfile() const {
    return openProfile(url);
}

bool operator==(const DeviceProfile& a, const DeviceProfile& b) {
    return canonicallyEqual(a.id, b.id) && canonicallyEqual(a.name, b.name) && a.url == b.url &&
           a.device == b.device && a.active == b.active;
}

std::string cleanedFileName(std::string_view fileName) {
    std::string out;
    out.reserve(fileName.size());
    std::size_t position = 0;
    while (position < fileName.size()) {
        // With 40 hex digits and "-", positions 0 to 7 fail because the character 32 places on is
        // still a digit; those eight are copied, position 8 matches and 33 characters are skipped.
        // The test runs again right after a skip, so two prefixes in a row both go.
        if (storePrefixAt(fileName, position)) {
            position += kDigestDigits + 1;
        } else {
            out += fileName[position++];
        }
    }
    return out;
}

std::string cleanedProfileName(const platform::Url& url) {
    // A file name need not be UTF-8 on Linux; the name is shown and stored as text.
    return repairedUtf8(cleanedFileName(url.deletingPathExtension().lastPathComponent()));
}

std::string profileName(const platform::ColorSyncProfile& profile, const platform::Url& url) {
    if (const auto& description = profile.description()) return *description;
    return cleanedProfileName(url);
}

std::optional<DeviceProfile> deviceProfileFromFile(const platform::Url& url,
                                                   const platform::Uuid& device, bool active) {
    auto profile = openProfile(url);
    if (!profile) return std::nullopt;
    return DeviceProfile{md5Hex(profile->md5()), profileName(*profile, url), url, device, active};
}

std::optional<DeviceProfile> deviceProfileForScreen(const platform::Url& url,
                                                    const platform::Screen& screen) {
    // The UUID comes before the file: a display without one logs this fault alone, and the file is
    // never opened.
    auto device = displayUuidValue(screen);
    if (!device) {
        AppLogger::fault("Failed to get UUID for display " + screen.localizedName);
        return std::nullopt;
    }
    return deviceProfileFromFile(url, *device, false);
}

std::vector<DeviceProfile> profilesOfScreen(const std::vector<DeviceProfile>& profiles,
                                            const platform::Screen& screen) {
    std::vector<DeviceProfile> out;
    auto uuid = displayUuidValue(screen);
    if (!uuid) return out;
    for (const auto& profile : profiles) {
        if (profile.device == *uuid) out.push_back(profile);
    }
    return out;
}

}  // namespace velmora
