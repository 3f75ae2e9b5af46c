#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// A URL as the program stores and compares it. For file URLs the absolute string carries percent
// escapes ("a b.icc" is "file:///.../a%20b.icc") and path() is the decoded file-system path.
class Url {
public:
    Url() = default;

    // A file URL for an absolute path (a relative one is taken as it is).
    static Url fileURL(const std::filesystem::path& path);
    // Parses a URL string: RFC 3986 characters only, percent escapes well formed, not empty.
    // Relative references parse too (as they do for the platform's URL type).
    static std::optional<Url> parse(std::string_view text);
    // The same, keeping the text it is given rather than a copy.
    static std::optional<Url> parseOwned(std::string text);
    // An absolute URL only, one with a scheme (velmora://settings): plain file names and options
    // parse as relative references, and are none here.
    static std::optional<Url> parseAbsolute(std::string_view text);

    const std::string& absoluteString() const { return text_; }
    std::string scheme() const;  // lower case; empty for a relative reference
    bool isFileURL() const { return scheme() == "file"; }
    // The decoded path of the URL (for file URLs, the file-system path).
    std::string path() const;
    std::string lastPathComponent() const;
    Url deletingPathExtension() const;
    Url appendingPathComponent(std::string_view component) const;

    friend bool operator==(const Url&, const Url&) = default;

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace velmora::platform
