#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/SettingKey.h"
#include "platform/UserDefaults.h"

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
        changes.push_back({c.oldValue, c.newValue});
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

}  // namespace
}  // namespace velmora
