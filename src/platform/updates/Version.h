#pragma once

#include <compare>
#include <string_view>

namespace velmora::platform::updates {

// Compares two version texts piece by piece, the pieces separated by ".", each piece's leading
// digits as a number: 1.10 is newer than 1.9, and 1.2 equals 1.2.0. A piece may carry a suffix
// after its digits ("2b1", "0-rc2"); for the same number a piece without a suffix is newer
// ("1.2" > "1.2b1") and suffixes compare as text ("1.2b2" > "1.2b1"). Numbers of any length are
// compared exactly. Pure; safe from any thread.
std::strong_ordering compareVersions(std::string_view a, std::string_view b);

// Whether text can name a release: it is not empty and starts with a digit.
bool isVersionText(std::string_view text);

}  // namespace velmora::platform::updates
