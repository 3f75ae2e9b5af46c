/*
 * Checks how the list of device profile records is kept under the "profile" setting, an array with
 * one JSON string per record. Records are written in one fixed form but read more leniently, and
 * entries that cannot be read are skipped and named in a log line. The next write then puts the
 * old value aside before replacing it, so a read followed by a write loses nothing unnoticed. The
 * tests go through the fixture's store and stored, through the raw defaults value, and once
 * through a defaults file on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include "ProfilesTestSupport.h"

#include "platform/FileUserDefaults.h"
#include "platform/Value.h"
#include "profiles/DeviceProfileList.h"
#include "profiles/SettingKeys.h"
#include "support/FileContents.h"

namespace velmora {
namespace {

using testing::readText;

using platform::Array;
using platform::Url;
using platform::Uuid;
using platform::Value;

const std::string kDigest = "0123456789abcdef0123456789abcdef";
// A second id, so that records in one list can be told apart by id as well as by name.
const std::string kOtherDigest = "fedcba9876543210fedcba9876543210";

// A good stored string for a record named `name`, with members in the written order.
std::string goodString(const std::string& name, bool active = false) {
    // This must match the writer byte for byte, since tests use it both as input and as the
    // expected output: members in this order, no spaces, slashes escaped, device in upper case.
    // The name is put in unescaped, so pass only names without quotes, backslashes or control
    // characters.
    return R"({"id":")" + kDigest + R"(","name":")" + name +
           R"(","url":"file:\/\/\/s\/a.icc","device":"1E5A7C00-4B21-4D8E-9F30-0000000000AB","active":)" +
           (active ? "true" : "false") + "}";
}

class DeviceProfileListTest : public testing::ProfilesTest {
protected:
    // Each call is a full read of the setting and so may log; some tests count on that.
    std::vector<std::string> storedNames() const {
        std::vector<std::string> names;
        for (const auto& p : stored()) names.push_back(p.name);
        return names;
    }
    // Looks at the raw setting without decoding records. Every element must be a string, because
    // asString() is dereferenced unchecked; use it after a write, not on a list with bad entries.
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
    // The name holds a quote, a slash, a newline, a tab, the control byte 0x01, a backslash and a
    // two-byte UTF-8 letter. The literal is split before "cran" because a hex escape takes in
    // every hex digit that follows, and the "c" would be read as part of \x89.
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
    // The names come from a description with an accent and an emoji, from a profile without a
    // description and from one whose description is empty. Display 1 appears twice, so several
    // records may share a device.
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
    // The empty list is written out as a value of its own; the key is not removed, although both
    // would read as empty.
    EXPECT_EQ(defaults().persistentDomain().at("profile"), Value(Array{}));
    EXPECT_TRUE(stored().empty());
}

TEST_F(DeviceProfileListTest, ReadingSkipsStringsThatGiveNoRecordWithOneLineAndKeepsTheOrder) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> readsAs;  // the name of the record read, none when skipped
    };
    const std::string device = R"("device":"1E5A7C00-4B21-4D8E-9F30-0000000000AB")";
    const std::string url = R"("url":"file:\/\/\/s\/a.icc")";
    const std::string id = R"("id":")" + kDigest + R"(")";
    // A string may hold several records separated by commas. The first is taken, but only if the
    // others are records too: "first" followed by "second" reads as "first", while "pair" followed
    // by {"id":"x"} gives nothing. Unknown members are ignored and member order is free, but a
    // required member that is absent, has the wrong type or is named twice costs the whole string.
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
        {"a member named twice",
         "{" + id + R"(,"name":"one","name":"two",)" + url + "," + device + R"(,"active":true})",
         std::nullopt},
    };
    Array strings;
    std::vector<std::string> expected;
    std::string skipped;
    for (const auto& c : cases) {
        // The case is added before its number is taken, so size() is its position counted from 1.
        // The first string to be skipped is the sixth, and the message therefore starts with
        // "entry 6".
        strings.emplace_back(c.text);
        if (c.readsAs) {
            expected.push_back(*c.readsAs);
        } else {
            skipped += (skipped.empty() ? "entry " : ", entry ") + std::to_string(strings.size()) +
                       " (a string that is no profile record)";
        }
    }
    defaults().set("profile", Value(strings));

    EXPECT_EQ(storedNames(), expected);
    // The second read is deliberate: it must give the same names without adding a second line to
    // the log.
    EXPECT_EQ(storedNames(), expected);
    const std::vector<std::string> oneLine{testing::error(
        "Left out of the stored \"profile\" setting what it cannot read: " + skipped)};
    // All skipped entries share one line, joined by commas, however many there are.
    EXPECT_EQ(lines(), oneLine) << "one line for the stored value, not one a read";
    // Reading leaves the stored array as it was.
    EXPECT_EQ(defaults().object("profile"), Value(strings));
}

// The written form is read by a quick reader of its own; near misses of that form must read as the
// general JSON parser reads them.
TEST(DeviceProfileDecoding, TheQuickReaderAndTheGeneralParserReadEveryTextAlike) {
    const std::string id = R"("id":")" + kDigest + R"(")";
    const std::string url = R"("url":"file:\/\/\/s\/a.icc")";
    const std::string device = R"("device":"1E5A7C00-4B21-4D8E-9F30-0000000000AB")";
    // Puts the given text where the name member belongs and keeps the rest valid, so that only the
    // name or the tail after the closing brace can decide the result.
    const auto withName = [&](const std::string& nameMember, const std::string& tail = "") {
        return "{" + id + "," + nameMember + "," + url + "," + device + R"(,"active":true})" + tail;
    };
    const struct {
        std::string text;
        std::optional<std::string> name;  // the name read, none for no record
    } cases[] = {
        {withName(R"("name":"q\"b\\s\/n\nt\tb\bf\fr\r")"), "q\"b\\s/n\nt\tb\bf\fr\r"},
        {withName(R"("name":"\u0041\u00e9\ud83c\udfa8")"), "A\xC3\xA9\xF0\x9F\x8E\xA8"},
        {withName(R"("name":"\ud83c")"), std::nullopt},  // half a surrogate pair
        {withName(R"("name":"\x")"), std::nullopt},
        {withName("\"name\":\"caf\xC3\xA9 \xF0\x9F\x8E\xA8\x7F\""),
         "caf\xC3\xA9 \xF0\x9F\x8E\xA8\x7F"},
        {withName("\"name\":\"overlong \xC0\x80\""), std::nullopt},
        {withName("\"name\":\"surrogate \xED\xA0\x80\""), std::nullopt},
        {withName("\"name\":\"cut \xE2\x82\""), std::nullopt},
        {withName("\"name\":\"tab\tinside\""), std::nullopt},
        {withName(R"("n\u0061me":"spelt with an escape")"), "spelt with an escape"},
        {withName(R"("name":"twice","name":"again")"), std::nullopt},
        {withName(R"("name":"x","Name":"other")"), "x"},
        {withName(R"("name":null)"), std::nullopt},
        {withName(R"("name":"trailing")", " "), "trailing"},
        {withName(R"("name":"trailing")", ","), std::nullopt},
        {withName(R"("name":"trailing")", "}"), std::nullopt},
        {"{" + id + R"(,"name":"cut short",)" + url + "," + device + R"(,"active":true)",
         std::nullopt},
        {"{" + id + R"(,"name":"upper",)" + url + "," + device + R"(,"active":True})",
         std::nullopt},
        {"{" + id + R"(,"name":"trueish",)" + url + "," + device + R"(,"active":truex})",
         std::nullopt},
        {R"({"active":false,)" + device + "," + url + R"(,"name":"reordered",)" + id + "}",
         "reordered"},
        {"{" + id + R"(,"name":"bad url","url":"file:\/\/\/a b",)" + device + R"(,"active":true})",
         std::nullopt},
        {"{" + id + R"(,"name":"bad device",)" + url +
             R"(,"device":"1E5A7C00-4B21-4D8E-9F30-0000000000AG","active":true})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto quick = decodeDeviceProfile(c.text);
        // Whole records are compared, so URL, device and active flag have to agree too, not just
        // the name.
        EXPECT_EQ(quick, decodeDeviceProfileInGeneral(c.text));
        // Agreement alone would also hold if both readers were wrong in the same way, so the name
        // is checked against a fixed value.
        EXPECT_EQ(quick ? std::optional<std::string>(quick->name) : std::nullopt, c.name);
    }
}

TEST_F(DeviceProfileListTest, TheNextWriteKeepsTheStoredValueAsideThenDropsWhatTheReadLeftOut) {
    // A readable record that is not in the written form, with a lower case device and an extra
    // "note". Writing it back turns it into exactly goodString("n", true).
    const std::string lowerDevice = "{\"id\":\"" + kDigest +
                                    R"(","name":"n","url":"file:\/\/\/s\/a.icc",)"
                                    R"("device":"1e5a7c00-4b21-4d8e-9f30-0000000000ab",)"
                                    R"("active":true,"note":"gone"})";
    const Value raw(Array{Value("broken"), Value(lowerDevice)});
    defaults().set("profile", raw);
    // The argument is evaluated first, so the read logs what it left out before the write puts the
    // raw value aside and replaces it.
    store(stored());
    EXPECT_EQ(storedStrings(), std::vector<std::string>{goodString("n", true)});
    ASSERT_EQ(defaults().keptAside().size(), 1u);
    // The copy is the value as it was stored, with "broken" and the "note" member still in it.
    EXPECT_EQ(defaults().keptAside()[0], std::make_pair(std::string("profile"), raw));
    EXPECT_EQ(lines().back(),
              testing::error("Kept the stored \"profile\" setting in memory before replacing it, "
                             "with what it cannot read: entry 1 (a string that is no profile "
                             "record)"));

    // A list that reads whole is replaced without a copy.
    store({});
    // By now the setting holds one good record, so there is nothing to rescue and the count stays
    // at 1.
    EXPECT_EQ(defaults().keptAside().size(), 1u);

    // What another writer stored since the last read is looked at before it is replaced.
    EXPECT_TRUE(stored().empty());
    // This changes the setting behind the last read, which found an empty list. The write has to
    // examine the current value itself; relying on that read would drop the raw list without a
    // copy.
    defaults().set("profile", raw);
    store({});
    EXPECT_EQ(defaults().keptAside().size(), 2u);
}

TEST_F(DeviceProfileListTest, OneEntryThatIsNoStringCostsThatEntryAloneAndIsKeptAside) {
    // JSON has no NaN, so that entry is named as null. The nested array holds a good record
    // string, but it is not searched and counts as one bad entry.
    const struct {
        Value bad;
        std::string named;
    } cases[] = {
        {Value(7), "entry 2 (a number)"},
        {Value(std::numeric_limits<double>::quiet_NaN()), "entry 2 (null)"},
        {Value(platform::Dictionary{{"id", Value(kDigest)}}), "entry 2 (an object)"},
        {Value(Array{Value(goodString("nested"))}), "entry 2 (an array)"},
    };
    for (const auto& c : cases) {
        defaults().remove("profile");
        clearLog();
        const Value raw(Array{Value(goodString("a", true)), c.bad, Value(goodString("b"))});
        defaults().set("profile", raw);
        // Copies put aside add up over the loop and are not cleared with the log, so the test
        // counts from here.
        const auto before = defaults().keptAside().size();

        EXPECT_EQ(storedNames(), (std::vector<std::string>{"a", "b"})) << c.named;
        // What the launch's prune does: the list read, written back.
        store(stored());
        EXPECT_EQ(storedStrings(),
                  (std::vector<std::string>{goodString("a", true), goodString("b")}))
            << c.named;
        ASSERT_EQ(defaults().keptAside().size(), before + 1) << c.named;
        // Counting the elements also works for the NaN case, where a comparison by value could
        // fail because NaN is not equal to itself.
        EXPECT_EQ(defaults().keptAside().back().second.asArray()->size(), 3u) << c.named;
        EXPECT_EQ(
            lines().front(),
            testing::error("Left out of the stored \"profile\" setting what it cannot read: " +
                           c.named));
    }
}

TEST_F(DeviceProfileListTest, ADefaultsFileWithOneBadEntryKeepsEveryGoodRecordAndACopyOfTheList) {
    // As a hand edit or another program leaves the file: JSON text, not values made here.
    const struct {
        // Inserted into the file as raw JSON. This allows an object that names "id" twice, which a
        // Dictionary built in code could not hold.
        std::string bad;
        std::string named;
    } cases[] = {
        {"5", "entry 2 (a number)"},
        {"null", "entry 2 (null)"},
        {R"({"id": "x", "id": "y"})", "entry 2 (an object)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        // A new folder for each case, so the copies counted below belong to this case alone.
        testing::TemporaryFolder folder;
        const auto file = folder.path() / "defaults.json";
        const Array list{Value(goodString("a", true)), Value(goodString("b"))};
        // dump() turns the record text into a JSON string literal with its quotes and backslashes
        // escaped again. The temporary stream is closed at the end of the statement, so the file
        // is complete before the defaults open it.
        std::ofstream(file) << R"({"profile": [)" + nlohmann::json(goodString("a", true)).dump() +
                                   ", " + c.bad + ", " + nlohmann::json(goodString("b")).dump() +
                                   "]}";
        std::vector<std::string> reported;
        platform::FileUserDefaults defaults(file, nullptr);
        // The callback takes the messages that other tests here read from the log, so their order
        // can be checked without the fixture.
        platform::SettingKey<std::vector<DeviceProfile>> key(
            "profile", defaults, {}, [&](const std::string& m) { reported.push_back(m); });

        auto read = key.get();
        ASSERT_EQ(read.size(), 2u);
        key.set(read);

        // Decoded from the file again, so this checks what is on disk once set() has returned, not
        // what the defaults object holds in memory.
        auto stored = platform::FileUserDefaults::decode(readText(file));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->at("profile"), Value(list));
        std::vector<std::filesystem::path> copies;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            // Only the start of the copy's name is fixed, the file's name followed by the key, so
            // the folder is searched for it.
            if (entry.path().filename().string().starts_with("defaults.json.profile-"))
                copies.push_back(entry.path());
        }
        ASSERT_EQ(copies.size(), 1u);
        auto kept = platform::FileUserDefaults::decode(readText(copies[0]));
        ASSERT_TRUE(kept);
        // All three entries are in the copy, the bad one included, while the live file keeps the
        // two good records.
        EXPECT_EQ(kept->at("profile").asArray()->size(), 3u);
        ASSERT_EQ(reported.size(), 2u);
        EXPECT_EQ(reported[0],
                  "Left out of the stored \"profile\" setting what it cannot read: " + c.named);
        EXPECT_EQ(reported[1], "Kept the stored \"profile\" setting in " + copies[0].string() +
                                   " before replacing it, with what it cannot read: " + c.named);
    }
}

TEST_F(DeviceProfileListTest, AValueThatIsNotAnArrayReadsAsTheEmptyListAndIsNamed) {
    // Good record text does not help outside an array: neither a lone string nor a dictionary that
    // holds one is taken as a list of one record.
    const struct {
        Value value;
        std::string kind;
    } cases[] = {
        {Value(goodString("alone")), "a string that is no profile record"},
        {Value(platform::Dictionary{{"0", Value(goodString("a"))}}), "an object"},
        {Value(true), "a boolean"},
    };
    for (const auto& c : cases) {
        clearLog();
        defaults().set("profile", c.value);
        EXPECT_TRUE(stored().empty()) << c.value.description();
        EXPECT_EQ(lines(),
                  std::vector<std::string>{testing::error(
                      "Left out of the stored \"profile\" setting what it cannot read: the whole "
                      "value, " +
                      c.kind + " instead of a list")});
    }
}

TEST_F(DeviceProfileListTest, TextThatIsNotUtf8IsStoredRepairedRatherThanLost) {
    // A file name on Linux need not be UTF-8; JSON text must be.
    const DeviceProfile profile{kDigest, "Caf\xE9", Url::fileURL("/s/a.icc"), uuidFor(1), true};
    store({profile});
    auto read = stored();
    ASSERT_EQ(read.size(), 1u);
    // The stray byte is replaced by U+FFFD, which is EF BF BD in UTF-8. The name changes for good,
    // so the record read back does not equal the one stored, but its id is untouched.
    EXPECT_EQ(read[0].name, "Caf\xEF\xBF\xBD");
    EXPECT_EQ(read[0].id, profile.id);
}

}  // namespace
}  // namespace velmora
