/*
 * Writes a Value as text by visiting its variant and appending to one string, recursing for the
 * items of arrays and dictionaries.
 */
#include "platform/Value.h"

#include <charconv>

namespace velmora::platform {

namespace {

std::string shortestDouble(double d) {
    char buffer[64];
    // Gives the shortest text that reads back as the same double: 0.1 is "0.1", but 1.0 is "1",
    // just like an integer. No terminator is written, so result.ptr marks the end.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

void describe(const Value& value, std::string& out) {
    struct Visitor {
        std::string& out;
        // A true and the integer 1 both come out as 1; the text does not tell the types apart.
        void operator()(bool b) const { out += b ? "1" : "0"; }
        void operator()(std::int64_t i) const { out += std::to_string(i); }
        void operator()(double d) const { out += shortestDouble(d); }
        void operator()(const std::string& s) const { out += '"' + s + '"'; }
        void operator()(const Data& d) const {
            static const char digits[] = "0123456789abcdef";
            out += '<';
            for (auto byte : d) {
                out += digits[byte >> 4];
                out += digits[byte & 15];
            }
            out += '>';
        }
        void operator()(const Array& a) const {
            out += "( ";
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out += ", ";
                describe(a[i], out);
            }
            out += " )";
        }
        void operator()(const Dictionary& d) const {
            out += "{ ";
            // The map iterates in key order, so equal dictionaries give equal text, such as { a =
            // 1; b = 2; }.
            for (const auto& [key, item] : d) {
                out += key + " = ";
                describe(item, out);
                out += "; ";
            }
            out += "}";
        }
    };
    std::visit(Visitor{out}, value.storage());
}

}  // namespace

std::string Value::description() const {
    std::string out;
    describe(*this, out);
    return out;
}

}  // namespace velmora::platform
