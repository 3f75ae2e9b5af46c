#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/Url.h"

namespace velmora::platform {

// The colour-space model of a profile, as CoreGraphics names them.
enum class ColorSpaceModel { Monochrome, RGB, CMYK, Lab, DeviceN, Indexed, Pattern, XYZ };

// "monochrome", "RGB", "CMYK", ...: the text log lines use for a model.
std::string toString(ColorSpaceModel model);

// The video-card gamma of a profile (its vcgt tag) sampled to a ramp size, values in 0...1.
struct GammaRamps {
    std::vector<float> red, green, blue;
    friend bool operator==(const GammaRamps&, const GammaRamps&) = default;
};

// An ICC profile, opened with Little CMS. Immutable once made; safe to share between threads.
class ColorSyncProfile {
public:
    // The largest profile taken, 64 MiB. Display profiles are a few kilobytes, and even the
    // largest printer profiles, with a full table for every intent, stay far below; a larger one
    // is a damaged or hostile file, and taking it would tie up the main thread and its memory
    // on every re-apply.
    static constexpr std::size_t maximumSize = std::size_t{64} << 20;

    using Ref = std::shared_ptr<const ColorSyncProfile>;

    // The profile, or an error when the bytes are not an ICC profile Little CMS can open, or one
    // larger than maximumSize; the error's message is fit for a log line. A file is opened
    // without blocking and only when it is a regular one, and only its profile is read: the
    // header, then as many bytes as the header's size says. Bytes beyond that size are no part
    // of the profile and are not kept (data() ends there).
    static Result<Ref> openURL(const Url& url);
    static Result<Ref> openData(std::vector<std::uint8_t> bytes);
    // The same, for callers that need no reason: null when it cannot be opened.
    static Ref createWithURL(const Url& url) { return openURL(url).valueOr(nullptr); }
    static Ref createWithData(std::vector<std::uint8_t> bytes) {
        return openData(std::move(bytes)).valueOr(nullptr);
    }
    ~ColorSyncProfile();

    // The ICC profile ID, computed here over the profile's bytes (size from the header, bounded
    // by the data) with the header's flags (44-47), rendering intent (64-67) and profile ID
    // (84-99) zeroed. An ID stored in the header is never trusted.
    const std::array<std::uint8_t, 16>& md5() const { return md5_; }
    // The description (the 'desc' tag) as UTF-8; none when the profile has none.
    const std::optional<std::string>& description() const { return description_; }
    // The model of the colour space a profile of this data colour space gives; none when no
    // colour space can be made from it.
    std::optional<ColorSpaceModel> colorSpaceModel() const { return model_; }
    // The vcgt tag sampled to `size` entries a channel; none when the profile has no vcgt.
    std::optional<GammaRamps> videoCardGamma(std::size_t size) const;
    const std::vector<std::uint8_t>& data() const { return data_; }

    // The ID md5() gives, for any bytes. The three fields are zeroed in place for the digest
    // and put back before it returns, so the profile is never copied; nothing else may read the
    // bytes meanwhile.
    static std::array<std::uint8_t, 16> computeMD5(std::span<std::uint8_t> bytes);

private:
    ColorSyncProfile() = default;
    std::vector<std::uint8_t> data_;
    std::array<std::uint8_t, 16> md5_{};
    std::optional<std::string> description_;
    std::optional<ColorSpaceModel> model_;
    // The vcgt's three cmsToneCurve*, owned; all null without a vcgt. Copied out of the profile
    // when it is opened, so nothing of Little CMS is shared between threads afterwards.
    std::array<void*, 3> vcgt_{};
};

}  // namespace velmora::platform
