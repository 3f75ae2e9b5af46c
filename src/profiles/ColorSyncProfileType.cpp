#include "profiles/ColorSyncProfileType.h"

#include <array>
#include <cctype>
#include <cstring>
#include <fstream>

namespace velmora {

namespace {

constexpr std::size_t kSignatureOffset = 36;
constexpr char kSignature[] = "acsp";

bool hasProfileExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".icc" || extension == ".icm";
}

bool hasProfileSignature(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, kSignatureOffset + 4> header{};
    if (!in.read(header.data(), header.size())) return false;
    return std::memcmp(header.data() + kSignatureOffset, kSignature, 4) == 0;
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
