#include "platform/linux/FactoryProfile.h"

#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/Crypto.h"

namespace velmora::linuxdesktop {

namespace {

bool inDiagram(const Chromaticity& c) {
    return c.x > 0 && c.y > 0 && c.x + c.y <= 1.0;
}

std::string describe(const Edid& edid) {
    if (edid.monitorName) return *edid.monitorName;
    char product[8];
    std::snprintf(product, sizeof product, "%04X", edid.product);
    return edid.vendor + " " + product;
}

struct ProfileHandle {
    cmsHPROFILE handle;
    ~ProfileHandle() {
        if (handle) cmsCloseProfile(handle);
    }
};

cmsHPROFILE buildFromEdid(const Edid& edid) {
    const cmsCIExyY white{edid.white.x, edid.white.y, 1.0};
    const cmsCIExyYTRIPLE primaries{{edid.red.x, edid.red.y, 1.0},
                                    {edid.green.x, edid.green.y, 1.0},
                                    {edid.blue.x, edid.blue.y, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, edid.gamma.value_or(2.2));
    if (!curve) return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

bool setDescription(cmsHPROFILE profile, const std::string& text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu) return false;
    bool ok = cmsMLUsetASCII(mlu, "en", "US", text.c_str()) &&
              cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

std::optional<std::vector<std::uint8_t>> save(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

bool writeAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                     std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        if (error) *error = "cannot create " + path.parent_path().string() + ": " + ec.message();
        return false;
    }
    auto temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            if (error) *error = "cannot write " + temporary.string();
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        if (error) *error = "cannot rename to " + path.string() + ": " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace

bool hasUsableColorimetry(const Edid& edid) {
    if (!inDiagram(edid.red) || !inDiagram(edid.green) || !inDiagram(edid.blue) ||
        !inDiagram(edid.white)) {
        return false;
    }
    double area = (edid.green.x - edid.red.x) * (edid.blue.y - edid.red.y) -
                  (edid.blue.x - edid.red.x) * (edid.green.y - edid.red.y);
    return std::fabs(area) > 1e-4;
}

std::optional<std::filesystem::path> FactoryProfiles::profileFor(
    const std::optional<Edid>& edid, std::span<const std::uint8_t> edidBytes,
    std::string* error) const {
    const bool fromEdid = edid && hasUsableColorimetry(*edid);
    auto path = fromEdid
                    ? folder_ / ("edid-" + platform::hexString(platform::md5(edidBytes)) + ".icc")
                    : folder_ / "sRGB.icc";
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;

    ProfileHandle profile{fromEdid ? buildFromEdid(*edid) : cmsCreate_sRGBProfile()};
    if (!profile.handle) {
        if (error) *error = "Little CMS cannot build the profile";
        return std::nullopt;
    }
    if (!setDescription(profile.handle, fromEdid ? describe(*edid) : "sRGB IEC61966-2.1")) {
        if (error) *error = "Little CMS cannot describe the profile";
        return std::nullopt;
    }
    auto bytes = save(profile.handle);
    if (!bytes) {
        if (error) *error = "Little CMS cannot save the profile";
        return std::nullopt;
    }
    if (!writeAtomically(path, *bytes, error)) return std::nullopt;
    return path;
}

}  // namespace velmora::linuxdesktop
