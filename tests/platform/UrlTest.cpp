/*
 * Pins down how a Url is built from a file path or from text, taken apart and changed, mostly with
 * tables of input and expected output. A path goes through fileURL, which escapes it, while text
 * goes through parse, which takes escapes as they stand and refuses malformed ones; path and
 * lastPathComponent then give decoded text. The operations that return a changed Url are compared
 * through absoluteString, so a difference in escaping shows up as a failure. The tests share no
 * state, and each table row stands alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Url.h"

namespace velmora {
namespace {

using platform::Url;

// A refused text is recorded as a failure and an empty Url is returned, so the calling loop goes
// on to its remaining rows instead of dereferencing nothing.
Url parsed(const std::string& text) {
    auto url = Url::parse(text);
    EXPECT_TRUE(url) << text;
    return url.value_or(Url());
}

struct FileCase {
    // Both the input of fileURL and the expected result of path(), so each row is checked as a
    // round trip.
    std::string path;
    std::string text;
    std::string lastComponent;
};

TEST(Url, FileUrlEscapesWhatAPathMayNotHoldAndDecodesBackToThePath) {
    // The percent sign must itself be escaped: "/p/100%.icc" is stored as "100%25.icc" and decodes
    // once to "100%.icc". "?" and "#" are escaped because they would otherwise start a query or a
    // fragment.
    const FileCase cases[] = {
        {"/a/b.icc", "file:///a/b.icc", "b.icc"},
        {"/Users/me/a b.icc", "file:///Users/me/a%20b.icc", "a b.icc"},
        {"/p/100%.icc", "file:///p/100%25.icc", "100%.icc"},
        {"/p/what?.icc", "file:///p/what%3F.icc", "what?.icc"},
        {"/p/#1.icc", "file:///p/%231.icc", "#1.icc"},
        {"/p/\u00C9cran.icc", "file:///p/%C3%89cran.icc", "\u00C9cran.icc"},
        {"/p/-._~AZaz09", "file:///p/-._~AZaz09", "-._~AZaz09"},
        {"/p/!$&'()*+,;=:@", "file:///p/!$&'()*+,;=:@", "!$&'()*+,;=:@"},
        {"/p/[x]\"<>\\^`{|}", "file:///p/%5Bx%5D%22%3C%3E%5C%5E%60%7B%7C%7D", "[x]\"<>\\^`{|}"},
        {"/p/tab\tnew\nline", "file:///p/tab%09new%0Aline", "tab\tnew\nline"},
        {"/store/", "file:///store/", "store"},
        {"/", "file:///", "/"},
        // A relative path stays relative instead of having its first segment read as a host.
        {"a b/c.icc", "file:a%20b/c.icc", "c.icc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Url url = Url::fileURL(c.path);
        EXPECT_EQ(url.absoluteString(), c.text);
        EXPECT_TRUE(url.isFileURL());
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(url.lastPathComponent(), c.lastComponent);
        // The stored form is the absolute string: parsing it gives the same URL back.
        EXPECT_EQ(Url::parse(c.text), url);
    }
}

TEST(Url, ParseAcceptsRfc3986CharactersWithWellFormedEscapesOnly) {
    // Escapes may use lower-case hex digits, as in "%2f", and a text without a scheme is accepted
    // as a relative reference.
    for (const char* text : {"file:///a%20b.icc", "https://example.com:8080/x?y=1&z=%2f#frag",
                             "relative/path.icc", "a", "%41", "mailto:me@example.com",
                             "http://[::1]/", "!$&'()*+,;=", "-._~", "file:///%C3%89"}) {
        EXPECT_TRUE(Url::parse(text)) << text;
    }
    // An escape needs two hex digits: "%4" ends too early and "%4g" has a wrong second digit. The
    // last text is the raw UTF-8 form of the letter that is accepted above as "%C3%89".
    for (const char* text : {"", "a b", "100%", "100%.icc", "%4", "%4g", "%zz", "a\"b", "a<b>",
                             "a\\b", "a{b}", "a|b", "a^b", "a`b", "tab\t", "\xC3\x89"}) {
        EXPECT_FALSE(Url::parse(text)) << '"' << text << '"';
    }
}

struct PartsCase {
    std::string text;
    std::string scheme;
    std::string path;
    std::string lastComponent;
};

TEST(Url, SchemePathAndLastComponentOfParsedUrls) {
    const PartsCase cases[] = {
        {"file:///a%20b.icc", "file", "/a b.icc", "a b.icc"},
        {"file://localhost/etc/x.icc", "file", "/etc/x.icc", "x.icc"},
        {"FILE:///x", "file", "/x", "x"},
        {"https://h:80/p/q?x=1/2#f/g", "https", "/p/q", "q"},
        {"https://h", "https", "", ""},
        {"https://h?q", "https", "", ""},
        {"file:///dir//", "file", "/dir//", "dir"},
        {"file:///", "file", "/", "/"},
        {"rel/a%23b", "", "rel/a#b", "a#b"},
        // An escaped slash is part of the name, not a separator.
        {"file:///a%2Fb", "file", "/a/b", "a/b"},
        // Not a scheme: it must start with a letter.
        {"1abc:foo", "", "1abc:foo", "1abc:foo"},
        {"a+b.c-d:x", "a+b.c-d", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Url url = parsed(c.text);
        EXPECT_EQ(url.scheme(), c.scheme);
        EXPECT_EQ(url.isFileURL(), c.scheme == "file");
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(url.lastPathComponent(), c.lastComponent);
    }
}

TEST(Url, DeletingPathExtensionRemovesOnlyTheLastExtensionOfTheLastComponent) {
    // A leading dot starts a name, not an extension, so ".icc" stays whole but ".hidden.icc" loses
    // ".icc". A trailing slash, query and fragment survive the cut, and dots in a host or a parent
    // folder do not count.
    const std::pair<std::string, std::string> cases[] = {
        {"file:///p/Office.icc", "file:///p/Office"},
        {"file:///p/report.final.icc", "file:///p/report.final"},
        {"file:///p/a%20b.icc", "file:///p/a%20b"},
        {"file:///p/noext", "file:///p/noext"},
        {"file:///p.d/noext", "file:///p.d/noext"},
        {"file:///p/.icc", "file:///p/.icc"},
        {"file:///p/.hidden.icc", "file:///p/.hidden"},
        {"file:///p/..", "file:///p/.."},
        {"file:///p/name.", "file:///p/name"},
        {"file:///p/a.icc/", "file:///p/a/"},
        {"https://h/x.tar.gz?v=1.2#f.g", "https://h/x.tar?v=1.2#f.g"},
        {"https://h.example", "https://h.example"},
        {"file:///", "file:///"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parsed(text).deletingPathExtension().absoluteString(), expected) << text;
    }
}

TEST(Url, AppendingPathComponentEscapesItAndKeepsQueryAndFragment) {
    struct Case {
        std::string base;
        std::string component;
        std::string text;
    };
    const Case cases[] = {
        {"file:///store", "a b.icc", "file:///store/a%20b.icc"},
        {"file:///store/", "x.icc", "file:///store/x.icc"},
        {"file:///s", "100%?#.icc", "file:///s/100%25%3F%23.icc"},
        {"https://h", "p", "https://h/p"},
        {"https://h/d?q=1#f", "x", "https://h/d/x?q=1#f"},
        {"rel", "x", "rel/x"},
    };
    for (const auto& c : cases) {
        Url url = parsed(c.base).appendingPathComponent(c.component);
        EXPECT_EQ(url.absoluteString(), c.text) << c.base << " + " << c.component;
    }
    Url store = Url::fileURL("/data/Velmora");
    Url copy = store.appendingPathComponent("0123-a b.icc");
    // Appending must escape exactly as fileURL does, because equality compares the stored text and
    // not the decoded path.
    EXPECT_EQ(copy, Url::fileURL("/data/Velmora/0123-a b.icc"));
    EXPECT_EQ(copy.path(), "/data/Velmora/0123-a b.icc");
}

TEST(Url, EqualityIsByAbsoluteString) {
    EXPECT_EQ(Url::fileURL("/a b.icc"), parsed("file:///a%20b.icc"));
    // The same file written with other escapes is another URL, as it is for the platform's type.
    EXPECT_NE(parsed("file:///a%2fb"), parsed("file:///a%2Fb"));
    // A missing host and "localhost" are not treated as equal, although both URLs have the same
    // path.
    EXPECT_NE(parsed("file:///a.icc"), parsed("file://localhost/a.icc"));
    // The empty Url comes from the default constructor; parse refuses an empty text.
    EXPECT_EQ(Url(), Url());
    EXPECT_TRUE(Url().absoluteString().empty());
}

}  // namespace
}  // namespace velmora
