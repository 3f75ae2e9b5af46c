/*
 * Collects settings through chained setters and turns them into the bytes of an ICC profile when
 * build() is called. build() creates a base profile for the kind, replaces or removes its
 * description, adds the optional vcgt and padding tags, saves the result to memory and overwrites
 * the creation date last, directly in the bytes. The CMYK kind is put together tag by tag, its two
 * lookup tables sampled from a small ink model and its inverse. Library handles live in unique_ptr
 * types, and checked failures leave as std::runtime_error through fail().
 */
#include "platform/sim/IccProfileBuilder.h"

#include <lcms2.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace velmora::sim {

namespace {

// Every profile carries this creation date, so equal settings give equal bytes (and one MD5).
constexpr std::array<std::uint16_t, 6> kCreationDate{2024, 1, 1, 12, 0, 0};
// Signature of the private tag that padding() adds.
constexpr cmsTagSignature kPaddingTag = static_cast<cmsTagSignature>(0x766c6d70);  // 'vlmp'

struct ContextDeleter {
    void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct ProfileDeleter {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct CurveDeleter {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
struct MluDeleter {
    void operator()(cmsMLU* mlu) const { cmsMLUfree(mlu); }
};
struct PipelineDeleter {
    void operator()(cmsPipeline* pipeline) const { cmsPipelineFree(pipeline); }
};
using Context = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;
using Profile = std::unique_ptr<void, ProfileDeleter>;
using Curve = std::unique_ptr<cmsToneCurve, CurveDeleter>;
using Mlu = std::unique_ptr<cmsMLU, MluDeleter>;
using Pipeline = std::unique_ptr<cmsPipeline, PipelineDeleter>;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("IccProfileBuilder: " + what);
}

// Passes a handle through, so an allocation can be tested inside the expression that uses it; null
// throws.
template <typename T>
T check(T value, const char* what) {
    if (!value) fail(what);
    return value;
}

// Little CMS stores wide text as UTF-16 code units, one per wchar_t, so characters outside the
// basic plane go in as surrogate pairs; invalid UTF-8 becomes U+FFFD.
std::wstring utf16Units(const std::string& text) {
    std::wstring units;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto remaining = static_cast<utf8proc_ssize_t>(text.size());
    while (remaining > 0) {
        utf8proc_int32_t codePoint = 0;
        utf8proc_ssize_t length = utf8proc_iterate(bytes, remaining, &codePoint);
        // Invalid input advances by one byte, which keeps the loop moving: the bytes FF 61 become
        // U+FFFD and then the letter a.
        if (length <= 0) {
            codePoint = 0xFFFD;
            length = 1;
        }
        // U+1F600 leaves 0xF600 after the subtraction; its upper bits 0x3D give 0xD83D and its
        // lower ten bits 0x200 give 0xDE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            units.push_back(static_cast<wchar_t>(0xD800 + (codePoint >> 10)));
            units.push_back(static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            units.push_back(static_cast<wchar_t>(codePoint));
        }
        bytes += length;
        remaining -= length;
    }
    return units;
}

void writeText(cmsContext context, cmsHPROFILE profile, cmsTagSignature tag,
               const std::string& text) {
    Mlu mlu(check(cmsMLUalloc(context, 1), "cannot allocate text"));
    std::wstring units = utf16Units(text);
    // The text is read up to its first null character, so a description with an embedded null ends
    // there.
    if (!cmsMLUsetWide(mlu.get(), "en", "US", units.c_str())) fail("cannot set text");
    if (!cmsWriteTag(profile, tag, mlu.get())) fail("cannot write a text tag");
}

// A simple ink model for the CMYK profile: the ink covers its complementary primary
// multiplicatively, and black darkens everything.
void linearRgbToLab(double r, double g, double b, cmsUInt16Number out[3]) {
    // sRGB's primaries adapted to D50 (Bradford).
    cmsCIEXYZ xyz{0.4360747 * r + 0.3850649 * g + 0.1430804 * b,
                  0.2225045 * r + 0.7168786 * g + 0.0606169 * b,
                  0.0139322 * r + 0.0971045 * g + 0.7141733 * b};
    cmsCIELab lab;
    // The matrix rows add up to the D50 white, so r = g = b = 1 comes out as about L 100, a 0, b
    // 0. The inputs are linear light; no tone curve is applied.
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    cmsFloat2LabEncoded(out, &lab);
}

int cmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    // 65535 is full ink. Full cyan without black gives RGB 0, 1, 1; adding half black gives 0,
    // 0.5, 0.5. Returning TRUE lets the sampling go on to the next node.
    double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    linearRgbToLab((1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k), out);
    return TRUE;
}

int labToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    cmsCIEXYZ xyz;
    cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
    // The inverse of the matrix above.
    double r = 3.1338561 * xyz.X - 1.6168667 * xyz.Y - 0.4906146 * xyz.Z;
    double g = -0.9787684 * xyz.X + 1.9161415 * xyz.Y + 0.0334540 * xyz.Z;
    double b = 0.0719453 * xyz.X - 0.2289914 * xyz.Y + 1.4052427 * xyz.Z;
    // The Lab grid also covers colours outside this RGB space; clamping brings them to its edge
    // before the inks are split.
    r = std::clamp(r, 0.0, 1.0);
    g = std::clamp(g, 0.0, 1.0);
    b = std::clamp(b, 0.0, 1.0);
    // Black takes all the darkness the three primaries share: RGB 0.5, 0.25, 0.5 gives k 0.5 and
    // inks 0, 0.5, 0. cmykToLab() turns these back into the same RGB, 0.25 being (1 - 0.5) * (1 -
    // 0.5).
    double k = 1 - std::max({r, g, b});
    auto ink = [k](double primary) {
        // Pure black would divide by zero here; it gets black ink alone.
        return k >= 1 ? 0.0 : (1 - primary - k) / (1 - k);
    };
    double inks[4] = {ink(r), ink(g), ink(b), k};
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<cmsUInt16Number>(std::clamp(inks[i], 0.0, 1.0) * 65535.0 + 0.5);
    }
    return TRUE;
}

// Identity curves, a CLUT sampled from `sampler`, identity curves: the shape an A2B/B2A tag
// of a version 4 profile can hold.
Pipeline clutPipeline(cmsContext context, cmsUInt32Number inputs, cmsUInt32Number outputs,
                      cmsUInt32Number gridPoints, cmsSAMPLER16 sampler) {
    Pipeline pipeline(check(cmsPipelineAlloc(context, inputs, outputs), "cannot allocate a LUT"));
    cmsStage* clut = check(cmsStageAllocCLut16bit(context, gridPoints, inputs, outputs, nullptr),
                           "cannot allocate a CLUT");
    // The sampler runs once for each grid node: 5 points on 4 inputs make 625 calls, 9 points on 3
    // inputs make 729.
    if (!cmsStageSampleCLut16bit(clut, sampler, nullptr, 0)) {
        // The stage is not in the pipeline yet, so the pipeline's deleter would not free it.
        cmsStageFree(clut);
        fail("cannot sample the CLUT");
    }
    bool inserted =
        cmsPipelineInsertStage(
            pipeline.get(), cmsAT_END,
            check(cmsStageAllocToneCurves(context, inputs, nullptr), "cannot allocate curves")) &&
        cmsPipelineInsertStage(pipeline.get(), cmsAT_END, clut) &&
        cmsPipelineInsertStage(
            pipeline.get(), cmsAT_END,
            check(cmsStageAllocToneCurves(context, outputs, nullptr), "cannot allocate curves"));
    if (!inserted) fail("cannot build a LUT");
    return pipeline;
}

Profile cmykOutputProfile(cmsContext context) {
    Profile profile(check(cmsCreateProfilePlaceholder(context), "cannot create a profile"));
    // The version has to be set before the tables are written, because Little CMS picks the tag
    // type by it when cmsWriteTag() is called.
    cmsSetProfileVersion(profile.get(), 4.3);
    cmsSetDeviceClass(profile.get(), cmsSigOutputClass);
    cmsSetColorSpace(profile.get(), cmsSigCmykData);
    cmsSetPCS(profile.get(), cmsSigLabData);
    cmsSetHeaderRenderingIntent(profile.get(), INTENT_PERCEPTUAL);
    Pipeline toLab = clutPipeline(context, 4, 3, 5, cmykToLab);
    Pipeline toCmyk = clutPipeline(context, 3, 4, 9, labToCmyk);
    if (!cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ()) ||
        !cmsWriteTag(profile.get(), cmsSigAToB0Tag, toLab.get()) ||
        !cmsWriteTag(profile.get(), cmsSigBToA0Tag, toCmyk.get())) {
        fail("cannot write the CMYK tags");
    }
    writeText(context, profile.get(), cmsSigCopyrightTag, "No copyright, use freely");
    return profile;
}

Profile baseProfile(cmsContext context, IccProfileBuilder::Kind kind, double gamma) {
    switch (kind) {
        case IccProfileBuilder::Kind::RGB: {
            Curve curve(check(cmsBuildGamma(context, gamma), "cannot build the tone curve"));
            // The three channels share one curve; the library copies it into its tags, so it can
            // be freed when this block ends.
            cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
            const cmsCIExyY white{0.3127, 0.3290, 1.0};
            const cmsCIExyYTRIPLE primaries{
                {0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
            return Profile(check(cmsCreateRGBProfileTHR(context, &white, &primaries, curves),
                                 "cannot create the RGB profile"));
        }
        case IccProfileBuilder::Kind::Gray: {
            Curve curve(check(cmsBuildGamma(context, gamma), "cannot build the tone curve"));
            return Profile(check(cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve.get()),
                                 "cannot create the grey profile"));
        }
        case IccProfileBuilder::Kind::CMYK:
            return cmykOutputProfile(context);
        case IccProfileBuilder::Kind::Lab:
            return Profile(
                check(cmsCreateLab4ProfileTHR(context, nullptr), "cannot create the Lab profile"));
    }
    fail("unknown kind");
}

void writeVcgt(cmsContext context, cmsHPROFILE profile,
               const std::array<const std::vector<float>*, 3>& tables) {
    std::array<Curve, 3> curves;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<float>& table = *tables[i];
        // This limit is checked only during build(), so zeroVcgt(1) is accepted and the exception
        // comes later.
        if (table.size() < 2) fail("a vcgt table needs at least two entries");
        curves[i].reset(
            check(cmsBuildTabulatedToneCurveFloat(
                      context, static_cast<cmsUInt32Number>(table.size()), table.data()),
                  "cannot build a vcgt curve"));
    }
    cmsToneCurve* raw[3] = {curves[0].get(), curves[1].get(), curves[2].get()};
    if (!cmsWriteTag(profile, cmsSigVcgtTag, raw)) fail("cannot write the vcgt");
}

// size counts the whole tag: 100 bytes are 8 of header and 92 of pattern. Bytes 4 to 7 stay zero
// from the vector's construction, and a size under 4 holds only the start of the signature.
std::vector<std::uint8_t> paddingBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // The tag's type signature and reserved word, then a fixed pattern.
    const std::uint8_t type[4] = {'v', 'l', 'm', 'p'};
    std::copy_n(type, std::min<std::size_t>(4, size), bytes.begin());
    std::uint32_t state = 0x9E3779B9u;
    for (std::size_t i = 8; i < size; ++i) {
        // Unsigned arithmetic wraps and the seed is fixed, so the same size gives the same bytes.
        // The top byte is used because the low bits of such a generator repeat quickly.
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

}  // namespace

IccProfileBuilder& IccProfileBuilder::description(std::string text) {
    description_ = std::move(text);
    return *this;
}

IccProfileBuilder& IccProfileBuilder::gamma(double value) {
    gamma_ = value;
    return *this;
}

IccProfileBuilder& IccProfileBuilder::vcgt(std::vector<float> red, std::vector<float> green,
                                           std::vector<float> blue) {
    vcgtRed_ = std::move(red);
    vcgtGreen_ = std::move(green);
    vcgtBlue_ = std::move(blue);
    return *this;
}

IccProfileBuilder& IccProfileBuilder::zeroVcgt(std::size_t entries) {
    std::vector<float> zero(entries, 0.0f);
    return vcgt(zero, zero, zero);
}

IccProfileBuilder& IccProfileBuilder::padding(std::size_t bytes) {
    padding_ = bytes;
    return *this;
}

std::vector<std::uint8_t> IccProfileBuilder::build() const {
    // The context is declared first so that it is destroyed last, after the profile that lives in
    // it.
    Context context(check(cmsCreateContext(nullptr, nullptr), "cannot create a context"));
    Profile profile = baseProfile(context.get(), kind_, gamma_);

    // The built-in profiles come with a description of their own; ours has one only on request.
    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, nullptr);
    if (description_) {
        writeText(context.get(), profile.get(), cmsSigProfileDescriptionTag, *description_);
    }
    // Red alone decides: vcgt() sets the three tables together, so the other two are present
    // whenever it is.
    if (vcgtRed_) writeVcgt(context.get(), profile.get(), {&*vcgtRed_, &*vcgtGreen_, &*vcgtBlue_});
    if (padding_ > 0) {
        std::vector<std::uint8_t> raw = paddingBytes(padding_);
        if (!cmsWriteRawTag(profile.get(), kPaddingTag, raw.data(),
                            static_cast<cmsUInt32Number>(raw.size()))) {
            fail("cannot write the padding");
        }
    }

    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size)) fail("cannot size the profile");
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) fail("cannot save the profile");
    bytes.resize(size);

    for (std::size_t i = 0; i < kCreationDate.size(); ++i) {
        // The ICC header keeps the date in bytes 24 to 35 as six big-endian 16-bit numbers: 2024
        // is 0x07E8, so byte 24 becomes 0x07 and byte 25 becomes 0xE8. This comes after saving,
        // because the library writes a creation time of its own.
        bytes[24 + 2 * i] = static_cast<std::uint8_t>(kCreationDate[i] >> 8);
        bytes[25 + 2 * i] = static_cast<std::uint8_t>(kCreationDate[i]);
    }
    return bytes;
}

std::filesystem::path IccProfileBuilder::writeTo(const std::filesystem::path& path) const {
    // Building comes before the file is opened, so a failed build leaves an existing file
    // untouched.
    std::vector<std::uint8_t> bytes = build();
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so the one test after it catches a failed open, a failed write
    // and a full disk noticed late.
    out.close();
    if (!out) fail("cannot write " + path.string());
    return path;
}

}  // namespace velmora::sim
