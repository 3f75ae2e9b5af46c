#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sim {

// Makes real ICC profiles with Little CMS: the simulated displays' factory profiles, and the
// profiles tests import. Every call gives the profile's bytes; writeTo() puts them in a file.
class IccProfileBuilder {
public:
    enum class Kind { RGB, Gray, CMYK, Lab };

    explicit IccProfileBuilder(Kind kind = Kind::RGB) : kind_(kind) {}

    // The 'desc' tag; without one the profile has no description.
    IccProfileBuilder& description(std::string text);
    // The tone curve's gamma (RGB and grey), 2.2 by default; another gamma gives another MD5.
    IccProfileBuilder& gamma(double value);
    // A vcgt tag with one table a channel (each of `entries` values in 0...1).
    IccProfileBuilder& vcgt(std::vector<float> red, std::vector<float> green,
                            std::vector<float> blue);
    // A vcgt tag whose tables are all zero: a display that loads it goes black.
    IccProfileBuilder& zeroVcgt(std::size_t entries = 256);
    // Pads the profile with a private tag of this many bytes (for large-profile benchmarks).
    IccProfileBuilder& padding(std::size_t bytes);

    std::vector<std::uint8_t> build() const;
    // Writes build() to path (creating the folder) and returns path.
    std::filesystem::path writeTo(const std::filesystem::path& path) const;

private:
    Kind kind_;
    std::optional<std::string> description_;
    double gamma_ = 2.2;
    std::optional<std::vector<float>> vcgtRed_, vcgtGreen_, vcgtBlue_;
    std::size_t padding_ = 0;
};

}  // namespace velmora::sim
