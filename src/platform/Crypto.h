#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Digests and encodings through OpenSSL's libcrypto.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 16> md5(std::span<const std::uint8_t> bytes);
// Standard base64 (RFC 4648) with "=" padding and no line breaks.
std::string base64(std::span<const std::uint8_t> bytes);
// The bytes of such text; none unless it is padded to a multiple of four characters of the
// standard alphabet, with "=" only at the end (no line breaks, no spaces).
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text);
// Two lower-case hex digits a byte, first byte first, no separators.
std::string hexString(std::span<const std::uint8_t> bytes);

}  // namespace velmora::platform
