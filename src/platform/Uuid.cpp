/*
 * Reads UUID text into 16 bytes and writes it back. Each character is looked up in a table built
 * at compile time, and output uses upper-case digits, so text in either case comes back in the
 * canonical form.
 */
#include "platform/Uuid.h"

namespace velmora::platform {

namespace {

constexpr int hexDigitByRule(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every read of the stored list parses each record's device: looked up rather than tested.
struct HexDigits {
    signed char value[256] = {};
    constexpr HexDigits() {
        for (int c = 0; c < 256; ++c) value[c] = static_cast<signed char>(hexDigitByRule(c));
    }
};
constexpr HexDigits hexDigits;

// Where the "-" go; every other of the 36 characters is a hex digit.
constexpr bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        // The cast keeps a char above 127 from becoming a negative index; the table holds -1 for
        // such bytes, so they are refused.
        const int digit = hexDigits.value[static_cast<unsigned char>(text[i])];
        if (digit < 0) return std::nullopt;
        // The high digit comes first: "a7" stores 0x0a, then 0x0a << 4 | 7 = 0xa7. The length and
        // hyphen checks leave exactly 32 digits for the 16 bytes.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] << 4 | digit);
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    std::string text;
    appendTo(text);
    return text;
}

void Uuid::appendTo(std::string& out) const {
    static constexpr char digits[] = "0123456789ABCDEF";
    char text[36];
    std::size_t n = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 land at characters 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) text[n++] = '-';
        text[n++] = digits[bytes_[i] >> 4];
        text[n++] = digits[bytes_[i] & 15];
    }
    out.append(text, n);
}

}  // namespace velmora::platform
