/*
 * Measures, repairs and compares UTF-8 text. Repair walks the text by the lengths the sequence
 * check returns and substitutes where it returns 0. Comparison does not use that check: it tries
 * equal bytes, then plain ASCII, and only then pays for normalisation by utf8proc, which rejects
 * malformed text itself.
 */
#include "profiles/Utf8Text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace velmora {

namespace {

bool inRange(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<std::string> nfc(std::string_view text) {
    utf8proc_uint8_t* mapped = nullptr;
    auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                               static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                               static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc allocates the result with malloc and leaves it to the caller. Taking it over before
    // the error test frees it on every path.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
    if (length < 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char first = byte(0);
    if (first < 0x80) return 1;
    // The sequence's length and the range its second byte must fall in, by its first byte.
    struct Form {
        unsigned char first, last;
        std::size_t length;
        unsigned char low, high;
    };
    // Bytes 80 to C1 and F5 to FF start no sequence. The narrowed second bytes shut out bad
    // values: E0 80 80 would be overlong, ED A0 80 the surrogate D800, and F4 90 80 80 the value
    // 110000.
    static constexpr Form forms[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
        {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
        {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    const Form* form = nullptr;
    for (const auto& f : forms) {
        if (inRange(first, f.first, f.last)) form = &f;
    }
    if (!form) return 0;
    const std::size_t length = form->length;
    const unsigned char low = form->low, high = form->high;
    // The size is tested first, so a cut-off sequence such as E2 82 gives 0 without a read past
    // the end.
    if (text.size() < length || !inRange(byte(1), low, high)) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!inRange(byte(i), 0x80, 0xBF)) return 0;
    }
    return length;
}

std::string repairedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = utf8SequenceLength(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Skipping a single byte lets the next valid sequence be found: E2 82 41 gives two
            // replacement characters, then "A".
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII is its own normal form: different ASCII texts never compose into the same one.
    if (isAscii(a) && isAscii(b)) return false;
    auto normalA = nfc(a);
    auto normalB = nfc(b);
    // Both forms must exist, so two different malformed texts do not match merely because both
    // failed.
    return normalA && normalB && *normalA == *normalB;
}

}  // namespace velmora
