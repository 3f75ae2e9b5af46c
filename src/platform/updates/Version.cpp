#include "platform/updates/Version.h"

#include <cctype>

namespace velmora::platform::updates {

namespace {

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

struct Piece {
    std::string_view number;  // digits, leading zeros removed
    std::string_view suffix;
};

Piece splitPiece(std::string_view piece) {
    std::size_t digits = 0;
    while (digits < piece.size() && isDigit(piece[digits])) ++digits;
    auto number = piece.substr(0, digits);
    while (!number.empty() && number.front() == '0') number.remove_prefix(1);
    return {number, piece.substr(digits)};
}

// Takes the next piece off text: everything up to the next ".", or "0" when text is used up, so
// that missing pieces count as zeros.
std::string_view nextPiece(std::string_view& text) {
    if (text.empty()) return "0";
    auto dot = text.find('.');
    auto piece = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    return piece;
}

std::strong_ordering comparePieces(std::string_view a, std::string_view b) {
    auto pa = splitPiece(a);
    auto pb = splitPiece(b);
    // Without leading zeros, a longer digit run is the larger number; equal lengths compare
    // digit by digit, which never overflows.
    if (auto c = pa.number.size() <=> pb.number.size(); c != 0) return c;
    if (auto c = pa.number <=> pb.number; c != 0) return c;
    if (pa.suffix.empty() != pb.suffix.empty()) {
        return pa.suffix.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    return pa.suffix <=> pb.suffix;
}

}  // namespace

std::strong_ordering compareVersions(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        auto pieceA = nextPiece(a);
        auto pieceB = nextPiece(b);
        if (auto c = comparePieces(pieceA, pieceB); c != 0) return c;
    }
    return std::strong_ordering::equal;
}

bool isVersionText(std::string_view text) {
    return !text.empty() && isDigit(text.front());
}

}  // namespace velmora::platform::updates
