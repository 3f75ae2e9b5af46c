#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SettingKey.h"
#include "platform/UserDefaults.h"

namespace velmora {
namespace {

// A value type whose decoding is counted.
struct Counted {
    std::string text;
    bool operator==(const Counted&) const = default;
};
int decodes = 0;
int encodes = 0;

}  // namespace
}  // namespace velmora

template <>
struct velmora::platform::SettingSerializer<velmora::Counted> {
    static std::optional<Value> serialize(const Counted& c) {
        ++velmora::encodes;
        return Value(c.text);
    }
    static std::optional<Counted> deserialize(const Value& v) {
        ++velmora::decodes;
        if (auto s = v.asString()) return Counted{*s};
        // An older form of the same value.
        if (auto a = v.asArray(); a && a->size() == 1 && a->front().asString()) {
            return Counted{*a->front().asString()};
        }
        return std::nullopt;
    }
};

namespace velmora {
namespace {

using platform::Array;
using platform::Cancellable;
using platform::MemoryUserDefaults;
using platform::SettingChange;
using platform::SettingKey;
using platform::Value;

template <class T>
struct Change {
    std::optional<T> oldValue;
    T newValue;
    bool operator==(const Change&) const = default;
};

template <class T>
auto recorder(std::vector<Change<T>>& changes) {
    return [&changes](const SettingChange<T>& c) {
        changes.push_back({c.oldValue(), c.newValue()});
    };
}

TEST(SettingKey, CreatingAKeyRegistersItsDefaultWhichAnswersUntilAValueIsStored) {
    MemoryUserDefaults suite;
    SettingKey<bool> showIcon("showMenubarIcon", suite, true);
    EXPECT_EQ(suite.object("showMenubarIcon"), Value(true));
    EXPECT_TRUE(suite.persistentDomain().empty());
    EXPECT_TRUE(showIcon.get());

    showIcon.set(false);
    EXPECT_FALSE(showIcon.get());
    EXPECT_EQ(suite.persistentDomain().at("showMenubarIcon"), Value(false));
    showIcon.remove();
    EXPECT_TRUE(showIcon.get());
    EXPECT_TRUE(suite.persistentDomain().empty());

    SettingKey<std::int64_t> interval("interval", suite, 86400);
    SettingKey<std::string> name("name", suite, "none");
    interval.set(3600);
    name.set("Office");
    EXPECT_EQ(interval.get(), 3600);
    EXPECT_EQ(name.get(), "Office");
    EXPECT_EQ(suite.object("interval"), Value(3600));
    EXPECT_EQ(suite.object("name"), Value("Office"));
}

TEST(SettingKey, ReadsCompatibleStoredTypesAndFallsBackToTheDefaultOnOthers) {
    MemoryUserDefaults suite;
    SettingKey<bool> flag("flag", suite, true);
    SettingKey<std::int64_t> number("number", suite, 7);
    SettingKey<std::string> text("text", suite, "default");

    suite.set("flag", 0);  // an integer reads as a bool
    EXPECT_FALSE(flag.get());
    suite.set("flag", 2);
    EXPECT_TRUE(flag.get());
    suite.set("flag", false);
    suite.set("flag", "no");  // a string does not
    EXPECT_TRUE(flag.get());

    suite.set("number", 12.9);  // a double reads truncated
    EXPECT_EQ(number.get(), 12);
    suite.set("number", Array{1});
    EXPECT_EQ(number.get(), 7);

    suite.set("text", 5);
    EXPECT_EQ(text.get(), "default");
}

TEST(SettingKey, ChangesSendTheInitialValueThenEveryWriteUntilCancelled) {
    MemoryUserDefaults suite;
    SettingKey<bool> showIcon("showMenubarIcon", suite, true);
    std::vector<Change<bool>> changes;
    auto stream = showIcon.changes(true, recorder(changes));
    EXPECT_EQ(changes, (std::vector<Change<bool>>{{std::nullopt, true}}));

    showIcon.set(false);
    showIcon.set(false);  // unchanged, still sent
    showIcon.remove();    // the default again
    suite.set("showMenubarIcon", "unreadable");
    EXPECT_EQ(
        changes,
        (std::vector<Change<bool>>{
            {std::nullopt, true}, {true, false}, {false, false}, {false, true}, {true, true}}));

    stream.cancel();
    showIcon.set(false);
    EXPECT_EQ(changes.size(), 5u);
}

TEST(SettingKey, ChangesWithoutInitialWaitForTheFirstWrite) {
    MemoryUserDefaults suite;
    SettingKey<std::string> key("name", suite, "a");
    std::vector<Change<std::string>> changes;
    {
        auto stream = key.changes(false, recorder(changes));
        EXPECT_TRUE(changes.empty());
        key.set("b");
    }
    key.set("c");  // the stream ended with its handle
    EXPECT_EQ(changes, (std::vector<Change<std::string>>{{"a", "b"}}));
}

TEST(SettingKey, AChangeDecodesEachValueOnlyWhenItIsReadAndOnlyOnce) {
    MemoryUserDefaults suite;
    SettingKey<Counted> key("k", suite, Counted{"default"});
    key.set(Counted{"a"});
    bool reading = false;
    std::vector<SettingChange<Counted>> kept;
    auto quiet = key.changes(false, [](const auto&) {});
    auto reader = key.changes(false, [&](const SettingChange<Counted>& change) {
        if (!reading) return;
        for (int i = 0; i < 2; ++i) {
            change.oldValue();
            change.newValue();
        }
        kept.push_back(change);
    });

    decodes = 0;
    key.set(Counted{"b"});
    EXPECT_EQ(decodes, 0) << "nobody read the values";

    reading = true;
    struct Case {
        Value written;
        int decodes;  // the old and the new value, or one value for both when nothing changed
    };
    for (const auto& [written, expected] :
         {Case{Value("c"), 2}, Case{Value("c"), 1}, Case{Value(5), 2}}) {
        SCOPED_TRACE(written.description());
        decodes = 0;
        suite.set("k", written);
        EXPECT_EQ(decodes, expected);
    }

    // Kept copies hold their values after the write is long gone.
    decodes = 0;
    std::vector<Change<Counted>> values;
    for (const auto& change : kept) values.push_back({change.oldValue(), change.newValue()});
    EXPECT_EQ(decodes, 0);
    EXPECT_EQ(values, (std::vector<Change<Counted>>{{Counted{"b"}, Counted{"c"}},
                                                    {Counted{"c"}, Counted{"c"}},
                                                    {Counted{"c"}, Counted{"default"}}}));
}

TEST(SettingKey, AReadIsKeptUntilTheStoreChanges) {
    MemoryUserDefaults suite;
    SettingKey<Counted> key("k", suite, Counted{"default"});
    SettingKey<Counted> sameName("k", suite, Counted{"default"});
    key.set(Counted{"a"});
    decodes = 0;
    EXPECT_EQ(key.get(), Counted{"a"});
    EXPECT_EQ(key.get(), Counted{"a"});
    key.set(Counted{"a"});  // changes nothing
    EXPECT_EQ(key.get(), Counted{"a"});
    EXPECT_EQ(decodes, 1);

    struct Case {
        const char* write;
        std::function<void()> change;
        Counted read;
    };
    const Case cases[] = {
        {"another key of the name", [&] { sameName.set(Counted{"b"}); }, Counted{"b"}},
        {"the store itself", [&] { suite.set("k", "c"); }, Counted{"c"}},
        {"an unreadable value", [&] { suite.set("k", 5); }, Counted{"default"}},
        {"a removal", [&] { suite.remove("k"); }, Counted{"default"}},
        {"a registration",
         [&] {
             suite.registerDefaults({{"k", Value("r")}});
         },
         Counted{"r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write);
        c.change();
        decodes = 0;
        EXPECT_EQ(key.get(), c.read);
        EXPECT_EQ(key.get(), c.read);
        EXPECT_EQ(decodes, 1);
    }
}

TEST(SettingKey, AWriteOfTheValueReadIsToldAsUnchangedWithoutEncodingIt) {
    MemoryUserDefaults suite;
    SettingKey<Counted> key("k", suite, Counted{"default"});
    std::vector<bool> changed;
    auto stream = key.changes(
        false, [&](const SettingChange<Counted>& change) { changed.push_back(change.changed()); });

    key.set(Counted{"a"});
    EXPECT_EQ(key.get(), Counted{"a"});
    encodes = 0;
    key.set(Counted{"a"});
    EXPECT_EQ(encodes, 0);
    key.set(Counted{"b"});
    EXPECT_EQ(suite.object("k"), Value("b"));

    // A value stored in another form is written in the written form, as any other write.
    suite.set("k", Array{"c"});
    EXPECT_EQ(key.get(), Counted{"c"});
    key.set(Counted{"c"});
    EXPECT_EQ(suite.object("k"), Value("c"));
    // So is the default, which nothing stored yet.
    suite.remove("k");
    EXPECT_EQ(key.get(), Counted{"default"});
    key.set(Counted{"default"});
    EXPECT_EQ(suite.persistentDomain().at("k"), Value("default"));

    EXPECT_EQ(changed, (std::vector<bool>{true, false, true, true, true, true, false}));
}

}  // namespace
}  // namespace velmora
