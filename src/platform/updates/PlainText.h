#pragma once

#include <string>
#include <string_view>

namespace velmora::platform::updates {

// Release notes as the update dialog shows them: plain text. Text with markup (anything that looks
// like an HTML tag) goes through plainTextFromHtml; other text keeps its lines, with Windows line
// ends made plain and the whole trimmed. Pure; safe from any thread.
std::string releaseNotesText(std::string_view text);

// The readable text of an HTML fragment or page: tags dropped (head, script, style and comments
// with their content), runs of white space made one space, paragraphs, headings and list blocks
// separated by an empty line, <br> and table rows a line break, list items "• " on a line of their
// own, character references decoded (the common named ones and every numeric one) to UTF-8.
std::string plainTextFromHtml(std::string_view html);

}  // namespace velmora::platform::updates
