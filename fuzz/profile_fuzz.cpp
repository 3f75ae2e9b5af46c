// Opens arbitrary bytes as an ICC profile and reads everything the program reads from one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <utf8proc.h>

#include "platform/ColorSyncProfile.h"

using velmora::platform::ColorSyncProfile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);

    // The ID is worked out on any bytes, and must leave them as they were.
    std::vector<std::uint8_t> scratch = bytes;
    ColorSyncProfile::computeMD5(scratch);
    if (scratch != bytes) __builtin_trap();

    auto opened = ColorSyncProfile::openData(std::move(bytes));
    if (!opened) {
        if (opened.error().message.empty()) __builtin_trap();
        return 0;
    }
    const auto& profile = *opened;
    if (profile->md5() != ColorSyncProfile::computeMD5(scratch)) __builtin_trap();
    if (auto model = profile->colorSpaceModel()) {
        volatile std::size_t length = toString(*model).size();
        (void)length;
    }
    // A description is valid UTF-8 whatever the tag held.
    if (const auto& description = profile->description()) {
        const auto* text = reinterpret_cast<const utf8proc_uint8_t*>(description->data());
        auto remaining = static_cast<utf8proc_ssize_t>(description->size());
        while (remaining > 0) {
            utf8proc_int32_t codePoint;
            utf8proc_ssize_t length = utf8proc_iterate(text, remaining, &codePoint);
            if (length <= 0) __builtin_trap();
            text += length;
            remaining -= length;
        }
    }
    for (std::size_t entries : {0u, 1u, 256u}) {
        if (auto ramps = profile->videoCardGamma(entries)) {
            for (const auto* channel : {&ramps->red, &ramps->green, &ramps->blue}) {
                if (channel->size() != entries) __builtin_trap();
                for (float value : *channel) {
                    if (!(value >= 0.0f && value <= 1.0f)) __builtin_trap();
                }
            }
        }
    }
    return 0;
}
