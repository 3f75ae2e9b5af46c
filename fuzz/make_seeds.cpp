// Writes the seed corpus of the fuzz targets: FOLDER/profile_fuzz/ gets ICC profiles made with
// Little CMS, FOLDER/stored_list_fuzz/ stored "profile" lists (a JSON array of strings, each the
// compact JSON object of one record).
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/IccProfileBuilder.h"

namespace {

using velmora::sim::IccProfileBuilder;
namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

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
    std::string quoted = nlohmann::json(text).dump();
    std::string out;
    for (char c : quoted) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

std::string record(const std::string& id, const std::string& name, const std::string& url,
                   const std::string& device, bool active) {
    return "{\"id\":" + stored(id) + ",\"name\":" + stored(name) + ",\"url\":" + stored(url) +
           ",\"device\":" + stored(device) + ",\"active\":" + (active ? "true" : "false") + "}";
}

void writeList(const fs::path& path, const std::vector<nlohmann::json>& elements) {
    writeText(path, nlohmann::json(elements).dump());
}

void writeStoredLists(const fs::path& folder) {
    const std::string office =
        record("0123456789abcdef0123456789abcdef", "Office",
               "file:///home/me/.local/share/Velmora/0123456789abcdef0123456789abcdef-Office.icc",
               "1E5A7C00-4B21-4D8E-9F30-000000000001", true);
    const std::string screen = record(
        "fedcba9876543210fedcba9876543210",
        "\xC3\x89"
        "cran \"2\"",
        "file:///home/me/.local/share/Velmora/fedcba9876543210fedcba9876543210-%C3%89cran.icc",
        "1e5a7c00-4b21-4d8e-9f30-000000000002", false);
    std::string extra = office;
    extra.insert(extra.size() - 1, ",\"extra\":[1,2]");
    std::string noActive = office.substr(0, office.rfind(",\"active\"")) + "}";

    writeList(folder / "empty.json", {});
    writeList(folder / "one.json", {office});
    writeList(folder / "two.json", {office, screen});
    writeList(folder / "bad-between.json", {office, "not json", screen, ""});
    writeList(folder / "two-objects-in-one.json", {office + "," + screen});
    writeList(folder / "extra-and-missing.json", {extra, noActive});
    writeList(folder / "number-among-strings.json", {office, 3});
    writeText(folder / "not-an-array.json", nlohmann::json({{"profile", office}}).dump());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    fs::create_directories(root / "profile_fuzz");
    fs::create_directories(root / "stored_list_fuzz");
    writeProfiles(root / "profile_fuzz");
    writeStoredLists(root / "stored_list_fuzz");
    return 0;
}
