#include "platform/Url.h"

#include <cctype>

namespace velmora::platform {

namespace {

constexpr bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

constexpr bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

constexpr bool isGenDelim(char c) {
    switch (c) {
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':
            return true;
        default:
            return false;
    }
}

// What a path may hold unescaped: pchar and "/".
bool isPathCharacter(char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/';
}

std::string encodePath(std::string_view path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (isPathCharacter(c)) {
            out += c;
        } else {
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// Only ever called on text that parse() or encodePath() vouched for, so every "%" starts a
// well-formed escape; a stray one is kept as it is all the same.
std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Where the scheme ends (the index of its ":"), or npos for a relative reference.
std::size_t schemeEnd(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) return std::string_view::npos;
    std::size_t i = 1;
    while (i < text.size() && (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.')) {
        ++i;
    }
    return i < text.size() && text[i] == ':' ? i : std::string_view::npos;
}

struct PathRange {
    std::size_t begin;
    std::size_t end;
};

PathRange pathRange(std::string_view text) {
    auto colon = schemeEnd(text);
    std::size_t begin = colon == std::string_view::npos ? 0 : colon + 1;
    if (text.substr(begin, 2) == "//") {
        begin = text.find_first_of("/?#", begin + 2);
        if (begin == std::string_view::npos) return {text.size(), text.size()};
    }
    auto end = text.find_first_of("?#", begin);
    return {begin, end == std::string_view::npos ? text.size() : end};
}

// The last component of the raw path, trailing slashes left out: [begin, end).
PathRange lastComponent(std::string_view text) {
    auto path = pathRange(text);
    auto end = path.end;
    while (end > path.begin && text[end - 1] == '/') --end;
    auto begin = end;
    while (begin > path.begin && text[begin - 1] != '/') --begin;
    return {begin, end};
}

// Which bytes a URL string may hold as they are, and which are hex digits; looked up a byte at a
// time, since every read of the stored list parses each record's URL.
struct UrlBytes {
    bool allowed[256] = {};
    bool hex[256] = {};
    constexpr UrlBytes() {
        for (int c = 0; c < 256; ++c) {
            const auto ch = static_cast<char>(c);
            allowed[c] = c < 0x80 && (isUnreserved(ch) || isSubDelim(ch) || isGenDelim(ch));
            hex[c] = c < 0x80 && hexValue(ch) >= 0;
        }
    }
};
constexpr UrlBytes urlBytes;

bool isUrlText(std::string_view text) {
    if (text.empty()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p != end) {
        if (urlBytes.allowed[*p]) {
            ++p;
        } else if (*p == '%' && end - p > 2 && urlBytes.hex[p[1]] && urlBytes.hex[p[2]]) {
            p += 3;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (!isUrlText(text)) return std::nullopt;
    return Url(std::string(text));
}

std::optional<Url> Url::parseAbsolute(std::string_view text) {
    auto url = parse(text);
    if (url && url->scheme().empty()) return std::nullopt;
    return url;
}

std::optional<Url> Url::parseOwned(std::string text) {
    if (!isUrlText(text)) return std::nullopt;
    return Url(std::move(text));
}

Url Url::fileURL(const std::filesystem::path& path) {
    const std::string& native = path.native();
    // "file://" before a relative path would turn its first segment into a host name.
    return Url((path.is_absolute() ? "file://" : "file:") + encodePath(native));
}

std::string Url::scheme() const {
    auto colon = schemeEnd(text_);
    if (colon == std::string::npos) return {};
    std::string scheme = text_.substr(0, colon);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

std::string Url::path() const {
    auto range = pathRange(text_);
    return decode(std::string_view(text_).substr(range.begin, range.end - range.begin));
}

std::string Url::lastPathComponent() const {
    auto path = pathRange(text_);
    auto component = lastComponent(text_);
    if (component.begin == component.end) {
        // Empty, or nothing but slashes: the root is its own last component.
        return path.begin == path.end ? std::string() : std::string("/");
    }
    return decode(std::string_view(text_).substr(component.begin, component.end - component.begin));
}

Url Url::deletingPathExtension() const {
    auto component = lastComponent(text_);
    std::string_view name =
        std::string_view(text_).substr(component.begin, component.end - component.begin);
    auto dot = name.rfind('.');
    // A leading dot names a hidden file rather than starting an extension.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return *this;
    return Url(text_.substr(0, component.begin + dot) + text_.substr(component.end));
}

Url Url::appendingPathComponent(std::string_view component) const {
    auto path = pathRange(text_);
    std::string text = text_.substr(0, path.end);
    if (path.begin == path.end || text.back() != '/') text += '/';
    text += encodePath(component);
    text += text_.substr(path.end);
    return Url(std::move(text));
}

}  // namespace velmora::platform
