#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// A 16-byte UUID as CoreGraphics hands it out for a display.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() : bytes_{} {}
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // 8-4-4-4-12 hex digits joined by "-", either case; nothing else is accepted.
    static std::optional<Uuid> parse(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    // Canonical text: 36 characters, upper-case hex digits.
    std::string toString() const;
    // The canonical text added to the end of `out`.
    void appendTo(std::string& out) const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_;
};

}  // namespace velmora::platform
