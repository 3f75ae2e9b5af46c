#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ProfilesTestSupport.h"
#include "platform/Value.h"
#include "profiles/DeviceProfileList.h"
#include "profiles/SettingKeys.h"

namespace velmora {
namespace {

using platform::Array;
using platform::Url;
using platform::Uuid;
using platform::Value;

const std::string kDigest = "0123456789abcdef0123456789abcdef";
const std::string kOtherDigest = "fedcba9876543210fedcba9876543210";

// A good stored string for a record named `name`, with members in the written order.
std::string goodString(const std::string& name, bool active = false) {
    return R"({"id":")" + kDigest + R"(","name":")" + name +
           R"(","url":"file:\/\/\/s\/a.icc","device":"1E5A7C00-4B21-4D8E-9F30-0000000000AB","active":)" +
           (active ? "true" : "false") + "}";
}

class DeviceProfileListTest : public testing::ProfilesTest {
protected:
    std::vector<std::string> storedNames() const {
        std::vector<std::string> names;
        for (const auto& p : stored()) names.push_back(p.name);
        return names;
    }
    std::vector<std::string> storedStrings() {
        std::vector<std::string> out;
        auto value = defaults().object("profile");
        if (!value || !value->asArray()) return out;
        for (const auto& element : *value->asArray()) out.push_back(*element.asString());
        return out;
    }
};

TEST_F(DeviceProfileListTest,
       WritesOneCompactJsonStringPerRecordWithEscapedSlashesAndUpperCaseDevice) {
    const DeviceProfile first{kDigest,
                              "Studio \"Pro\"/Display\n\t\x01\\ \xC3\x89"
                              "cran",
                              Url::fileURL("/home/u/.local/share/Velmora/" + kDigest + "-a b.icc"),
                              *Uuid::parse("1e5a7c00-4b21-4d8e-9f30-0000000000ab"), true};
    const DeviceProfile second{kOtherDigest, "Side", Url::fileURL("/s/b.icc"),
                               *Uuid::parse("1E5A7C00-4B21-4D8E-9F30-000000000002"), false};
    store({first, second});

    EXPECT_EQ(defaults().persistentDomain().at("profile"),
              Value(Array{
                  Value(R"({"id":"0123456789abcdef0123456789abcdef",)"
                        R"("name":"Studio \"Pro\"\/Display\n\t\u0001\\ )"
                        "\xC3\x89"
                        R"(cran",)"
                        R"("url":"file:\/\/\/home\/u\/.local\/share\/Velmora\/)"
                        R"(0123456789abcdef0123456789abcdef-a%20b.icc",)"
                        R"("device":"1E5A7C00-4B21-4D8E-9F30-0000000000AB","active":true})"),
                  Value(R"({"id":"fedcba9876543210fedcba9876543210","name":"Side",)"
                        R"("url":"file:\/\/\/s\/b.icc",)"
                        R"("device":"1E5A7C00-4B21-4D8E-9F30-000000000002","active":false})"),
              }));
    EXPECT_EQ(stored(), (std::vector<DeviceProfile>{first, second}));
}

TEST_F(DeviceProfileListTest, RealRecordsReadBackEqualAndInOrder) {
    addDisplay(1, "Studio");
    std::vector<DeviceProfile> profiles = {
        record(rgbProfile(kDigest + "-a b.icc", "Caf\xC3\xA9 \xF0\x9F\x8E\xA8"), 1, true),
        record(writeProfile(kOtherDigest + "-Office.icc", Builder().gamma(1.8)), 2),
        record(rgbProfile("c.icc", "", 2.4), 1),
    };
    store(profiles);
    EXPECT_EQ(stored(), profiles);
}

TEST_F(DeviceProfileListTest, TheEmptyListIsStoredAsAnEmptyArray) {
    EXPECT_TRUE(stored().empty());  // the registered default
    store({});
    EXPECT_EQ(defaults().persistentDomain().at("profile"), Value(Array{}));
    EXPECT_TRUE(stored().empty());
}

TEST_F(DeviceProfileListTest, ReadingSkipsStringsThatGiveNoRecordSilentlyAndKeepsTheOrder) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> readsAs;  // the name of the record read, none when skipped
    };
    const std::string device = R"("device":"1E5A7C00-4B21-4D8E-9F30-0000000000AB")";
    const std::string url = R"("url":"file:\/\/\/s\/a.icc")";
    const std::string id = R"("id":")" + kDigest + R"(")";
    const std::vector<Case> cases = {
        {"the written form", goodString("written"), "written"},
        {"members in another order, with spaces",
         " { \"active\" : true , " + device + ", " + url + ", \"name\":\"reordered\", " + id +
             " } ",
         "reordered"},
        {"an extra member",
         "{" + id + R"(,"name":"extra",)" + url + "," + device +
             R"(,"active":false,"note":[1,{"x":null}]})",
         "extra"},
        {"device in lower case",
         "{" + id + R"(,"name":"lower",)" + url +
             R"(,"device":"1e5a7c00-4b21-4d8e-9f30-0000000000ab","active":false})",
         "lower"},
        {"two records, the first is taken", goodString("first") + "," + goodString("second"),
         "first"},
        {"two objects, the second no record", goodString("pair") + R"(,{"id":"x"})", std::nullopt},
        {"not JSON", "not json at all", std::nullopt},
        {"empty", "", std::nullopt},
        {"a bare array element", "1", std::nullopt},
        {"no active", "{" + id + R"(,"name":"n",)" + url + "," + device + "}", std::nullopt},
        {"active as a number",
         "{" + id + R"(,"name":"n",)" + url + "," + device + R"(,"active":1})", std::nullopt},
        {"id as a number", R"({"id":7,"name":"n",)" + url + "," + device + R"(,"active":true})",
         std::nullopt},
        {"name missing", "{" + id + "," + url + "," + device + R"(,"active":true})", std::nullopt},
        {"url not a URL",
         "{" + id + R"(,"name":"n","url":"not a url",)" + device + R"(,"active":true})",
         std::nullopt},
        {"url empty", "{" + id + R"(,"name":"n","url":"",)" + device + R"(,"active":true})",
         std::nullopt},
        {"device not UUID text",
         "{" + id + R"(,"name":"n",)" + url + R"(,"device":"1E5A7C00","active":true})",
         std::nullopt},
        {"a string closing the array early", goodString("early") + "],[", std::nullopt},
    };
    Array strings;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        strings.emplace_back(c.text);
        if (c.readsAs) expected.push_back(*c.readsAs);
    }
    defaults().set("profile", Value(strings));

    EXPECT_EQ(storedNames(), expected);
    EXPECT_TRUE(lines().empty());
    // Reading leaves the stored array as it was.
    EXPECT_EQ(defaults().object("profile"), Value(strings));
}

TEST_F(DeviceProfileListTest, TheNextWriteDropsWhatTheReadLeftOutAndNormalisesTheRest) {
    const std::string lowerDevice = "{\"id\":\"" + kDigest +
                                    R"(","name":"n","url":"file:\/\/\/s\/a.icc",)"
                                    R"("device":"1e5a7c00-4b21-4d8e-9f30-0000000000ab",)"
                                    R"("active":true,"note":"gone"})";
    defaults().set("profile", Value(Array{Value("broken"), Value(lowerDevice)}));
    store(stored());
    EXPECT_EQ(storedStrings(), std::vector<std::string>{goodString("n", true)});
}

TEST_F(DeviceProfileListTest, AValueThatIsNotAnArrayOfStringsReadsAsTheEmptyList) {
    const std::vector<Value> values = {
        Value(goodString("alone")),
        Value(Array{Value(goodString("a")), Value(1), Value(goodString("b"))}),
        Value(platform::Dictionary{{"0", Value(goodString("a"))}}),
        Value(true),
    };
    for (const auto& value : values) {
        defaults().set("profile", value);
        EXPECT_TRUE(stored().empty()) << value.description();
    }
}

TEST_F(DeviceProfileListTest, TextThatIsNotUtf8IsStoredRepairedRatherThanLost) {
    // A file name on Linux need not be UTF-8; JSON text must be.
    const DeviceProfile profile{kDigest, "Caf\xE9", Url::fileURL("/s/a.icc"), uuidFor(1), true};
    store({profile});
    auto read = stored();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "Caf\xEF\xBF\xBD");
    EXPECT_EQ(read[0].id, profile.id);
}

}  // namespace
}  // namespace velmora
