/*
 * Derives two facts from the current platform, the machine identifier and the preview flag, each
 * computed by a ProcessWide factory on first use. For the identifier, the serial number passes
 * through trimmed, SHA-256 and base64 inside hashSerialNumber, which holds no state of its own.
 */
#include "foundation/MachineIdentifier.h"

#include <utf8proc.h>

#include <algorithm>
#include <memory>
#include <span>

#include "platform/Crypto.h"
#include "platform/Platform.h"
#include "platform/ProcessWide.h"

namespace velmora {

namespace {

// White space and line breaks in Unicode's sense: the separators (Zs, Zl, Zp), tab, the line
// breaks U+000A to U+000D and U+0085.
bool isWhitespaceOrNewline(utf8proc_int32_t c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    auto category = utf8proc_category(c);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

// Cuts only at the ends: for " AB 1\n" begin becomes 1 and end 5, giving "AB 1" with its inner
// space kept.
std::string trimmed(const std::string& text) {
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto size = static_cast<utf8proc_ssize_t>(text.size());
    // Walk the code points once, remembering where the first and past the last non-space lie.
    utf8proc_ssize_t begin = -1, end = 0, position = 0;
    while (position < size) {
        utf8proc_int32_t c;
        auto length = utf8proc_iterate(bytes + position, size - position, &c);
        // A length of zero or less offers no step to advance by, so the loop has to end here.
        if (length <= 0) {
            // Not UTF-8 from here on: keep these bytes as they are.
            if (begin < 0) begin = position;
            end = size;
            break;
        }
        if (!isWhitespaceOrNewline(c)) {
            if (begin < 0) begin = position;
            end = position + length;
        }
        position += length;
    }
    // No code point counted as text, so empty or all-space input gives an empty string.
    if (begin < 0) return {};
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

platform::ProcessWide<std::string>& identifier() {
    static platform::ProcessWide<std::string> value([] {
        auto serial = platform::Platform::current().hardware.serialNumber();
        // Only an absent serial number gives "unknown"; a blank one is still hashed, as empty
        // text.
        return std::make_unique<std::string>(serial ? hashSerialNumber(*serial) : "unknown");
    });
    return value;
}

platform::ProcessWide<bool>& preview() {
    static platform::ProcessWide<bool> value([] {
        const auto& environment = platform::Platform::current().processInfo.environment;
        auto found = environment.find("XCODE_RUNNING_FOR_PREVIEWS");
        return std::make_unique<bool>(found != environment.end() && found->second == "1");
    });
    return value;
}

}  // namespace

// The result depends on every step here, so changing the trimming, the length or the replacements
// gives the same machine a different identifier.
std::string hashSerialNumber(const std::string& serialNumber) {
    std::string text = trimmed(serialNumber);
    auto digest = platform::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // 20 bytes are six groups of three and two left over: 6 × 4 + 4 = 28 characters, the last one
    // padding.
    std::string encoded = platform::base64(std::span(digest).first(20));
    // Both characters become ".", so the text can no longer be decoded back to the digest bytes.
    std::replace(encoded.begin(), encoded.end(), '/', '.');
    std::replace(encoded.begin(), encoded.end(), '+', '.');
    return encoded;
}

const std::string& hashedSerialNumber() {
    return identifier().get();
}

bool isPreview() {
    return preview().get();
}

}  // namespace velmora
