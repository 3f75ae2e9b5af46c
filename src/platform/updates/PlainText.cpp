/*
 * Turns release notes, in HTML or already plain, into trimmed plain text. releaseNotesText looks
 * for something that starts like a tag and then hands the whole text to plainTextFromHtml;
 * otherwise it only unifies line ends and trims. plainTextFromHtml walks the input from left to
 * right, passes the runs between tags to a TextBuilder and turns block tags into line breaks,
 * while tags it has no rule for vanish and their content stays. The TextBuilder carries the
 * spacing state across those calls, and finish() must come last because it moves the text out.
 */
#include "platform/updates/PlainText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

namespace velmora::platform::updates {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
// The cast matters for bytes above 0x7F: where char is signed they are negative, which the
// <cctype> functions do not accept.
bool isAlpha(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (startsWithNoCase(text.substr(i), needle)) return i;
    }
    return std::string_view::npos;
}

// Zero, surrogates and values beyond 0x10FFFF become U+FFFD, so the output stays valid UTF-8. For
// example, 0x2013 takes three bytes: E2 80 93.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Names match in exact case, so "&AMP;" is not found and stays as written.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 16> namedReferences{{
    {"amp", '&'},
    {"lt", '<'},
    {"gt", '>'},
    {"quot", '"'},
    {"apos", '\''},
    {"nbsp", ' '},  // plain text has no use for a no-break space
    {"ndash", 0x2013},
    {"mdash", 0x2014},
    {"hellip", 0x2026},
    {"lsquo", 0x2018},
    {"rsquo", 0x2019},
    {"ldquo", 0x201C},
    {"rdquo", 0x201D},
    {"bull", 0x2022},
    {"copy", 0x00A9},
    {"reg", 0x00AE},
}};

// Decodes the character reference at text[0] == '&'. Gives the code point and the length taken,
// or none when it is not a reference we know (the "&" then stands for itself).
std::optional<std::pair<std::uint32_t, std::size_t>> decodeReference(std::string_view text) {
    // Only the longest reference's length is looked at: a run of stray "&" stays linear.
    auto semicolon = text.substr(0, 11).find(';');
    // A semicolon at index 1 ("&;") would leave an empty body, and body[0] below needs a
    // character.
    if (semicolon == std::string_view::npos || semicolon < 2) return std::nullopt;
    auto body = text.substr(1, semicolon - 1);
    if (body[0] == '#') {
        bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        auto digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return std::nullopt;
        std::uint32_t cp = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (hex && lower(c) >= 'a' && lower(c) <= 'f') {
                d = lower(c) - 'a' + 10;
            } else {
                return std::nullopt;
            }
            cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range, never wraps
        }
        // For "&#x2014;" the semicolon is at 7, the digits are "2014" and the length taken is 8. A
        // number out of range still counts as a reference, and appendUtf8 writes U+FFFD for it.
        return std::pair{cp, semicolon + 1};
    }
    for (const auto& [name, cp] : namedReferences) {
        if (body == name) return std::pair{cp, semicolon + 1};
    }
    return std::nullopt;
}

// Builds the text: white space collapses, breaks never stack beyond an empty line, and nothing
// leads or trails.
class TextBuilder {
public:
    void text(std::string_view chunk) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            char c = chunk[i];
            if (isSpace(c)) {
                // White space is only noted here and written when visible text follows, even in a
                // later chunk: "a <b> b</b>" gives "a b".
                pendingSpace_ = true;
            } else if (c == '&') {
                if (auto ref = decodeReference(chunk.substr(i))) {
                    // A reference to white space ("&nbsp;", "&#10;") collapses like the white
                    // space it stands for: a decoded line end would stack breaks and leave "\r".
                    if (ref->first < 0x80 && isSpace(static_cast<char>(ref->first))) {
                        pendingSpace_ = true;
                    } else {
                        flushSpace();
                        appendUtf8(out_, ref->first);
                    }
                    // The loop's own ++i takes the last character: for "&amp;" (length 5), i moves
                    // by 4 here and by 1 there.
                    i += ref->second - 1;
                } else {
                    flushSpace();
                    out_ += c;
                }
            } else {
                flushSpace();
                out_ += c;
            }
        }
    }
    // Makes sure the text so far ends in at least `wanted` line ends (1: a new line, 2: an empty
    // line after it); with forced, adds one more, up to an empty line.
    void lineBreak(std::size_t wanted, bool forced = false) {
        // A space waiting before a break is dropped, so that lines do not end in one.
        pendingSpace_ = false;
        while (!out_.empty() && out_.back() == ' ') out_.pop_back();
        // A break before the first text is ignored, which keeps the result from starting with
        // empty lines.
        if (out_.empty()) return;
        std::size_t have = 0;
        while (have < out_.size() && out_[out_.size() - 1 - have] == '\n') ++have;
        // After "a", a first forced break finds no line end and asks for 1, a second asks for 2,
        // and a third is held at 2 and adds nothing.
        if (forced) wanted = std::min<std::size_t>(have + 1, 2);
        if (have < wanted) out_.append(wanted - have, '\n');
    }
    // Starts on a new line unless nothing has been written yet. The space after the bullet also
    // absorbs white space at the start of the item, because flushSpace adds none after a space.
    void bullet() {
        lineBreak(1);
        out_ += "\u2022 ";
        pendingSpace_ = false;
    }
    std::string finish() {
        while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\n')) out_.pop_back();
        // A member is not moved from on return by itself, hence the explicit move; the builder is
        // spent afterwards.
        return std::move(out_);
    }

private:
    void flushSpace() {
        // No space is written at the very start, after another space or at the start of a line.
        if (pendingSpace_ && !out_.empty() && out_.back() != ' ' && out_.back() != '\n') {
            out_ += ' ';
        }
        pendingSpace_ = false;
    }

    std::string out_;
    bool pendingSpace_ = false;
};

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names) {
        if (name == n) return true;
    }
    return false;
}

}  // namespace

std::string plainTextFromHtml(std::string_view html) {
    TextBuilder builder;
    std::size_t i = 0;
    // The next ">" is looked up once and kept until passed: text full of stray "<" stays linear.
    std::optional<std::size_t> nextClose;
    while (i < html.size()) {
        auto open = html.find('<', i);
        builder.text(html.substr(i, open == std::string_view::npos ? open : open - i));
        if (open == std::string_view::npos) break;
        i = open;

        if (html.substr(i).starts_with("<!--")) {
            auto end = html.find("-->", i + 4);
            // A comment that is never closed swallows the rest of the input.
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        // Looked up again only when the kept position lies behind i. Comments and skipped elements
        // can move i past it.
        if (!nextClose || *nextClose < i) nextClose = html.find('>', i);
        const auto close = *nextClose;
        if (close == std::string_view::npos) {
            builder.text(html.substr(i));  // a lone "<" is text
            break;
        }
        auto tag = html.substr(i + 1, close - i - 1);
        bool endTag = !tag.empty() && tag.front() == '/';
        if (endTag) tag.remove_prefix(1);
        // Just the "<" is consumed, so scanning resumes right behind it and a real tag later in
        // the same stretch is still seen, as in "a < <b>c</b>".
        if (tag.empty() || !(isAlpha(tag.front()) || tag.front() == '!' || tag.front() == '?')) {
            builder.text(html.substr(i, 1));  // "a < b": not a tag
            ++i;
            continue;
        }
        // The name ends at the first character that is not a letter or digit, so "br/" gives "br"
        // and "p class=x" gives "p". A declaration such as "!DOCTYPE html" gives an empty name,
        // matches no rule below and disappears.
        std::string name;
        for (char c : tag) {
            if (!isAlnum(c)) break;
            name += lower(c);
        }
        i = close + 1;

        // The content of these elements is not text to show, so it is skipped up to and including
        // the end tag. Without an end tag the rest is dropped, and what was built so far is still
        // returned.
        if (!endTag && (name == "script" || name == "style" || name == "head")) {
            auto end = findNoCase(html, "</" + name, i);
            if (end == std::string_view::npos) break;
            auto endClose = html.find('>', end);
            i = endClose == std::string_view::npos ? html.size() : endClose + 1;
            continue;
        }
        if (name == "br") {
            // With forced set, the count is worked out from the line ends already there, so the 0
            // has no effect.
            builder.lineBreak(0, true);
        } else if (name == "li") {
            if (endTag) {
                builder.lineBreak(1);
            } else {
                builder.bullet();
            }
        } else if (isOneOf(name, {"tr", "dt", "dd"})) {
            builder.lineBreak(1);
        } else if (isOneOf(name, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "dl",
                                  "table", "blockquote", "pre", "hr", "section", "article",
                                  "header", "footer"})) {
            // Start and end tags both ask for an empty line, and lineBreak adds just what is
            // lacking: "<p>a</p><p>b</p>" gives "a", one empty line, "b".
            builder.lineBreak(2);
        }
    }
    return builder.finish();
}

std::string releaseNotesText(std::string_view text) {
    // Written as i + 1 < size so that an empty text does not underflow and text[i + 1] exists. "a
    // < b" stays plain, since a space follows the "<".
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '<' && (isAlpha(text[i + 1]) || text[i + 1] == '/' || text[i + 1] == '!')) {
            return plainTextFromHtml(text);
        }
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both "\r\n" and a lone "\r" become one line end: "a\r\n\rb" gives "a\n\nb".
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    auto first = out.find_first_not_of(" \t\n");
    // Text of nothing but white space gives an empty string, and must leave here because the
    // substr below needs a valid first position.
    if (first == std::string::npos) return {};
    auto last = out.find_last_not_of(" \t\n");
    // Only the ends are trimmed; spaces and empty lines inside stay as they are, unlike on the
    // HTML path.
    return out.substr(first, last - first + 1);
}

}  // namespace velmora::platform::updates
