/*
 * Finds or makes the ICC file that serves as a display's factory profile. profileFor() chooses
 * between the EDID and sRGB, returns the file if it is already there, and otherwise builds the
 * profile in memory, names it, serialises it and writes it. The file name carries the MD5 of the
 * raw EDID bytes, so monitors with identical EDIDs share a file, and displays without usable
 * colour data share sRGB.icc.
 */
#include "platform/linux/FactoryProfile.h"

#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/Crypto.h"

namespace velmora::linuxdesktop {

namespace {

// Blank colour fields decode to 0 and fail here. A white point with y = 0 must not get through,
// since converting xyY to XYZ divides by y.
bool inDiagram(const Chromaticity& c) {
    return c.x > 0 && c.y > 0 && c.x + c.y <= 1.0;
}

std::string describe(const Edid& edid) {
    if (edid.monitorName) return *edid.monitorName;
    // A 16-bit product prints as exactly four hex digits, so the buffer is large enough: vendor
    // "ABC" with product 0x40F gives "ABC 040F".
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
    // One curve serves all three channels and is freed once; the profile holds its own copies of
    // the tags written to it.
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
    // With a null buffer the call only reports the size needed; the second call fills the buffer.
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

}  // namespace

bool hasUsableColorimetry(const Edid& edid) {
    if (!inDiagram(edid.red) || !inDiagram(edid.green) || !inDiagram(edid.blue) ||
        !inDiagram(edid.white)) {
        return false;
    }
    // Twice the signed area of the red-green-blue triangle; the sign depends on the winding order,
    // hence the fabs below. The sRGB primaries give about 0.224, three points on a line give 0.
    double area = (edid.green.x - edid.red.x) * (edid.blue.y - edid.red.y) -
                  (edid.blue.x - edid.red.x) * (edid.green.y - edid.red.y);
    return std::fabs(area) > 1e-4;
}

platform::Result<std::filesystem::path> FactoryProfiles::profileFor(
    const std::optional<Edid>& edid, std::span<const std::uint8_t> edidBytes) const {
    const bool fromEdid = edid && hasUsableColorimetry(*edid);
    auto path = fromEdid
                    ? folder_ / ("edid-" + platform::hexString(platform::md5(edidBytes)) + ".icc")
                    : folder_ / "sRGB.icc";
    std::error_code ec;
    // An existing file is returned unopened, so a change to how profiles are built does not reach
    // a display whose file is already there.
    if (std::filesystem::is_regular_file(path, ec)) return path;

    // The holder closes the profile on each return below, the error ones included.
    ProfileHandle profile{fromEdid ? buildFromEdid(*edid) : cmsCreate_sRGBProfile()};
    if (!profile.handle) return platform::Error{"Little CMS cannot build the profile"};
    if (!setDescription(profile.handle, fromEdid ? describe(*edid) : "sRGB IEC61966-2.1"))
        return platform::Error{"Little CMS cannot describe the profile"};
    auto bytes = save(profile.handle);
    if (!bytes) return platform::Error{"Little CMS cannot save the profile"};
    if (auto made = files_.createDirectory(folder_); !made)
        return made.error().within("cannot create " + folder_.string());
    // Readable by everyone, as the colour daemon's own profiles are.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto written = files_.writeFileAtomically(path, text, 0666); !written)
        return written.error().within("cannot write " + path.string());
    return path;
}

}  // namespace velmora::linuxdesktop
