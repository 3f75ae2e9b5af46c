#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Small helpers for the UTF-8 text the profile records hold. Pure functions; any thread.

// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF) at the start of text, or 0 when it does not start with one.
std::size_t utf8SequenceLength(std::string_view text);

// The text with every byte that does not belong to a well-formed sequence replaced by U+FFFD.
// Well-formed text comes back unchanged.
std::string repairedUtf8(std::string_view text);

// Whether two texts are the same Unicode text under canonical equivalence (their NFC forms are
// equal), as a user would read them: "é" precomposed equals "e" and a combining acute. Text that is
// not well-formed UTF-8 only equals the very same bytes.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace velmora
