/*
 * Decides whether a file counts as a color profile: by its extension, ignoring case, or else by
 * the signature in its header. The file is read only when the extension does not match.
 */
#include "profiles/ColorSyncProfileType.h"

#include <cctype>

#include "platform/FileManager.h"

namespace velmora {

namespace {

constexpr std::size_t kSignatureOffset = 36;
constexpr char kSignature[] = "acsp";

bool hasProfileExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // non-ASCII bytes can be.
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".icc" || extension == ".icm";
}

// Read without blocking and only from a regular file: a FIFO or a device dragged over the window
// must not hang it.
bool hasProfileSignature(const std::filesystem::path& file) {
    constexpr std::size_t size = kSignatureOffset + 4;
    const auto header = platform::FileManager::defaultManager().leadingBytesAtPath(
        file, size, platform::Links::Follow);
    // The size test must come first: with a 20-byte file, compare at offset 36 would throw
    // std::out_of_range.
    return header && header->size() == size &&
           header->compare(kSignatureOffset, 4, kSignature) == 0;
}

}  // namespace

bool ColorSyncProfileType::conforms(const std::filesystem::path& file) const {
    return hasProfileExtension(file) || hasProfileSignature(file);
}

bool ColorSyncProfileType::conforms(const platform::Url& url) const {
    return url.isFileURL() && conforms(std::filesystem::path(url.path()));
}

const ColorSyncProfileType& colorSyncProfileType() {
    static const ColorSyncProfileType type;
    return type;
}

}  // namespace velmora
