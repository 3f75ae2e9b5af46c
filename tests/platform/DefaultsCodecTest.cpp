#include "platform/DefaultsCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace velmora {
namespace {

using platform::Array;
using platform::Data;
using platform::decodeDefaults;
using platform::Dictionary;
using platform::encodeDefaults;
using platform::Value;

Data allBytes() {
    Data bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

TEST(FileUserDefaultsJson, EveryValueTypeRoundTripsWithItsType) {
    const Dictionary domain{
        {"true", true},
        {"false", false},
        {"zero", 0},
        {"int", -42},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"max", std::numeric_limits<std::int64_t>::max()},
        {"one point zero", 1.0},  // stays a double, not the integer 1
        {"double", 0.1},
        {"negative zero", -0.0},
        {"huge", 1e300},
        {"tiny", 5e-324},
        {"string", "quote \" backslash \\ slash / tab \t nul " + std::string(1, '\0') + " end"},
        {"unicode", "\u00C9cran \u2014 \U0001F3A8"},
        {"empty string", ""},
        {"data", Data{1, 2, 3}},
        {"data 1", Data{0xFF}},
        {"data 2", Data{0xFF, 0xFE}},
        {"empty data", Data{}},
        {"all bytes", allBytes()},
        {"array", Array{1, "two", 3.5, Array{}, Dictionary{}, Data{9}}},
        {"nested", Dictionary{{"a", Dictionary{{"b", Array{Dictionary{{"c", true}}}}}}}},
        // Keys that look like the data form still come back as dictionaries.
        {"looks like data", Dictionary{{"$data", "AQID"}}},
        {"dollar keys", Dictionary{{"$", 1}, {"$$x", 2}, {"$data", Data{1}}, {"plain", 3}}},
        {"$top", "dollar at the top"},
        {"", "empty key"},
    };
    auto text = encodeDefaults(domain);
    auto decoded = decodeDefaults(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, domain);
    // Value equality compares the alternative too; spot-check the ones JSON could blur.
    EXPECT_TRUE(decoded->at("one point zero").asDouble());
    EXPECT_TRUE(decoded->at("zero").asInteger());
    EXPECT_TRUE(std::signbit(*decoded->at("negative zero").asDouble()));
    EXPECT_TRUE(decoded->at("looks like data").asDictionary());
}

TEST(FileUserDefaultsJson, WritesAPlainJsonObjectWithDataAsBase64) {
    auto text = encodeDefaults(
        {{"flag", true}, {"blob", Data{0, 1, 2, 0xFF}}, {"list", Array{"a/b"}}, {"$k", 1}});
    EXPECT_EQ(text,
              "{\n"
              "  \"$$k\": 1,\n"
              "  \"blob\": {\n"
              "    \"$data\": \"AAEC/w==\"\n"
              "  },\n"
              "  \"flag\": true,\n"
              "  \"list\": [\n"
              "    \"a/b\"\n"
              "  ]\n"
              "}\n");
    EXPECT_EQ(encodeDefaults({}), "{}\n");
}

TEST(FileUserDefaultsJson, ReadsHandWrittenJson) {
    auto decoded = decodeDefaults(
        R"({"u": 18446744073709551615, "i": 9223372036854775807, "f": 2.5e1, "n": null,)"
        R"( "d": {"$data": "AAEC/w=="}, "o": {"$data": "AQID", "x": 1}, "s": "\u00e9\/"})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at("u"), Value(18446744073709551615.0));  // beyond int64: a double
    EXPECT_EQ(decoded->at("i"), Value(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(decoded->at("f"), Value(25.0));
    EXPECT_TRUE(std::isnan(*decoded->at("n").asDouble()));
    EXPECT_EQ(decoded->at("d"), Value(Data{0, 1, 2, 0xFF}));
    // With a second member it is an ordinary dictionary.
    EXPECT_EQ(decoded->at("o"), Value(Dictionary{{"$data", "AQID"}, {"x", 1}}));
    EXPECT_EQ(decoded->at("s"), Value("\xC3\xA9/"));
}

TEST(FileUserDefaultsJson, NonFiniteDoublesAndBrokenUtf8StillWrite) {
    auto decoded = decodeDefaults(encodeDefaults({{"nan", std::nan("")},
                                                  {"inf", std::numeric_limits<double>::infinity()},
                                                  {"bad", std::string("a\xFF") + "b"}}));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(std::isnan(*decoded->at("nan").asDouble()));
    EXPECT_TRUE(std::isnan(*decoded->at("inf").asDouble()));
    EXPECT_EQ(decoded->at("bad"), Value("a\uFFFDb"));
}

TEST(FileUserDefaultsJson, RefusesTextThatIsNotAnObjectOfPropertyListValues) {
    std::string deep = std::string(1000, '[') + std::string(1000, ']');
    for (const std::string& text : {
             std::string(""),
             std::string("   "),
             std::string("not json"),
             std::string("{"),
             std::string("{\"a\": 1,}"),
             std::string("{} trailing"),
             std::string("[]"),
             std::string("42"),
             std::string("\"text\""),
             std::string("null"),
             std::string("{\"$data\": \"AQID\"}"),  // data where the domain should be
             std::string("{\"d\": {\"$data\": 5}}"),
             std::string("{\"d\": {\"$data\": \"AQI\"}}"),
             std::string("{\"d\": {\"$data\": \"A===\"}}"),
             std::string("{\"d\": {\"$data\": \"AQ=D\"}}"),
             std::string("{\"d\": {\"$data\": \"AQI*\"}}"),
             std::string("{\"s\": \"a\xFF\"}"),
             "{\"deep\": " + deep + "}",
         }) {
        EXPECT_FALSE(decodeDefaults(text)) << text.substr(0, 60);
    }
    // Nesting the program could write is fine.
    std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(decodeDefaults("{\"ok\": " + fine + "}"));
}

}  // namespace
}  // namespace velmora
