// Writes the seed corpus of the fuzz targets, one folder per target under FOLDER: ICC profiles
// made with Little CMS, stored "profile" lists (a JSON array of strings, each the compact JSON
// object of one record), update feeds, release notes, EDIDs, crash reports and defaults files.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linux/EdidBuilder.h"
#include "platform/FileUserDefaults.h"
#include "platform/sim/IccProfileBuilder.h"

namespace {

using velmora::platform::FileUserDefaults;
using velmora::sim::IccProfileBuilder;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, so the bare carriage returns and zero bytes in some seeds
// reach the file unchanged. An existing file is replaced. The folder must exist already, since
// opening a stream does not create one.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A 256-entry curve, scale * (i / 255)^gamma. Dividing by 255.0 makes the last entry exactly the
// scale: ramp(0.9, 0.95f) runs from 0 to 0.95.
std::vector<float> ramp(double gamma, float scale) {
    std::vector<float> values(256);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = scale * static_cast<float>(std::pow(i / 255.0, gamma));
    }
    return values;
}

void writeProfiles(const fs::path& folder) {
    using Kind = IccProfileBuilder::Kind;
    IccProfileBuilder().description("Studio Display").writeTo(folder / "rgb-described.icc");
    IccProfileBuilder().gamma(1.8).writeTo(folder / "rgb.icc");
    IccProfileBuilder(Kind::Gray).description("Grey").writeTo(folder / "gray.icc");
    IccProfileBuilder(Kind::CMYK).description("Press").writeTo(folder / "cmyk.icc");
    IccProfileBuilder(Kind::Lab).writeTo(folder / "lab.icc");
    // The literal is split after \x89 because a hex escape takes in every hex digit that follows,
    // and the "c" of "cran" is one. The name mixes two-byte and four-byte UTF-8, and the three
    // curves differ in both gamma and peak.
    IccProfileBuilder()
        .description(
            "\xC3\x89"
            "cran \xF0\x9F\x8E\xA8")
        .vcgt(ramp(1.0, 1.0f), ramp(0.9, 0.95f), ramp(1.2, 0.8f))
        .writeTo(folder / "rgb-vcgt.icc");
    IccProfileBuilder().zeroVcgt(16).writeTo(folder / "rgb-zero-vcgt.icc");
}

// A JSON string as the stored list writes it: every "/" escaped.
std::string stored(const std::string& text) {
    // dump() adds the outer quotes and escapes quotes and backslashes, but leaves "/" bare, so the
    // loop below cannot escape a slash twice: a/b becomes "a\/b". The text must be valid UTF-8, or
    // dump() throws.
    std::string quoted = nlohmann::json(text).dump();
    std::string out;
    for (char c : quoted) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

// Joined by hand because a nlohmann object would sort its keys and leave the slashes bare.
// "active" has to stay the last key: writeStoredLists cuts the text there.
std::string record(const std::string& id, const std::string& name, const std::string& url,
                   const std::string& device, bool active) {
    return "{\"id\":" + stored(id) + ",\"name\":" + stored(name) + ",\"url\":" + stored(url) +
           ",\"device\":" + stored(device) + ",\"active\":" + (active ? "true" : "false") + "}";
}

// Dumping the array encodes each record a second time, as a string: its quotes become \" and its
// \/ becomes \\/. The elements are JSON values rather than strings so that a list can also hold a
// number.
void writeList(const fs::path& path, const std::vector<nlohmann::json>& elements) {
    writeText(path, nlohmann::json(elements).dump());
}

void writeStoredLists(const fs::path& folder) {
    const std::string office =
        record("0123456789abcdef0123456789abcdef", "Office",
               "file:///home/me/.local/share/Velmora/0123456789abcdef0123456789abcdef-Office.icc",
               "1E5A7C00-4B21-4D8E-9F30-000000000001", true);
    // Differs from the first record in having quotes and a non-ASCII letter in the name, the same
    // letter percent-encoded in the URL, a lower-case device ID and a false flag.
    const std::string screen = record(
        "fedcba9876543210fedcba9876543210",
        "\xC3\x89"
        "cran \"2\"",
        "file:///home/me/.local/share/Velmora/fedcba9876543210fedcba9876543210-%C3%89cran.icc",
        "1e5a7c00-4b21-4d8e-9f30-000000000002", false);
    std::string extra = office;
    // size() - 1 is the position of the closing brace, so the extra key lands inside the object.
    extra.insert(extra.size() - 1, ",\"extra\":[1,2]");
    // The cut takes the closing brace along with "active", hence the one added back.
    std::string noActive = office.substr(0, office.rfind(",\"active\"")) + "}";

    writeList(folder / "empty.json", {});
    writeList(folder / "one.json", {office});
    writeList(folder / "two.json", {office, screen});
    // Two strings that hold no JSON, one of them empty, stand next to good records.
    writeList(folder / "bad-between.json", {office, "not json", screen, ""});
    // Each half is a good object, but the joined string is not one JSON document.
    writeList(folder / "two-objects-in-one.json", {office + "," + screen});
    writeList(folder / "extra-and-missing.json", {extra, noActive});
    writeList(folder / "number-among-strings.json", {office, 3});
    writeText(folder / "not-an-array.json", nlohmann::json({{"profile", office}}).dump());
}

// The v: prefix is not declared here; it relies on the attributes that feed() puts on the rss
// element.
const char* const feedItem = R"(<item>
      <title>Velmora 2.1</title>
      <v:version>2.1.0</v:version>
      <v:displayVersion>2.1</v:displayVersion>
      <description><![CDATA[<h2>New</h2><ul><li>Faster &amp; lighter</li></ul>]]></description>
      <v:releaseNotesLink>https://example.org/notes/2.1.html</v:releaseNotesLink>
      <v:downloadLink>https://example.org/download/2.1</v:downloadLink>
    </item>)";

// Passing rssAttributes replaces the default whole, so it must declare xmlns:v again if the items
// use that prefix.
std::string feed(const std::string& items, const std::string& rssAttributes =
                                               R"(version="2.0" xmlns:v="urn:velmora:updates")") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss " + rssAttributes +
           ">\n  <channel>\n    <title>Velmora</title>\n    " + items + "\n  </channel>\n</rss>\n";
}

void writeFeeds(const fs::path& folder) {
    writeText(folder / "one.xml", feed(feedItem));
    // Four items: the full one; one with a plain link and a "version" from a foreign namespace;
    // one without a title; and one that binds the same namespace to another prefix, with spaces
    // around its link. In the last, &amp;amp; decodes to the text &amp;.
    writeText(folder / "many.xml",
              feed(std::string(feedItem) +
                   R"(<item><title>Velmora 2.10</title><v:version>2.10b1</v:version>
      <link>https://example.org/download/2.10</link><other:version xmlns:other="urn:x">9</other:version>
    </item><item><v:version>1.9</v:version><v:downloadLink>http://example.org/</v:downloadLink></item>
    <item xmlns:u="urn:velmora:updates"><u:version>3</u:version>
      <u:downloadLink> https://example.org:8443/d?x=1#y </u:downloadLink>
      <description>Plain&#13;&#10;notes &amp;amp; more</description></item>)"));
    writeText(folder / "empty.xml", feed(""));
    writeText(folder / "rss-091.xml",
              feed(feedItem, R"(version="0.91" xmlns:v="urn:velmora:updates")"));
    // Written out in full because feed() has no place for a DOCTYPE before the rss element.
    writeText(
        folder / "doctype.xml",
        "<!DOCTYPE rss [<!ENTITY e \"x\">]><rss version=\"2.0\"><channel>&e;</channel></rss>");
}

void writeReleaseNotes(const fs::path& folder) {
    // Includes a closing tag inside a script's string, a bare "<", an unknown entity and a
    // reference to character zero.
    writeText(folder / "page.html",
              "<!DOCTYPE html><html><head><title>2.1</title><style>p{}</style></head><body>\n"
              "<h1>Velmora&nbsp;2.1</h1><!-- draft --><p>Faster &mdash; and<br>lighter &#x1F3A8;"
              "</p><ul><li>One</li><li>Two &lt;b&gt;</li></ul><table><tr><td>a</td><td>b</td>"
              "</tr></table><script>var x = '</p>';</script><p>a < b &unknown; &#0;</p></body>"
              "</html>\n");
    // Mixes CRLF, a lone CR and a lone LF, with white space at both ends.
    writeText(folder / "plain.txt", "  Faster start.\r\n\r\nFewer wakeups.\rDone.\t\n");
    writeText(folder / "unclosed.html", "<p>text <b unclosed <!-- never ends");
}

void writeEdids(const fs::path& folder) {
    using velmora::testing::EdidBuilder;
    auto write = [&](const char* name, const EdidBuilder& builder) {
        const auto bytes = builder.build();
        writeText(folder / name, std::string(bytes.begin(), bytes.end()));
    };
    write("named.bin", EdidBuilder{});
    EdidBuilder serial;
    // With no monitor name, the serial text is the descriptor left to read. A gamma byte of 0xFF
    // is EDID's mark for no gamma given.
    serial.monitorName.reset();
    serial.serialText = "SN 0042";
    serial.gammaByte = 0xFF;
    write("serial-no-gamma.bin", serial);
    EdidBuilder flat;
    // Two equal primaries make a triangle of zero area, whose colour matrix has no inverse.
    flat.green = flat.red;
    flat.monitorName = std::string("Flat triangle");
    write("flat-primaries.bin", flat);
}

void writeCrashReports(const fs::path& folder) {
    // The crash report target traps if a report without this exact first line is accepted. The
    // second module has "-" for its identity and spaces in its path, which comes last on the line.
    const std::string header =
        "velmora crash report 1\nrelease velmora@1.0.0+1\ndistribution debian-12\n"
        "user 0123456789abcdef\nmodule 0x55d0c0000000 0x55d0c0100000 64769:131090:1700000000 "
        "/usr/bin/velmora\nmodule 0x7f0000000000 0x7f0000200000 - /usr/lib/x86_64-linux-gnu/"
        "lib with space.so\n";
    // The first frame lies 0x1234 into the first module and the second 0x10 into the other; 0x10
    // falls in neither.
    writeText(folder / "signal.crash", header +
                                           "signal 11\ntime 1800000000.000000042\nframe "
                                           "0x55d0c0001234\nframe 0x7f0000000010\nframe 0x10\n");
    writeText(folder / "exception.crash",
              header + "signal 0\ntime 1800000000.5\nexception St13runtime_error\nframe 0x1\n");
    // Ends in the middle of a keyword, without a line feed, as a report does when writing stops
    // early.
    writeText(folder / "cut-off.crash", header + "sig");
}

void writeDefaultsFiles(const fs::path& folder) {
    using velmora::platform::Array;
    using velmora::platform::Data;
    using velmora::platform::Dictionary;
    using velmora::platform::Value;
    // The inner "$data" key holds ordinary text, while bad-data.json below uses the same key as a
    // marker for bytes, so encoding has to keep the two apart.
    const Dictionary domain{
        {"profile", Value(Array{Value("{\"id\":\"0123\"}")})},
        {"launchAtLogin", Value(true)},
        {"SUScheduledCheckInterval", Value(86400)},
        {"ratio", Value(0.25)},
        {"icon", Value(Data{0, 1, 2, 0xFF})},
        {"$dollar", Value(Dictionary{{"$data", Value("not data")}, {"nested", Value(Array{})}})},
    };
    writeText(folder / "defaults.json", FileUserDefaults::encode(domain));
    // Literal JSON, to hold numbers at the limits: 2^64 - 1 is too large for a signed 64-bit
    // integer, the negative one is the smallest that fits, and 1e308 is close to the largest
    // double.
    writeText(
        folder / "null-and-big.json",
        R"({"nan": null, "big": 18446744073709551615, "neg": -9223372036854775808, "e": 1e308})");
    writeText(folder / "bad-data.json", R"({"d": {"$data": "AAA"}})");
    writeText(folder / "top-array.json", "[1, 2]");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    // Each name becomes the folder of that target's seeds; a new target needs a line here as well
    // as its writer.
    const std::pair<const char*, void (*)(const fs::path&)> writers[] = {
        {"profile_fuzz", writeProfiles},
        {"stored_list_fuzz", writeStoredLists},
        {"update_feed_fuzz", writeFeeds},
        {"release_notes_fuzz", writeReleaseNotes},
        {"edid_fuzz", writeEdids},
        {"crash_report_fuzz", writeCrashReports},
        {"defaults_file_fuzz", writeDefaultsFiles},
    };
    for (const auto& [target, write] : writers) {
        // Has to come before the writer, and creates the root too if needed. Folders left from an
        // earlier run are accepted: files of the same name are replaced, others stay.
        fs::create_directories(root / target);
        write(root / target);
    }
    return 0;
}
