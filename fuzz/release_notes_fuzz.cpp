// Turns arbitrary bytes into release notes as the update dialog shows them, both as a notes page
// (HTML) and as an item's description, and checks the text's shape: no white space at either end,
// no line ends other than "\n", no run of spaces, never more than one empty line, and valid UTF-8
// out of valid UTF-8 in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <utf8proc.h>

#include "FuzzSupport.h"
#include "platform/updates/PlainText.h"

using namespace velmora::platform::updates;

namespace {

bool isUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto remaining = static_cast<utf8proc_ssize_t>(text.size());
    while (remaining > 0) {
        utf8proc_int32_t codePoint;
        const utf8proc_ssize_t length = utf8proc_iterate(bytes, remaining, &codePoint);
        if (length <= 0) return false;
        bytes += length;
        remaining -= length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool utf8 = isUtf8(input);

    const std::string html = plainTextFromHtml(input);
    if (velmora::fuzzing::hasEdgeSpace(html) || html.find('\r') != std::string::npos)
        __builtin_trap();
    if (html.find("  ") != std::string::npos || html.find("\n\n\n") != std::string::npos ||
        html.find(" \n") != std::string::npos || html.find("\n ") != std::string::npos) {
        __builtin_trap();
    }
    if (utf8 && !isUtf8(html)) __builtin_trap();

    const std::string notes = releaseNotesText(input);
    if (velmora::fuzzing::hasEdgeSpace(notes) || notes.find('\r') != std::string::npos)
        __builtin_trap();
    if (utf8 && !isUtf8(notes)) __builtin_trap();
    return 0;
}
